/*
 * Answers the panel requests of one account: usage overview, referral, organisation, dictionaries
 * and dictation feedback. handle_panels_api splits the path, picks an area by its segments and
 * passes on to a handler, which checks method and body, calls the store in control.panels and
 * wraps the outcome as JSON; a path it does not know gives nullopt. Dictations enter through
 * record_dictation and come out as the figures of overview_stats, which gets the records and the
 * clock as arguments and touches no store.
 */
#include "panels_api.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <set>
#include <sstream>

namespace devcloud {
namespace http = boost::beast::http;

namespace {

// Minutes a typist needs per character: the basis of "time saved".
constexpr double kTypingCharsPerMinute = 40;
constexpr const char* kDevelopmentWebOrigin = "http://localhost:5426";

// Scales up, rounds halves away from zero and scales back: 1.26 with one decimal goes 12.6, 13,
// 1.3.
double round_to(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// Whole UTC days since 1970-01-01, rounded down on both sides of it. Plain division truncates
// towards zero and would put second -1 into day 0; here (-1 - 86399) / 86400 gives -1.
int64_t day_of(int64_t unix_seconds) { return unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400; }

// Empty pieces are dropped, so doubled or trailing slashes do not shift the indexes the handlers
// rely on: "/api/v1//dictionaries/7/" gives api, v1, dictionaries, 7.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// At most 18 digits are let through, so stoll cannot overflow an int64_t. Signs and spaces fail
// the digit check, "007" gives 7 and "0" gives none.
std::optional<int64_t> positive_id(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int64_t id = std::stoll(text);
  return id > 0 ? std::optional(id) : std::nullopt;
}

// The error kind sets the status: 404, 409 or, for Invalid, 400 from the return after the switch,
// which also gives the function an answer for a value outside the enum's names.
HttpResponse refusal(const HttpRequest& request, const StoreError& error) {
  switch (error.kind) {
    case Refusal::NotFound: return error_response(request, http::status::not_found, error.message);
    case Refusal::Conflict: return error_response(request, http::status::conflict, error.message);
    case Refusal::Invalid: break;
  }
  return error_response(request, http::status::bad_request, error.message);
}

HttpResponse not_allowed(const HttpRequest& request) {
  return error_response(request, http::status::method_not_allowed, "method_not_allowed");
}

// ---- overview ----

HttpResponse overview(Control& control, const HttpRequest& request, const std::string& query, const Account& account,
                      const std::string& context) {
  std::string period = query_value(query, "period");
  if (period.empty()) period = "all";
  if (period != "week" && period != "month" && period != "all")
    return error_response(request, http::status::bad_request, "period must be week, month or all");
  // The period is not applied by the store but inside overview_stats, because streaks and
  // milestones need the dictations from before it too.
  return json_response(request, http::status::ok,
                       overview_stats(control.panels.dictations(account.id, context), period, unix_now()));
}

// ---- organisation ----

Json organization_json(const Organization& org) {
  return {{"id", org.key}, {"name", org.name}, {"planLabel", org.plan_label}};
}

Json member_json(const OrganizationMember& m) {
  return {{"id", m.id}, {"email", m.email}, {"role", m.role}, {"status", m.status}};
}

// The organisation of the active team context; in the personal context the one the caller owns,
// else one they belong to.
HttpResponse my_organization(Control& control, const HttpRequest& request, const Account& account,
                             const std::string& context) {
  // The personal context below takes the first entry, so this list has to come with an owned
  // organisation ahead of the others.
  auto all = control.panels.organizations(account.id);
  std::optional<Organization> org;
  if (context != "personal") org = control.panels.organization(account.id, context);
  else if (!all.empty()) org = all.front();
  // Having no organisation is a normal state, answered with 200 and null rather than 404.
  if (!org) return json_response(request, http::status::ok, {{"organization", nullptr}});
  // A member who is not the owner sees the organisation and their own role, but neither the member
  // list nor the seats.
  if (org->role != "owner")
    return json_response(request, http::status::ok,
                         {{"organization", organization_json(*org)}, {"membership", {{"status", "active"}, {"role", org->role}}}});
  Json members = Json::array();
  auto listed = control.panels.members(org->key);
  for (const auto& m : listed) members.push_back(member_json(m));
  // The seats in use are the length of the member list, so each listed person takes one whatever
  // their status.
  Json view = {{"organization", organization_json(*org)},
               {"membership", {{"status", "active"}, {"role", "owner"}}},
               {"seatUsage", {{"used", listed.size()}, {"total", kSeatsPerOrganization}}},
               {"members", members}};
  // An owner may also sit in someone else's organisation. The first such one is reported and the
  // key is left out when there is none.
  for (const auto& other : all)
    if (other.key != org->key && other.role != "owner") {
      view["seatedIn"] = {{"organization", organization_json(other)}, {"status", "active"}};
      break;
    }
  return json_response(request, http::status::ok, view);
}

// POST .../organizations/{id}/members and DELETE .../members/{memberId}: owners only.
HttpResponse manage_members(Control& control, const HttpRequest& request, const std::vector<std::string>& parts,
                            const Account& account) {
  // The router passes on five or six segments only, so index 3 exists, and index 5 does too once
  // the five-segment case has returned.
  const std::string& org_key = parts[3];
  // Ownership comes before method and body, and a lookup without a result gives the same 403 as an
  // organisation the caller does not own, so the answer does not tell the two apart.
  auto org = control.panels.organization(account.id, org_key);
  if (!org || org->role != "owner")
    return error_response(request, http::status::forbidden, "only the organization's owner can manage members");
  if (parts.size() == 5) {
    if (request.method() != http::verb::post) return not_allowed(request);
    auto body = json_body(request);
    // The email has to be the only key; the size check turns away a body with anything more.
    if (!body || !body->contains("email") || !(*body)["email"].is_string() || body->size() != 1)
      return error_response(request, http::status::bad_request, "expected {\"email\": text}");
    // Normalised before the check and the store call, so case and outer spaces do not make two
    // addresses out of one.
    std::string email = lower(trim((*body)["email"].get<std::string>()));
    if (!valid_email(email)) return error_response(request, http::status::bad_request, "Enter a valid email address.");
    OrganizationMember created;
    // A returned refusal means there is no new member, so `created` is read only past this line.
    if (auto refused = control.panels.invite(org_key, email, unix_now(), created)) return refusal(request, *refused);
    // No mail here either.
    log_line("invitation for " + email + " to join " + org->name);
    return json_response(request, http::status::created, {{"member", member_json(created)}});
  }
  if (request.method() != http::verb::delete_) return not_allowed(request);
  if (auto refused = control.panels.remove_member(org_key, parts[5])) return refusal(request, *refused);
  return json_response(request, http::status::no_content, nullptr);
}

// ---- dictionaries ----

// The trimmed name and description of a create or update body, or the refusal text.
std::expected<std::pair<std::string, std::string>, std::string> dictionary_fields(const HttpRequest& request) {
  auto body = json_body(request);
  if (!body) return std::unexpected("expected a JSON object");
  if (!body->contains("name") || !(*body)["name"].is_string()) return std::unexpected("name is required");
  std::string name = trim((*body)["name"].get<std::string>());
  if (name.empty()) return std::unexpected("name is required");
  // The limit applies to the trimmed name as utf8_length counts it, not to its size in bytes.
  if (utf8_length(name) > kMaxDictionaryNameLength)
    return std::unexpected("name must be at most " + std::to_string(kMaxDictionaryNameLength) + " characters");
  // A missing or null description becomes an empty text, so an update that leaves it out passes an
  // empty one to the store rather than keeping the old one by itself.
  std::string description;
  if (body->contains("description") && !(*body)["description"].is_null()) {
    if (!(*body)["description"].is_string()) return std::unexpected("description must be a text");
    description = trim((*body)["description"].get<std::string>());
  }
  if (utf8_length(description) > kMaxDictionaryDescriptionLength)
    return std::unexpected("description must be at most " + std::to_string(kMaxDictionaryDescriptionLength) +
                           " characters");
  return std::pair(name, description);
}

// The number of segments picks the level: three for the collection, four for one dictionary, five
// for its entries and six for a single entry. Below the collection, the lookup by account and id
// comes before any other check.
HttpResponse dictionaries(Control& control, const HttpRequest& request, const std::vector<std::string>& parts,
                          const Account& account) {
  auto& store = control.panels;
  const auto method = request.method();
  if (parts.size() == 3) {
    if (method == http::verb::get) return json_response(request, http::status::ok, store.dictionaries(account.id));
    if (method != http::verb::post) return not_allowed(request);
    auto fields = dictionary_fields(request);
    if (!fields) return error_response(request, http::status::bad_request, fields.error());
    return json_response(request, http::status::created,
                         store.create_dictionary(account.id, fields->first, fields->second, unix_now()));
  }
  auto id = positive_id(parts[3]);
  // Another account's dictionary is as unknown as one that never existed.
  if (!id || !store.dictionary(account.id, *id)) return error_response(request, http::status::not_found, "not_found");
  if (parts.size() == 4) {
    if (method == http::verb::get) return json_response(request, http::status::ok, *store.dictionary(account.id, *id));
    if (method == http::verb::put) {
      auto fields = dictionary_fields(request);
      if (!fields) return error_response(request, http::status::bad_request, fields.error());
      // The dictionary was found above, but another connection's thread may have deleted it since,
      // so an empty result is answered with 404 again.
      auto updated = store.update_dictionary(account.id, *id, fields->first, fields->second);
      if (!updated) return error_response(request, http::status::not_found, "not_found");
      return json_response(request, http::status::ok, *updated);
    }
    if (method != http::verb::delete_) return not_allowed(request);
    if (!store.delete_dictionary(account.id, *id)) return error_response(request, http::status::not_found, "not_found");
    // Deleting a dictionary unassigns it from every profile of the account.
    control.state.prune_rule_dictionaries(account.id);
    return json_response(request, http::status::no_content, nullptr);
  }
  if (parts[4] != "entries" || parts.size() > 6) return error_response(request, http::status::not_found, "not_found");
  if (parts.size() == 5) {
    if (method != http::verb::post) return not_allowed(request);
    auto body = json_body(request);
    if (!body || !body->contains("term") || !(*body)["term"].is_string())
      return error_response(request, http::status::bad_request, "term is required");
    std::string term = trim((*body)["term"].get<std::string>());
    if (term.empty()) return error_response(request, http::status::bad_request, "term is required");
    if (utf8_length(term) > kMaxTermLength)
      return error_response(request, http::status::bad_request,
                            "term must be at most " + std::to_string(kMaxTermLength) + " characters");
    Json created;
    // Rules that need the stored terms are left to the store, and its refusal gets a status from
    // refusal().
    if (auto refused = store.add_term(account.id, *id, term, created)) return refusal(request, *refused);
    return json_response(request, http::status::created, created);
  }
  if (method != http::verb::delete_) return not_allowed(request);
  auto entry = positive_id(parts[5]);
  // An unreadable entry id and an entry that is not there both give 404; the order of the tests
  // keeps an empty `entry` from being dereferenced.
  if (!entry || !store.delete_term(account.id, *id, *entry))
    return error_response(request, http::status::not_found, "not_found");
  return json_response(request, http::status::no_content, nullptr);
}

// ---- dictation feedback ----

const std::vector<std::string> kFeedbackFields = {"message", "transcriptText", "entryCreatedAt",
                                                  "appVersion", "osVersion", "uiLocale"};

// A WAV file opens with "RIFF", four bytes of size and "WAVE". The length test comes first because
// compare throws when its start lies past the end; the size bytes and what follows the header are
// not looked at.
bool is_wav(const std::string& bytes) {
  return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
}

// Every field a text, the message not blank, nothing else; the fields as [name, value] pairs in
// the order they came.
std::optional<std::string> invalid_feedback(const Json& pairs) {
  std::set<std::string> seen;
  for (const auto& pair : pairs) {
    const std::string name = pair[0];
    // The recording was already checked for format and repetition while the form was read, and its
    // value is an object, which would fail the text check below.
    if (name == "audio") continue;
    if (std::find(kFeedbackFields.begin(), kFeedbackFields.end(), name) == kFeedbackFields.end())
      return "unexpected field " + name;
    if (!pair[1].is_string()) return name + " must be a text";
    // A form can carry the same name twice and `pairs` keeps both; the second insert fails and
    // shows it.
    if (!seen.insert(name).second) return name + " was sent twice";
  }
  // All the listed fields have to be present, but an empty text passes for any except the message.
  for (const auto& name : kFeedbackFields)
    if (!seen.count(name)) return name + " is required";
  // Comes after the type check, since get<std::string>() throws on a value that is not a text.
  for (const auto& pair : pairs)
    if (pair[0] == "message" && trim(pair[1].get<std::string>()).empty()) return "message is required";
  return std::nullopt;
}

HttpResponse dictation_feedback(Control& control, const HttpRequest& request, const Account& account) {
  if (request.method() != http::verb::post) return not_allowed(request);
  // Lower-cased for the prefix tests only, which leave room for parameters such as a charset. The
  // multipart parser below gets the header as sent, because a boundary is case-sensitive.
  std::string type = lower(header(request, "Content-Type"));
  // An array of pairs keeps the client's order and repeated names, which invalid_feedback needs to
  // see.
  Json pairs = Json::array();
  std::optional<std::string> audio;
  std::string audio_filename, audio_type, kind;
  if (type.rfind("application/json", 0) == 0) {
    kind = "json";
    // Parsed keeping the order the client wrote.
    auto body = nlohmann::ordered_json::parse(request.body(), nullptr, false);
    // Parsing was told not to throw, so broken JSON arrives as a discarded value.
    if (body.is_discarded() || !body.is_object()) return error_response(request, http::status::bad_request, "expected a JSON object");
    // Writing each value out and parsing it again turns it from the ordered type into Json.
    for (auto& [name, value] : body.items()) pairs.push_back(Json::array({name, Json::parse(value.dump())}));
    for (const auto& pair : pairs)
      if (pair[0] == "audio") return error_response(request, http::status::bad_request, "audio needs a multipart form");
  } else if (type.rfind("multipart/form-data", 0) == 0) {
    kind = "multipart";
    auto parts = parse_multipart(header(request, "Content-Type"), request.body());
    if (!parts) return error_response(request, http::status::bad_request, "expected a multipart form");
    for (const auto& part : *parts) {
      if (part.name == "audio") {
        // `audio` also marks that a recording was seen, even one that comes before the other
        // fields.
        if (audio) return error_response(request, http::status::bad_request, "audio was sent twice");
        if (part.filename.empty() || !is_wav(part.data))
          return error_response(request, http::status::bad_request, "audio must be a WAV file");
        audio = part.data;
        audio_filename = part.filename;
        audio_type = part.content_type;
        // The pair describes the recording by name, type and size; its bytes travel to the store
        // separately in `audio`.
        pairs.push_back(Json::array({"audio", {{"filename", part.filename}, {"contentType", part.content_type},
                                               {"bytes", part.data.size()}}}));
      } else {
        // A filename marks a part as a file, and audio is the only file accepted.
        if (!part.filename.empty()) return error_response(request, http::status::bad_request, "unexpected file " + part.name);
        pairs.push_back(Json::array({part.name, part.data}));
      }
    }
  } else {
    return error_response(request, http::status::unsupported_media_type, "expected JSON or a multipart form");
  }
  if (auto invalid = invalid_feedback(pairs)) return error_response(request, http::status::bad_request, *invalid);
  // Reached only when the whole submission has passed, so a rejected one leaves nothing in the
  // store.
  control.panels.add_feedback(account.id, kind, pairs, audio_filename, audio_type, audio, unix_now());
  log_line("dictation feedback from " + account.email + (audio ? " with audio" : ""));
  return json_response(request, http::status::created, {{"received", true}});
}

}  // namespace

// Collects the repeated dictionaryIds parts in form order, duplicates included, and gives an empty
// list when there are none. One bad value fails the whole form: "7" and "9" give 7, 9, while "7"
// and "0" give the error.
std::expected<std::vector<int64_t>, std::string> form_dictionary_ids(const std::vector<FormPart>& parts) {
  std::vector<int64_t> ids;
  for (const auto& part : parts) {
    if (part.name != "dictionaryIds") continue;
    auto id = positive_id(part.data);
    if (!id) return std::unexpected("dictionaryIds must be integers > 0");
    ids.push_back(*id);
  }
  return ids;
}

// The JSON counterpart of form_dictionary_ids: the ids have to be numbers, so "7" as a text is
// refused. A missing key gives an empty list, but null is not an array and is an error.
std::expected<std::vector<int64_t>, std::string> stop_dictionary_ids(const Json& stop) {
  std::vector<int64_t> ids;
  if (!stop.contains("dictionaryIds")) return ids;
  if (!stop["dictionaryIds"].is_array()) return std::unexpected("dictionaryIds must be a list");
  for (const auto& id : stop["dictionaryIds"]) {
    // The integer test has to come first, as get<int64_t>() would cut 1.5 down to 1.
    if (!id.is_number_integer() || id.get<int64_t>() <= 0) return std::unexpected("dictionaryIds must be integers > 0");
    ids.push_back(id.get<int64_t>());
  }
  return ids;
}

void record_dictation(Control& control, int64_t account_id, const std::string& context, const std::string& via,
                      double seconds, const std::string& text, std::vector<int64_t> dictionary_ids) {
  // The record takes the length of the trimmed text, not the text itself. Blank text is still
  // recorded, with 0 characters, and overview_stats passes over it.
  control.panels.record_dictation({account_id, context, via, seconds, int64_t(utf8_length(trim(text))),
                                   std::move(dictionary_ids), unix_now()});
}

Json overview_stats(const std::vector<DictationRecord>& dictations, const std::string& period, int64_t now) {
  const int64_t today = day_of(now);
  // For "all" this stays the smallest value, so no day lies before the period.
  int64_t from = LLONG_MIN;
  if (period == "week") {
    // Steps back to Monday: day 0 gives (0 + 3) % 7 = 3 and a start of -3, while day 4, a Monday,
    // gives 0 and stays where it is.
    from = today - (today + 3) % 7;  // 1970-01-01 was a Thursday
  } else if (period == "month") {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    // UTC, to match day_of, and with its own buffer, because requests are handled on several
    // threads.
    gmtime_r(&t, &tm);
    // tm_mday counts from 1, so on the 10th this goes back 9 days to the 1st.
    from = today - (tm.tm_mday - 1);
  }
  struct Sums {
    int64_t sessions = 0, chars = 0;
    double seconds = 0;
    // Speed over the summed time, not the mean of the single speeds: 600 characters in 120 seconds
    // give 300. Without any time it is 0, which avoids dividing by zero.
    int64_t per_minute() const { return seconds > 0 ? std::llround(chars / (seconds / 60)) : 0; }
  } in_period, all;
  std::vector<double> daily(14, 0.0);
  std::set<int64_t> days;
  for (const auto& d : dictations) {
    if (d.chars <= 0) continue;  // a silent or unheard recording is no dictation
    int64_t day = day_of(d.at);
    // Each dictation counts towards the lifetime sums and, from the start of the period on,
    // towards the period's as well; the null pointer stands for one that is too old.
    for (Sums* s : {&all, day >= from ? &in_period : nullptr}) {
      if (!s) continue;
      s->sessions += 1;
      s->chars += d.chars;
      s->seconds += d.seconds;
    }
    // The last 14 days, oldest first and whatever the period: with today = 100, day 98 goes to
    // index 11 and day 86 is left out. The first test keeps a day after today from indexing past
    // the end.
    if (day <= today && today - day < 14) daily[13 - (today - day)] += d.seconds / 60;
    // As a set it counts a day once however many dictations it holds, and it keeps the days sorted
    // for the scan below.
    days.insert(day);
  }
  int64_t current = 0;
  // A day without a dictation so far does not break the streak: with days 97 to 99 and today = 100
  // the count starts at 99 and gives 3. If 99 is missing as well, it is 0.
  for (int64_t day = days.count(today) ? today : today - 1; days.count(day); --day) ++current;
  int64_t best = 0, run = 0, previous = LLONG_MIN;
  // The days come in rising order, so a run grows only when one directly follows the last: 3, 4,
  // 5, 9, 10 give runs of 1, 2, 3, 1, 2 and a best of 3.
  for (int64_t day : days) {
    run = previous != LLONG_MIN && day == previous + 1 ? run + 1 : 1;
    best = std::max(best, run);
    previous = day;
  }

  double minutes = in_period.seconds / 60;
  int64_t per_minute = in_period.per_minute();
  Json daily_minutes = Json::array();
  for (double m : daily) daily_minutes.push_back(round_to(m, 2));
  Json milestones = Json::array();
  // Reaching the target is "earned", anything above zero "progress" and zero "locked". The current
  // value is not capped, so a best streak of 20 shows as 20 of 14.
  auto milestone = [&](const char* id, int64_t current_value, int64_t target) {
    const char* state = current_value >= target ? "earned" : current_value > 0 ? "progress" : "locked";
    milestones.push_back({{"id", id}, {"state", state}, {"current", current_value}, {"target", target}});
  };
  // These use the lifetime sums and the best streak, so neither another period nor a broken streak
  // takes a milestone back.
  milestone("first-dictation", all.sessions, 1);
  milestone("streak-14", best, 14);
  milestone("streak-30", best, 30);
  milestone("chars-50k", all.chars, 50000);
  milestone("chars-100k", all.chars, 100000);
  milestone("speed-100", all.per_minute(), 100);
  // Saved time is typing time less speaking time, never below 0: 1000 characters in 5 minutes save
  // 1000 / 40 - 5 = 20 minutes, at 200 characters a minute and a multiple of 5. The average per
  // session is 0 without sessions, and the daily minutes and streaks do not follow the period.
  return {{"period", period},
          {"savedMinutes", round_to(std::max(0.0, in_period.chars / kTypingCharsPerMinute - minutes), 1)},
          {"totalChars", in_period.chars},
          {"avgCharsPerMin", per_minute},
          {"avgCharsPerSession", in_period.sessions ? std::llround(double(in_period.chars) / in_period.sessions) : 0},
          {"speedMultiple", round_to(per_minute / kTypingCharsPerMinute, 1)},
          {"sessions", in_period.sessions},
          {"dailyMinutes", daily_minutes},
          {"streak", {{"current", current}, {"best", best}}},
          {"milestones", milestones}};
}

std::optional<HttpResponse> handle_panels_api(Control& control, const HttpRequest& request, const std::string& path,
                                              const std::string& query, const Account& account,
                                              const std::string& context) {
  auto parts = segments(path);  // "api", "v1", ...
  // Shorter paths have no area at index 2 to read.
  if (parts.size() < 3) return std::nullopt;
  const std::string& area = parts[2];
  if (area == "overview" && parts.size() == 3) {
    if (request.method() != http::verb::get) return not_allowed(request);
    return overview(control, request, query, account, context);
  }
  if (area == "referral" && parts.size() == 3) {
    if (request.method() != http::verb::get) return not_allowed(request);
    Json record = control.panels.referral(account.id);
    // Added to the local record for the answer, so the link is put together from the code on each
    // request.
    record["shareUrl"] = std::string(kDevelopmentWebOrigin) + "/?ref=" + record["code"].get<std::string>();
    return json_response(request, http::status::ok, record);
  }
  if (area == "organizations" && parts.size() == 4 && parts[3] == "me") {
    if (request.method() != http::verb::get) return not_allowed(request);
    return my_organization(control, request, account, context);
  }
  // Five segments address the member list and six a single member; longer paths fall through to
  // nullopt.
  if (area == "organizations" && parts.size() >= 5 && parts[4] == "members" && parts.size() <= 6)
    return manage_members(control, request, parts, account);
  if (area == "dictionaries" && parts.size() <= 6) return dictionaries(control, request, parts, account);
  if (area == "dictation-feedback" && parts.size() == 3) return dictation_feedback(control, request, account);
  return std::nullopt;
}

// No account is passed in, so these answers are not limited to one caller's data. A known path
// with another method gives nullopt here, not a 405.
std::optional<HttpResponse> handle_panels_test(Control& control, const HttpRequest& request, const std::string& path) {
  if (path == "/__test/dictations" && request.method() == http::verb::get) {
    Json out = Json::array();
    for (const auto& d : control.panels.dictations(std::nullopt, std::nullopt)) {
      auto account = control.state.account(d.account_id);
      // A dictation whose account is not found is still listed, with an empty email.
      out.push_back({{"email", account ? account->email : ""}, {"context", d.context}, {"via", d.via},
                     {"seconds", d.seconds}, {"chars", d.chars}, {"dictionaryIds", d.dictionary_ids}, {"at", d.at}});
    }
    return json_response(request, http::status::ok, {{"dictations", out}});
  }
  if (path == "/__test/feedback" && request.method() == http::verb::get)
    return json_response(request, http::status::ok, {{"feedback", control.panels.feedback()}});
  if (path == "/__test/referral" && request.method() == http::verb::post) {
    auto body = json_body(request);
    // Without a readable body the lookup is skipped, which ends in the same 400 as an email that
    // belongs to no account.
    auto account = body ? control.state.account_by_email(lower(body->value("email", ""))) : std::nullopt;
    if (!account) return error_response(request, http::status::bad_request, "unknown account");
    control.panels.update_referral(account->id, *body);
    return json_response(request, http::status::no_content, nullptr);
  }
  return std::nullopt;
}

}  // namespace devcloud
