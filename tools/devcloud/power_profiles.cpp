/*
 * Answers the requests for an account's rules and detected apps, with the data held by
 * control.state under the account and context. The handler picks by path, then by method, and
 * returns none for a foreign path so that the caller can go on looking. A write is parsed,
 * validated, reduced to the known keys, checked against the current default rule and only then
 * stored. That order matters, because the reducing step indexes keys that validation has proved to
 * be present.
 */
#include "power_profiles.h"

#include "rest.h"

namespace devcloud {
namespace http = boost::beast::http;

namespace {

// The type test must come first: get<int64_t>() throws on a text or null. Null therefore simply
// fails, which the app trigger check uses for missing keys.
bool is_count(const Json& v) { return v.is_number_integer() && v.get<int64_t>() >= 0; }
bool is_id(const Json& v) { return v.is_number_integer() && v.get<int64_t>() > 0; }

// The record as it is stored and answered: the rule's own keys only.
Json stored_rule(const Json& body) {
  // Needs a body that invalid_power_profile_body accepted: operator[] on a const JSON object is
  // undefined for a missing key. Unknown keys are dropped here, inside triggers and overrides as
  // well.
  Json rule = Json::object();
  for (const char* key : {"name", "sortOrder", "description", "isEnabled", "isDefault", "websiteDomains", "dictionaryIds"})
    if (body.contains(key)) rule[key] = body[key];
  rule["appTriggers"] = Json::array();
  for (const auto& t : body["appTriggers"])
    rule["appTriggers"].push_back({{"appName", t["appName"]}, {"bundleId", t["bundleId"]}, {"sortOrder", t["sortOrder"]}});
  const auto& o = body["overrides"];
  rule["overrides"] = {{"language", o["language"]}, {"pasteAfterTranscription", o["pasteAfterTranscription"]}};
  // Copied only when sent, so an absent mode stays distinct from an explicit null; the other two
  // overrides are required and may be null.
  if (o.contains("enhancementMode")) rule["overrides"]["enhancementMode"] = o["enhancementMode"];
  return rule;
}

// A stored rule, or the answer to a refused write.
HttpResponse rule_answer(const HttpRequest& request, http::status stored, const std::expected<Json, RuleRefusal>& rule) {
  // The caller chooses the success status, 201 for a new rule and 200 for a replaced one.
  if (rule) return json_response(request, stored, *rule);
  if (rule.error() == RuleRefusal::NotFound) return error_response(request, http::status::not_found, "not_found");
  // Another account's dictionary is as unknown as one that never existed, or one deleted since.
  return error_response(request, http::status::bad_request, "dictionaryIds must be dictionaries of this account");
}

// Returns the id rather than a yes or no, so that an update can tell whether the default is the
// very rule being written.
std::optional<int64_t> default_rule(State& state, int64_t account_id, const std::string& context) {
  for (const auto& rule : state.rules(account_id, context))
    if (rule.value("isDefault", false)) return rule["id"].get<int64_t>();
  return std::nullopt;
}

}  // namespace

// Returns the first problem found, so a body with several faults gets one message. Each check
// looks at presence before type, and type before value, because the later steps need the earlier
// ones.
std::optional<std::string> invalid_power_profile_body(const Json& rule) {
  // Text that is not JSON arrives as a discarded value, which is no object, so it is refused here
  // as well.
  if (!rule.is_object()) return "expected a JSON object";
  if (!rule.contains("name") || !rule["name"].is_string() || rule["name"].get<std::string>().empty())
    return "name is required";
  // The one optional top-level key. A description, by contrast, has to be sent even when it is
  // null.
  if (rule.contains("sortOrder") && !is_count(rule["sortOrder"])) return "sortOrder must be an integer >= 0";
  if (!rule.contains("description") || !(rule["description"].is_null() || rule["description"].is_string()))
    return "description must be a text or null";
  for (const char* flag : {"isEnabled", "isDefault"})
    if (!rule.contains(flag) || !rule[flag].is_boolean()) return std::string(flag) + " must be a boolean";
  if (!rule.contains("appTriggers") || !rule["appTriggers"].is_array()) return "appTriggers must be an array";
  // value() throws on anything but an object, so is_object() guards it. A missing key becomes null
  // and fails its type test.
  for (const auto& t : rule["appTriggers"])
    if (!t.is_object() || !t.value("appName", Json()).is_string() || !t.value("bundleId", Json()).is_string() ||
        !is_count(t.value("sortOrder", Json())))
      return "each app trigger needs appName, bundleId and sortOrder";
  if (!rule.contains("websiteDomains") || !rule["websiteDomains"].is_array()) return "websiteDomains must be an array";
  for (const auto& d : rule["websiteDomains"])
    if (!d.is_string()) return "websiteDomains must be texts";
  if (!rule.contains("dictionaryIds") || !rule["dictionaryIds"].is_array()) return "dictionaryIds must be an array";
  for (const auto& d : rule["dictionaryIds"])
    if (!is_id(d)) return "dictionaryIds must be integers > 0";
  if (!rule.contains("overrides") || !rule["overrides"].is_object()) return "overrides must be an object";
  const auto& o = rule["overrides"];
  if (!o.contains("language") || !(o["language"].is_null() || o["language"].is_string()))
    return "overrides.language must be a text or null";
  if (!o.contains("pasteAfterTranscription") ||
      !(o["pasteAfterTranscription"].is_null() || o["pasteAfterTranscription"].is_boolean()))
    return "overrides.pasteAfterTranscription must be a boolean or null";
  // Absent, null and the two names pass; anything else, such as "" or 5, is refused.
  if (o.contains("enhancementMode") && !o["enhancementMode"].is_null() && o["enhancementMode"] != "faithful" &&
      o["enhancementMode"] != "formatted")
    return "overrides.enhancementMode must be faithful, formatted or null";
  return std::nullopt;
}

std::optional<HttpResponse> handle_power_profiles(Control& control, const HttpRequest& request, const std::string& path,
                                                  int64_t account_id, const std::string& context) {
  static const std::string kCollection = "/api/v1/power-profiles";
  const auto method = request.method();
  State& state = control.state;
  auto bad = [&](const std::string& error) { return error_response(request, http::status::bad_request, error); };

  if (path == "/api/v1/detected-apps") {
    if (method != http::verb::get) return error_response(request, http::status::method_not_allowed, "method not allowed");
    return json_response(request, http::status::ok, state.detected_apps(account_id, context));
  }

  if (path == kCollection) {
    if (method == http::verb::get) return json_response(request, http::status::ok, state.rules(account_id, context));
    if (method != http::verb::post) return error_response(request, http::status::method_not_allowed, "method not allowed");
    Json body = Json::parse(request.body(), nullptr, false);
    if (auto invalid = invalid_power_profile_body(body)) return bad(*invalid);
    Json rule = stored_rule(body);
    // Only a new rule gets this 0. A replacement without sortOrder is handed on without the key.
    if (!rule.contains("sortOrder")) rule["sortOrder"] = 0;
    // One default per account and context: dictations fall back to exactly one rule.
    if (rule["isDefault"].get<bool>() && default_rule(state, account_id, context))
      return error_response(request, http::status::conflict, "another profile is already the default");
    return rule_answer(request, http::status::created, state.create_rule(account_id, context, rule));
  }

  // The added slash keeps a path such as /api/v1/power-profiles-old out of this branch.
  if (path.rfind(kCollection + "/", 0) != 0) return std::nullopt;
  std::string id_text = path.substr(kCollection.size() + 1);
  // A malformed id is answered like an unknown one. The limit of 18 digits keeps stoll within
  // int64_t, and "12/x" fails on the slash.
  if (id_text.empty() || id_text.size() > 18 || id_text.find_first_not_of("0123456789") != std::string::npos)
    return error_response(request, http::status::not_found, "not_found");
  int64_t id = std::stoll(id_text);
  if (method == http::verb::put) {
    Json body = Json::parse(request.body(), nullptr, false);
    if (auto invalid = invalid_power_profile_body(body)) return bad(*invalid);
    Json rule = stored_rule(body);
    if (rule["isDefault"].get<bool>()) {
      auto current = default_rule(state, account_id, context);
      // The default rule may be saved again as the default: with rule 4 as default, a PUT to 4
      // passes and a PUT to 7 with isDefault true gets a conflict.
      if (current && *current != id)
        return error_response(request, http::status::conflict, "another profile is already the default");
    }
    return rule_answer(request, http::status::ok, state.update_rule(account_id, context, id, rule));
  }
  if (method == http::verb::delete_) {
    // False from the store becomes 404, so deleting the same rule a second time is reported, not
    // ignored.
    if (!state.delete_rule(account_id, context, id)) return error_response(request, http::status::not_found, "not_found");
    return json_response(request, http::status::no_content, nullptr);
  }
  return error_response(request, http::status::method_not_allowed, "method not allowed");
}

}  // namespace devcloud
