#pragma once
// What the REST API and the voice relay share: the state, the recognizer, the switches of the
// failure paths and, for tests, a record of what arrived (never a token).
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panels_store.h"
#include "recognizer.h"
#include "state.h"

namespace devcloud {

enum class RelayMode { Normal, NoReady, CloseBeforeFinal, Error, SlowFinal };
// How GET /api/v1/auth/me answers: as it should, 401 whatever the token, with a set body, or not
// at all (held until the mode changes, at most a minute).
enum class AuthMeMode { Normal, Unauthorized, Body, Hang };

struct Options {
  std::vector<std::string> api_hosts = {"127.0.0.1", "::1"};
  unsigned short api_port = 13388;
  std::string relay_host = "127.0.0.1";
  unsigned short relay_port = 13399;
  std::string state_file = "devcloud.sqlite";
  bool seed = false;
  bool test_endpoints = false;
  std::string minimum_version;  // desktop versions below it get 426
  int otp_ttl_seconds = 600;
  int otp_max_attempts = 5;
};

struct Control {
  Control(Options o, State& s, ScriptedRecognizer& r)
      : options(std::move(o)), state(s), recognizer(r), panels(options.state_file) {}

  Options options;
  State& state;
  ScriptedRecognizer& recognizer;
  PanelStore panels;  // dictations, dictionaries, organisation members, referral, feedback

  std::mutex mutex;
  std::vector<Json> requests;       // REST requests as received, headers that matter only
  std::vector<Json> relay_sessions; // one record per relay connection
  RelayMode relay_mode = RelayMode::Normal;
  int slow_final_ms = 5000;
  AuthMeMode auth_me_mode = AuthMeMode::Normal;
  Json auth_me_body;
  // While set, upload answers and relay finals wait (at most a minute); `answers_held` counts the
  // answers that started waiting, so a test knows the service is holding one.
  std::atomic<bool> hold_answers{false};
  std::atomic<int> answers_held{0};

  void wait_while_held() {
    if (!hold_answers) return;
    ++answers_held;
    for (int waited = 0; hold_answers && waited < 600; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  void record_request(Json entry) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(entry));
  }
  // Returns the index of the new session record.
  size_t open_relay_session(Json entry) {
    std::lock_guard lock(mutex);
    relay_sessions.push_back(std::move(entry));
    return relay_sessions.size() - 1;
  }
  void update_relay_session(size_t index, const std::string& key, Json value) {
    std::lock_guard lock(mutex);
    if (index < relay_sessions.size()) relay_sessions[index][key] = std::move(value);
  }
  void push_relay_event(size_t index, const std::string& event) {
    std::lock_guard lock(mutex);
    if (index < relay_sessions.size()) relay_sessions[index]["events"].push_back(event);
  }
};

inline int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "[devcloud] ..." on standard error, one line, flushed.
void log_line(const std::string& text);

}  // namespace devcloud
