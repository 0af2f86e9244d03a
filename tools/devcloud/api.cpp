/*
 * Answers each HTTP request to the development service: CORS preflights, the test-only switches
 * under /__test/ and the REST API under /api/v1/. handle_api splits the target and tries the
 * groups in a fixed order; the update, demo, sign-in and switched auth/me answers come before
 * authenticate, and what follows works with its Caller. Answers outside preflight and the test
 * endpoints pass through one closure that completes the request's record and logs it. Connection
 * threads share Control, so the request lists and mode switches are touched under control.mutex,
 * while the hold switch and its counter are atomics.
 */
#include "api.h"
#include "demo.h"
#include "panels_api.h"
#include "power_profiles.h"
#include "rest.h"
#include "updates.h"
#include "version.h"

#include <algorithm>
#include <iostream>
#include <regex>
#include <map>
#include <sstream>
#include <thread>
#include <variant>

namespace devcloud {
namespace http = boost::beast::http;

// Connections run on threads of their own, so the lock keeps two lines from mixing. It is separate
// from control.mutex.
void log_line(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "[devcloud] " << text << std::endl;
}

namespace {

// Header names the web UI sends; a preflight is answered with those it asks for.
const std::vector<std::string> kAllowedHeaders = {"authorization", "client-info", "x-active-context", "content-type",
                                                   "x-vumo-streaming-fallback-reason", "x-vumo-recording-flow-debug"};

// Grants the asked headers that are in kAllowedHeaders, in the order asked. Both sides are
// compared in lower case, so "Content-Type, X-Other" is answered with "content-type"; with no
// match the header is left out. No token is looked at, because browsers send none with a
// preflight.
HttpResponse preflight(const HttpRequest& request) {
  HttpResponse response(http::status::no_content, request.version());
  add_cors(request, response);
  response.set(http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  std::string asked = lower(header(request, "Access-Control-Request-Headers"));
  std::vector<std::string> granted;
  std::stringstream names(asked);
  for (std::string name; std::getline(names, name, ',');) {
    name = trim(name);
    if (std::find(kAllowedHeaders.begin(), kAllowedHeaders.end(), name) != kAllowedHeaders.end()) granted.push_back(name);
  }
  std::string list;
  for (auto& name : granted) list += (list.empty() ? "" : ", ") + name;
  if (!list.empty()) response.set(http::field::access_control_allow_headers, list);
  response.set(http::field::access_control_max_age, "600");
  return response;
}

// Accepts the scheme in any case: "bearer abc" and "BEARER abc" both give "abc". A missing header,
// another scheme or "Bearer " with nothing after it gives an empty string, which callers treat as
// no token.
std::string bearer_token(const HttpRequest& request) {
  std::string value = header(request, "Authorization");
  if (value.size() > 7 && lower(value.substr(0, 7)) == "bearer ") return trim(value.substr(7));
  return "";
}

// Who a request acts for, as found by authenticate. The account is a copy from that moment, so a
// handler that changes the account has to read it again before answering with it.
struct Caller {
  Account account;
  std::string token;
  std::string context;  // "personal" when none was sent
};

// 401 for a missing, unknown or revoked token; 403 for a deactivated account or a context the
// account does not belong to.
std::variant<Caller, HttpResponse> authenticate(Control& control, const HttpRequest& request) {
  std::string token = bearer_token(request);
  if (token.empty()) return error_response(request, http::status::unauthorized, "unauthorized");
  auto id = control.state.token_account(token);
  auto account = id ? control.state.account(*id) : std::nullopt;
  if (!account) return error_response(request, http::status::unauthorized, "unauthorized");
  if (account->deactivated) return error_response(request, http::status::forbidden, "Account deactivated");
  std::string context = header(request, "X-Active-Context");
  if (context.empty()) context = "personal";
  if (!control.state.has_context(account->id, context))
    return error_response(request, http::status::forbidden, "active_context_forbidden");
  return Caller{*account, token, context};
}

// Usage is counted per account and context, so the same account can see other seconds after
// switching X-Active-Context.
Json voice_usage(Control& control, const Caller& caller) {
  Json usage = {
      {"sttMode", caller.account.stt_mode},
      {"voiceRelayUrl", "ws://" + control.options.relay_host + ":" + std::to_string(control.options.relay_port)},
      {"taigiVoiceEnabled", false},
      {"context", caller.context},
      {"usedSeconds", control.state.used_seconds(caller.account.id, caller.context)},
  };
  return usage;
}

// Runs one dictation upload from form to text. The form is noted in the caller's record before the
// later checks, so a test can read what was sent even when the answer is 400. Usage and the
// dictation are stored only after the audio was read and recognized; an earlier error leaves both
// untouched.
HttpResponse transcribe_upload(Control& control, const HttpRequest& request, const Caller& caller, Json& record) {
  auto parts = parse_multipart(header(request, "Content-Type"), request.body());
  if (!parts) return error_response(request, http::status::bad_request, "expected a multipart form");
  // Points into parts, which must outlive it. If several parts are named audio, the last one is
  // used, though each is listed in the record.
  const FormPart* audio = nullptr;
  Json fields = Json::array();
  for (const auto& part : *parts) {
    if (part.name == "audio") {
      audio = &part;
      fields.push_back({{"name", "audio"}, {"filename", part.filename}, {"contentType", part.content_type}, {"bytes", part.data.size()}});
    } else {
      fields.push_back({{"name", part.name}, {"value", part.data}});
    }
  }
  record["form"] = fields;
  std::string app_name, bundle_id;
  for (const auto& part : *parts) {
    if (part.name == "appName") app_name = part.data;
    if (part.name == "bundleId") bundle_id = part.data;
  }
  // This runs before the check for audio, so a form without audio still registers its app. Without
  // an appName the bundle id doubles as the name.
  if (!bundle_id.empty())
    control.state.add_detected_app(caller.account.id, caller.context, app_name.empty() ? bundle_id : app_name, bundle_id);
  if (!audio) return error_response(request, http::status::bad_request, "missing audio");
  auto dictionary_ids = form_dictionary_ids(*parts);
  if (!dictionary_ids) return error_response(request, http::status::bad_request, dictionary_ids.error());
  std::vector<int16_t> samples;
  int rate = 0;
  if (!read_wav_pcm16(audio->data, samples, rate))
    return error_response(request, http::status::bad_request, "audio must be 16-bit PCM WAV");
  // Waits before recognize, so a test can hold the answer and change the script in the meantime.
  // The wait polls every 100 ms and gives up after 600 rounds, about a minute.
  control.wait_while_held();
  std::string text = trim(control.recognizer.recognize(samples, rate));
  // Seconds are samples over rate, in floating point: 48000 samples at 16000 Hz add 3.0. The log
  // line below uses integers and gives 3000 ms.
  control.state.add_usage(caller.account.id, caller.context, double(samples.size()) / rate, unix_now());
  record_dictation(control, caller.account.id, caller.context, "upload", double(samples.size()) / rate, text,
                   *dictionary_ids);
  log_line("transcribed an upload of " + std::to_string(samples.size() * 1000 / rate) + " ms");
  // An empty result is no error: it is answered with 200 and status "noise", and the steps above
  // have already counted its seconds.
  return json_response(request, http::status::ok, {{"status", text.empty() ? "noise" : "ok"}, {"text", text}});
}

// ---- test-only endpoints ----

HttpResponse handle_test(Control& control, const HttpRequest& request, const std::string& path,
                         const std::string& query) {
  auto body = json_body(request).value_or(Json::object());
  // Finds the first pair with this key and decodes its value, or returns an empty string. For
  // q=a%20b&x=1 the key q gives "a b". A plus sign turns into a space, so a literal plus has to
  // come as %2B.
  auto param = [&](const std::string& key) {
    static const std::regex amp("&");
    for (std::sregex_token_iterator it(query.begin(), query.end(), amp, -1), end; it != end; ++it) {
      std::string pair = *it;
      if (pair.rfind(key + "=", 0) == 0) {
        std::string v = pair.substr(key.size() + 1), out;
        for (size_t i = 0; i < v.size(); ++i) {
          // Both hex digits must be present: in "%41" the test is 0 + 2 < 3 and the result is "A",
          // while a trailing "%4" is copied as it stands.
          if (v[i] == '%' && i + 2 < v.size()) {
            out += char(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
          } else out += v[i] == '+' ? ' ' : v[i];
        }
        return out;
      }
    }
    return std::string();
  };
  if (path == "/__test/otp" && request.method() == http::verb::get) {
    auto code = control.state.pending_otp(lower(param("email")), unix_now());
    if (!code) return error_response(request, http::status::not_found, "no pending code");
    return json_response(request, http::status::ok, {{"code", *code}});
  }
  if (path == "/__test/requests") {
    // Held while the answer is built, since other connections may be adding records. Calls to the
    // test endpoints return before a record is made, so they do not show up here.
    std::lock_guard lock(control.mutex);
    if (request.method() == http::verb::delete_) {
      control.requests.clear();
      return json_response(request, http::status::no_content, nullptr);
    }
    return json_response(request, http::status::ok, {{"requests", control.requests}});
  }
  if (path == "/__test/relay-sessions") {
    std::lock_guard lock(control.mutex);
    if (request.method() == http::verb::delete_) {
      control.relay_sessions.clear();
      return json_response(request, http::status::no_content, nullptr);
    }
    return json_response(request, http::status::ok, {{"sessions", control.relay_sessions}});
  }
  if (path == "/__test/transcripts" && request.method() == http::verb::post) {
    // Clearing comes first, so one call with both clear and text replaces whatever was scripted
    // before.
    if (body.value("clear", false)) control.recognizer.clear();
    if (body.contains("text") && body["text"].is_string()) control.recognizer.script(body["text"]);
    return json_response(request, http::status::no_content, nullptr);
  }
  if (path == "/__test/auth-me" && request.method() == http::verb::post) {
    static const std::map<std::string, AuthMeMode> modes = {{"normal", AuthMeMode::Normal},
                                                            {"unauthorized", AuthMeMode::Unauthorized},
                                                            {"body", AuthMeMode::Body},
                                                            {"hang", AuthMeMode::Hang}};
    auto mode = modes.find(body.value("mode", ""));
    if (mode == modes.end()) return error_response(request, http::status::bad_request, "unknown auth-me mode");
    std::lock_guard lock(control.mutex);
    control.auth_me_mode = mode->second;
    // Set on each accepted call, so a body from an earlier call does not linger; without one, Body
    // mode answers with JSON null.
    control.auth_me_body = body.contains("body") ? body["body"] : Json(nullptr);
    return json_response(request, http::status::no_content, nullptr);
  }
  if (path == "/__test/hold-answers") {
    // A POST without "hold" releases the waiting answers, as the default is false. Waiting threads
    // notice the change within about 100 ms. The held count is not reset here, so a test has to
    // compare it with an earlier reading.
    if (request.method() == http::verb::post) control.hold_answers = body.value("hold", false);
    return json_response(request, http::status::ok, {{"hold", control.hold_answers.load()}, {"held", control.answers_held.load()}});
  }
  if (path == "/__test/relay-mode" && request.method() == http::verb::post) {
    static const std::map<std::string, RelayMode> modes = {{"normal", RelayMode::Normal},
                                                           {"no_ready", RelayMode::NoReady},
                                                           {"close_before_final", RelayMode::CloseBeforeFinal},
                                                           {"error", RelayMode::Error},
                                                           {"slow_final", RelayMode::SlowFinal}};
    auto mode = modes.find(body.value("mode", ""));
    if (mode == modes.end()) return error_response(request, http::status::bad_request, "unknown relay mode");
    std::lock_guard lock(control.mutex);
    control.relay_mode = mode->second;
    // A call without slowFinalMs sets the delay back to 5000, even if an earlier call chose
    // another.
    control.slow_final_ms = body.value("slowFinalMs", 5000);
    return json_response(request, http::status::no_content, nullptr);
  }
  if (path == "/__test/accounts" && request.method() == http::verb::post) {
    std::string email = lower(body.value("email", ""));
    if (!valid_email(email)) return error_response(request, http::status::bad_request, "invalid email");
    auto account = control.state.account_for_email(email, unix_now());
    if (body.contains("sttMode") && body["sttMode"].is_string()) control.state.set_stt_mode(account.id, body["sttMode"]);
    if (body.contains("deactivated") && body["deactivated"].is_boolean())
      control.state.set_deactivated(account.id, body["deactivated"]);
    if (body.contains("organization") && body["organization"].is_object()) {
      auto& org = body["organization"];
      std::string key = org.value("key", "");
      // "personal" is skipped because it is the context authenticate assumes when none is sent. A
      // bare {"key": "team-a"} gives an organization named team-a with plan label Team and the
      // account as a plain member.
      if (!key.empty() && key != "personal") {
        control.state.add_organization(key, org.value("name", key), org.value("planLabel", "Team"));
        control.state.add_member(key, account.id, org.value("role", "member"), org.value("isDefault", false));
      }
    }
    return json_response(request, http::status::ok, {{"user", control.state.account(account.id)->to_user()}});
  }
  return error_response(request, http::status::not_found, "not_found");
}

}  // namespace

// Unlike authenticate, this does not look at the deactivated flag or at a context; the caller gets
// the account as stored and has to check those itself.
std::optional<Account> account_for_token(Control& control, const std::string& token) {
  if (token.empty()) return std::nullopt;
  auto id = control.state.token_account(token);
  return id ? control.state.account(*id) : std::nullopt;
}

// The first match answers, so an endpoint's place in the order decides whether it needs a token.
// Endpoints below the definition of finish have to return through it to be recorded.
HttpResponse handle_api(Control& control, const HttpRequest& request) {
  std::string target(request.target());
  std::string path = target.substr(0, target.find('?'));
  std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  if (request.method() == http::verb::options) return preflight(request);

  if (path.rfind("/__test/", 0) == 0) {
    if (!control.options.test_endpoints) return error_response(request, http::status::not_found, "not_found");
    // An empty result passes the request to the next handler; handle_test comes last because it
    // answers everything, with 404 if need be.
    if (auto answer = handle_update_test(control, request, path)) return std::move(*answer);
    if (auto answer = handle_panels_test(control, request, path)) return std::move(*answer);
    if (auto answer = handle_demo_test(request, path)) return std::move(*answer);
    return handle_test(control, request, path, query);
  }

  // What tests check about every request: the standard headers, never the token itself.
  Json record = {{"method", std::string(request.method_string())},
                 {"path", path},
                 {"clientInfo", header(request, "Client-Info")},
                 {"activeContext", header(request, "X-Active-Context")},
                 {"contentType", header(request, "Content-Type")},
                 {"hasBearer", !bearer_token(request).empty()},
                 {"fallbackReason", header(request, "X-Vumo-Streaming-Fallback-Reason")}};
  // Takes record by reference, so fields added later, such as accountId and form, are included;
  // the status goes in last. It locks control.mutex through record_request, and that mutex is not
  // recursive, so it must not be called with the mutex held.
  auto finish = [&](HttpResponse response) {
    record["status"] = response.result_int();
    control.record_request(record);
    log_line(record["method"].get<std::string>() + " " + path + " -> " + std::to_string(response.result_int()));
    return response;
  };

  if (path.rfind("/api/v1/", 0) != 0) return finish(error_response(request, http::status::not_found, "not_found"));

  // Applies only when a minimum is configured. The version-policy path is exempt, so an outdated
  // client can still reach it, and a request whose Client-Info gives no version passes. The check
  // stands before sign-in, so an old client gets 426 even without a token.
  if (!control.options.minimum_version.empty() && path != "/api/v1/desktop/version-policy") {
    auto version = client_info_version(header(request, "Client-Info"));
    if (version && older(*version, control.options.minimum_version)) {
      return finish(json_response(request, http::status::upgrade_required,
                                  {{"code", "desktop_update_required"},
                                   {"minimumSupportedVersion", control.options.minimum_version},
                                   {"title", "Update required"},
                                   {"message", "This version of VUMO Razuv is no longer supported. Please update to continue."},
                                   {"latestVersion", control.options.minimum_version}}));
    }
  }

  const auto method = request.method();
  if (auto answer = handle_updates(control, request, path)) return finish(std::move(*answer));
  if (auto answer = handle_demo_api(control, request, path)) return finish(std::move(*answer));
  if (path == "/api/v1/auth/otp/request" && method == http::verb::post) {
    auto body = json_body(request);
    if (!body) return finish(error_response(request, http::status::bad_request, "expected a JSON object"));
    std::string email = lower(trim(body->value("email", "")));
    if (!valid_email(email)) return finish(error_response(request, http::status::bad_request, "Enter a valid email address."));
    if (body->value("purpose", "") != "login") return finish(error_response(request, http::status::bad_request, "unsupported purpose"));
    std::string code = control.state.issue_otp(email, unix_now(), control.options.otp_ttl_seconds);
    // No mail here: the code goes to this log.
    log_line("sign-in code for " + email + ": " + code + " (valid for " +
             std::to_string(control.options.otp_ttl_seconds / 60) + " minutes)");
    return finish(json_response(request, http::status::ok, {{"sent", true}, {"expiresInSeconds", control.options.otp_ttl_seconds}}));
  }
  if (path == "/api/v1/auth/otp/verify" && method == http::verb::post) {
    auto body = json_body(request);
    if (!body) return finish(error_response(request, http::status::bad_request, "expected a JSON object"));
    std::string email = lower(trim(body->value("email", "")));
    std::string code = body->contains("code") && (*body)["code"].is_string() ? (*body)["code"].get<std::string>() : "";
    if (body->value("purpose", "") != "login") return finish(error_response(request, http::status::bad_request, "unsupported purpose"));
    // Only Ok leaves the switch without an answer. The account is looked up afterwards, so a
    // failed code never gets that far, and the deactivated check comes before issue_token, so such
    // an account gets no token.
    switch (control.state.check_otp(email, code, unix_now(), control.options.otp_max_attempts)) {
      case OtpCheck::Ok: break;
      case OtpCheck::Wrong:
        return finish(error_response(request, http::status::bad_request, "Invalid code. Please check it and try again."));
      case OtpCheck::TooManyAttempts:
        return finish(error_response(request, http::status::too_many_requests, "Too many attempts. Please request a new code."));
      case OtpCheck::Expired:
      case OtpCheck::NoCode:
        return finish(error_response(request, http::status::bad_request, "This code has expired. Please request a new code."));
    }
    auto account = control.state.account_for_email(email, unix_now());
    if (account.deactivated) return finish(error_response(request, http::status::forbidden, "Account deactivated"));
    std::string token = control.state.issue_token(account.id, unix_now());
    log_line("signed in " + email);
    return finish(json_response(request, http::status::ok,
                                {{"user", account.to_user()}, {"token", {{"type", "bearer"}, {"value", token}}}}));
  }

  if (path == "/api/v1/auth/me" && method == http::verb::get) {
    // Reads the mode anew under a short lock. The mutex is free between the polls below, which
    // lets a test change the mode while this request hangs.
    auto mode = [&] {
      std::lock_guard lock(control.mutex);
      return control.auth_me_mode;
    };
    // Each connection has a thread of its own, so holding this answer holds no other.
    for (int waited = 0; mode() == AuthMeMode::Hang && waited < 600; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Whatever the mode is by now decides the answer. If it is still Hang after 600 polls of 100
    // ms, neither branch matches and the request goes on to the normal token check.
    if (mode() == AuthMeMode::Unauthorized)
      return finish(error_response(request, http::status::unauthorized, "Unauthorized"));
    if (mode() == AuthMeMode::Body) {
      Json answer;
      {
        // Copied in a block of its own so the lock is gone before finish, which takes the same
        // mutex.
        std::lock_guard lock(control.mutex);
        answer = control.auth_me_body;
      }
      return finish(json_response(request, http::status::ok, answer));
    }
  }

  // Everything past this point has an account and a permitted context. A denied request is still
  // recorded, but without accountId.
  auto caller_or_error = authenticate(control, request);
  if (auto* denied = std::get_if<HttpResponse>(&caller_or_error)) return finish(std::move(*denied));
  const Caller& caller = std::get<Caller>(caller_or_error);
  record["accountId"] = caller.account.id;

  if (path == "/api/v1/auth/me" && method == http::verb::get)
    return finish(json_response(request, http::status::ok, {{"user", caller.account.to_user()}}));
  if (path == "/api/v1/auth/logout" && method == http::verb::delete_) {
    control.state.revoke_token(caller.token);
    return finish(json_response(request, http::status::no_content, nullptr));
  }
  if (path == "/api/v1/auth/preferences" && method == http::verb::put) {
    auto body = json_body(request);
    // The type is checked, so a string such as "true" gets 400 and the stored setting stays.
    if (!body || !body->contains("allowUsageLogging") || !(*body)["allowUsageLogging"].is_boolean())
      return finish(error_response(request, http::status::bad_request, "allowUsageLogging must be a boolean"));
    control.state.set_allow_usage_logging(caller.account.id, (*body)["allowUsageLogging"]);
    return finish(json_response(request, http::status::ok, {{"user", control.state.account(caller.account.id)->to_user()}}));
  }
  if (path == "/api/v1/voice-usage/me" && method == http::verb::get)
    return finish(json_response(request, http::status::ok, voice_usage(control, caller)));
  if (path == "/api/v1/organizations/contexts" && method == http::verb::get) {
    Json contexts = Json::array();
    for (const auto& c : control.state.contexts(caller.account.id))
      contexts.push_back({{"key", c.key}, {"name", c.name}, {"mode", c.mode}, {"role", c.role},
                          {"planLabel", c.plan_label}, {"isDefault", c.is_default}});
    return finish(json_response(request, http::status::ok, {{"contexts", contexts}}));
  }
  if (auto answer = handle_power_profiles(control, request, path, caller.account.id, caller.context))
    return finish(std::move(*answer));
  // transcribe_upload fills in the form field of record before finish starts, because an argument
  // is evaluated before the call.
  if (path == "/api/v1/transcriptions" && method == http::verb::post)
    return finish(transcribe_upload(control, request, caller, record));
  // An empty result here leads to the 404 below. That 404 is seen only with a valid token; an
  // unknown path without one already got 401 from authenticate.
  if (auto answer = handle_panels_api(control, request, path, query, caller.account, caller.context))
    return finish(std::move(*answer));

  return finish(error_response(request, http::status::not_found, "not_found"));
}

}  // namespace devcloud
