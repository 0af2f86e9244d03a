/*
 * Serves the anonymous demo: one endpoint hands out short-lived tokens, the other turns an
 * uploaded WAV into text, and neither needs an account. Both first pass through a request count
 * kept per Client-Info value. Tokens, counts and the limit live in one process-wide DemoState
 * behind one mutex and are gone when the process ends. is_demo_token checks a token against the
 * same map that issuing fills.
 */
#include "demo.h"

#include <map>
#include <mutex>
#include <random>

#include "recognizer.h"
#include "rest.h"

namespace devcloud {
namespace http = boost::beast::http;

namespace {

constexpr int64_t kTokenLifetimeSeconds = 300;
constexpr int64_t kWindowSeconds = 600;
constexpr int kDefaultLimit = 30;

struct DemoState {
  std::mutex mutex;
  std::map<std::string, int64_t> tokens;  // token -> expiry
  std::map<std::string, std::pair<int64_t, int>> counts;  // client -> (window start, requests)
  int limit = kDefaultLimit;
};

DemoState& demo_state() {
  static DemoState state;
  return state;
}

// The prefix is what is_demo_token tests first, so the two must change together. 32 hex digits
// follow, 37 characters in all.
std::string random_token() {
  static std::random_device device;
  static const char digits[] = "0123456789abcdef";
  std::string out = "demo-";
  for (int i = 0; i < 32; ++i) out += digits[device() % 16];
  return out;
}

// Counts the request against the caller's window; false once the limit is reached.
bool admit(const std::string& client, int64_t now) {
  auto& state = demo_state();
  std::lock_guard lock(state.mutex);
  // A new client starts as {0, 0}; since now is far past 0, the check below opens its window at
  // once.
  auto& [start, count] = state.counts[client];
  if (now - start >= kWindowSeconds) {
    start = now;
    count = 0;
  }
  // Refused requests are not counted, and a limit of 0 refuses all. With 30, a client whose window
  // opened at second 1000 gets its 31st request refused until second 1600.
  if (count >= state.limit) return false;
  ++count;
  return true;
}

HttpResponse rate_limited(const HttpRequest& request) {
  return json_response(request, http::status::too_many_requests,
                       {{"error", "rate_limited"}, {"message", "Too many demo requests. Try again in a bit."}});
}

HttpResponse issue_token(Control& control, const HttpRequest& request) {
  auto& state = demo_state();
  std::string token = random_token();
  int64_t now = unix_now();
  {
    std::lock_guard lock(state.mutex);
    // Expired tokens are dropped here, whenever a new one is issued; erase returns the next
    // iterator, so the loop never steps from an erased entry.
    for (auto it = state.tokens.begin(); it != state.tokens.end();)
      it = it->second <= now ? state.tokens.erase(it) : std::next(it);
    state.tokens[token] = now + kTokenLifetimeSeconds;
  }
  std::string relay = "ws://" + control.options.relay_host + ":" + std::to_string(control.options.relay_port);
  return json_response(request, http::status::ok,
                       {{"token", token}, {"relayUrl", relay}, {"expiresInSeconds", kTokenLifetimeSeconds}});
}

HttpResponse transcribe_demo(Control& control, const HttpRequest& request) {
  auto parts = parse_multipart(header(request, "Content-Type"), request.body());
  if (!parts) return error_response(request, http::status::bad_request, "expected a multipart form");
  const FormPart* audio = nullptr;
  for (const auto& part : *parts)
    if (part.name == "audio") audio = &part;
  if (!audio) return error_response(request, http::status::bad_request, "missing audio");
  std::vector<int16_t> samples;
  int rate = 0;
  if (!read_wav_pcm16(audio->data, samples, rate))
    return error_response(request, http::status::bad_request, "audio must be 16-bit PCM WAV");
  std::string text = trim(control.recognizer.recognize(samples, rate));
  log_line("transcribed a demo upload of " + std::to_string(samples.size() * 1000 / rate) + " ms");
  return json_response(request, http::status::ok, {{"demo", {{"text", text}}}});
}

}  // namespace

std::optional<HttpResponse> handle_demo_api(Control& control, const HttpRequest& request, const std::string& path) {
  bool token_path = path == "/api/v1/voice-demo/token";
  if (!token_path && path != "/api/v1/anonymous-demos") return std::nullopt;
  if (request.method() != http::verb::post) return error_response(request, http::status::method_not_allowed, "method_not_allowed");
  std::string client = header(request, "Client-Info");
  if (client.empty()) return error_response(request, http::status::bad_request, "missing Client-Info");
  // Both paths draw on one count, so a token and an upload use up two requests. A wrong method or
  // missing Client-Info is turned away before counting, but an unreadable upload has already been
  // counted.
  if (!admit(client, unix_now())) return rate_limited(request);
  return token_path ? issue_token(control, request) : transcribe_demo(control, request);
}

std::optional<HttpResponse> handle_demo_test(const HttpRequest& request, const std::string& path) {
  if (path != "/__test/demo-limit" || request.method() != http::verb::post) return std::nullopt;
  auto body = json_body(request).value_or(Json::object());
  auto& state = demo_state();
  std::lock_guard lock(state.mutex);
  // Negative limits become 0. The limit stays until set again; reset clears the counts but not the
  // limit.
  if (body.contains("limit") && body["limit"].is_number_integer()) state.limit = std::max(0, body["limit"].get<int>());
  if (body.value("reset", false)) state.counts.clear();
  return json_response(request, http::status::ok, {{"limit", state.limit}});
}

bool is_demo_token(const std::string& token) {
  if (token.rfind("demo-", 0) != 0) return false;
  auto& state = demo_state();
  std::lock_guard lock(state.mutex);
  auto found = state.tokens.find(token);
  // A token issued at second 1000 is good through 1299 and refused at 1300, matching the sweep in
  // issue_token.
  return found != state.tokens.end() && found->second > unix_now();
}

}  // namespace devcloud
