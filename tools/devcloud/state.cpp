/*
 * Keeps accounts, sign-in codes, tokens, teams, usage, seen apps and app rules in one SQLite file.
 * The methods that run queries take mutex_ for their whole use of the shared connection and
 * release it on return, so a method must not call another locking one while holding it. Sign-in
 * runs from issue_otp through check_otp to account_for_email and issue_token, after which
 * token_account maps the token back to an account. Rules are stored as JSON text, and their
 * dictionary ids are checked inside a write transaction, since other connections may change the
 * same file.
 */
#include "state.h"
#include "sqlite_stmt.h"

#include "base/base64.h"

#include <sodium.h>

#include <cstdio>
#include <set>
#include <stdexcept>

namespace devcloud {
namespace {

Account read_account(Stmt& s) {
  Account a;
  a.id = s.integer(0);
  a.email = s.text(1);
  a.allow_usage_logging = s.integer(2) != 0;
  a.deactivated = s.integer(3) != 0;
  a.stt_mode = s.text(4);
  return a;
}

// read_account reads these columns by position, so a change in the order or number here must be
// made there too.
constexpr const char* kAccountColumns = "id, email, allow_usage_logging, deactivated, stt_mode";

// Callers hold mutex_ and an open write transaction, so the set stays true until they commit. The
// dictionaries table is not part of the schema below; preparing this statement throws while the
// file lacks it.
std::set<int64_t> account_dictionaries(sqlite3* db, int64_t account_id) {
  std::set<int64_t> ids;
  Stmt s(db, "SELECT id FROM dictionaries WHERE account_id = ?");
  s.bind(1, account_id);
  while (s.step()) ids.insert(s.integer(0));
  return ids;
}

// The ids among `ids` that name one of `dictionaries`, in their order.
Json known_dictionaries(const Json& ids, const std::set<int64_t>& dictionaries) {
  // Callers compare the result with the input to see whether an id fell out: [3, 9, 4] against {3,
  // 4} gives [3, 4], which differs. Repeated ids are kept. Input that is not an array gives an
  // empty array, so a missing list (null) also counts as different.
  Json known = Json::array();
  if (!ids.is_array()) return known;
  for (const auto& id : ids)
    if (id.is_number_integer() && dictionaries.contains(id.get<int64_t>())) known.push_back(id);
  return known;
}

}  // namespace

// An unkeyed hash without salt: the same secret gives the same text, which is what lets a token be
// found by its hash. libsodium must be initialised first, as State's constructor does.
std::string hash_secret(const std::string& secret) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  // Two hex digits a byte and the closing NUL.
  char hex[sizeof out * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

// Leaves out deactivated and stt_mode, so a client does not see them through this object.
Json Account::to_user() const {
  return {{"id", id}, {"email", email}, {"allowUsageLogging", allow_usage_logging}};
}

// sodium_init returns 1 when it has already run, so only a negative result is a failure. The
// schema runs at each opening, but IF NOT EXISTS leaves present tables as they are: a column added
// here does not reach an existing file.
State::State(const std::string& path) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  db_ = open_state_file(path, R"sql(
    CREATE TABLE IF NOT EXISTS accounts (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      email TEXT NOT NULL UNIQUE,
      allow_usage_logging INTEGER NOT NULL DEFAULT 1,
      deactivated INTEGER NOT NULL DEFAULT 0,
      stt_mode TEXT NOT NULL DEFAULT 'realtime',
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS otp_codes (
      email TEXT PRIMARY KEY,
      code_hash TEXT NOT NULL,
      code TEXT NOT NULL,
      expires_at INTEGER NOT NULL,
      attempts INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS tokens (
      token_hash TEXT PRIMARY KEY,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      revoked INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS organizations (
      key TEXT PRIMARY KEY,
      name TEXT NOT NULL,
      plan_label TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS members (
      org_key TEXT NOT NULL REFERENCES organizations(key),
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      role TEXT NOT NULL,
      is_default INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (org_key, account_id));
    CREATE TABLE IF NOT EXISTS usage (
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      context TEXT NOT NULL,
      seconds REAL NOT NULL,
      at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS dictionary_entries (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      context TEXT NOT NULL,
      phrase TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS seen_apps (
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      context TEXT NOT NULL,
      bundle_id TEXT NOT NULL,
      app_name TEXT NOT NULL,
      PRIMARY KEY (account_id, context, bundle_id));
    CREATE TABLE IF NOT EXISTS app_rules (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      context TEXT NOT NULL,
      rule TEXT NOT NULL);
  )sql");
}

State::~State() { sqlite3_close(db_); }

void State::exec(const char* sql) { exec_sql(db_, sql); }

// Can run at each start: the account and team are inserted only when missing, and the membership
// is set back to default owner. The member row refers to the other two, so it comes last.
void State::seed_demo() {
  auto demo = account_for_email("demo@vumo.local", 0);
  add_organization("org-demo", "Demo Team", "Team");
  add_member("org-demo", demo.id, "owner", true);
}

// Keeps one code per email. A new one replaces the old through the upsert and sets attempts back
// to 0, so the earlier code stops working.
std::string State::issue_otp(const std::string& email, int64_t now, int64_t ttl_seconds) {
  char code[8];
  // The bound is exclusive, giving 0 to 999999, padded to six digits: 42 becomes "000042". With
  // the NUL that fits the 8 bytes.
  std::snprintf(code, sizeof code, "%06u", randombytes_uniform(1000000));
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO otp_codes (email, code_hash, code, expires_at, attempts) VALUES (?, ?, ?, ?, 0) "
            "ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, code = excluded.code, "
            "expires_at = excluded.expires_at, attempts = 0")
      .bind(1, email).bind(2, hash_secret(email + ":" + code)).bind(3, std::string(code)).bind(4, now + ttl_seconds)
      .step();
  return code;
}

// A code works once: a match deletes the row. With max_attempts 3, two wrong guesses give Wrong,
// the third deletes the row and gives TooManyAttempts, and a fourth finds NoCode. The lock spans
// the read and the update, so two threads cannot both count from the same number.
OtpCheck State::check_otp(const std::string& email, const std::string& code, int64_t now, int max_attempts) {
  std::lock_guard lock(mutex_);
  Stmt find(db_, "SELECT code_hash, expires_at, attempts FROM otp_codes WHERE email = ?");
  find.bind(1, email);
  if (!find.step()) return OtpCheck::NoCode;
  std::string expected = find.text(0);
  int64_t expires_at = find.integer(1);
  int64_t attempts = find.integer(2);
  auto drop = [&] { Stmt(db_, "DELETE FROM otp_codes WHERE email = ?").bind(1, email).step(); };
  // The second of expiry already counts as expired, which agrees with the strict comparison in
  // pending_otp.
  if (now >= expires_at) {
    drop();
    return OtpCheck::Expired;
  }
  // The last wrong guess already deletes the row, so this is met when a call passes a lower
  // max_attempts than the count stored so far.
  if (attempts >= max_attempts) {
    drop();
    return OtpCheck::TooManyAttempts;
  }
  // The email is hashed with the code just as in issue_otp; both sides must build the text in the
  // same way.
  if (hash_secret(email + ":" + code) == expected) {
    drop();
    return OtpCheck::Ok;
  }
  Stmt(db_, "UPDATE otp_codes SET attempts = attempts + 1 WHERE email = ?").bind(1, email).step();
  if (attempts + 1 >= max_attempts) {
    drop();
    return OtpCheck::TooManyAttempts;
  }
  return OtpCheck::Wrong;
}

// Gives the code in clear, which is why otp_codes stores it beside the hash. An expired row is
// passed over but not deleted.
std::optional<std::string> State::pending_otp(const std::string& email, int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT code FROM otp_codes WHERE email = ? AND expires_at > ?");
  s.bind(1, email).bind(2, now);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Finds or makes the account: OR IGNORE leaves an existing row, with its created_at, untouched.
// Emails are compared byte for byte, so two spellings in different case make two accounts.
Account State::account_for_email(const std::string& email, int64_t now) {
  {
    // The scope ends before account_by_email, which locks mutex_ itself.
    std::lock_guard lock(mutex_);
    Stmt(db_, "INSERT OR IGNORE INTO accounts (email, created_at) VALUES (?, ?)").bind(1, email).bind(2, now).step();
  }
  return *account_by_email(email);
}

std::optional<Account> State::account(int64_t id) {
  std::lock_guard lock(mutex_);
  // The joined string lives until the constructor returns, which is enough because SQLite keeps
  // its own copy of the statement text.
  Stmt s(db_, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_account(s);
}

std::optional<Account> State::account_by_email(const std::string& email) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE email = ?").c_str());
  s.bind(1, email);
  if (!s.step()) return std::nullopt;
  return read_account(s);
}

void State::set_allow_usage_logging(int64_t id, bool value) {
  std::lock_guard lock(mutex_);
  // The cast chooses the integer bind; a bare bool would be ambiguous between the int64_t and
  // double overloads. An unknown id changes no row and raises no error.
  Stmt(db_, "UPDATE accounts SET allow_usage_logging = ? WHERE id = ?").bind(1, int64_t(value)).bind(2, id).step();
}

// Tokens are left alone: token_account still finds the account, so callers must test this flag
// themselves, as the relay does.
void State::set_deactivated(int64_t id, bool value) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "UPDATE accounts SET deactivated = ? WHERE id = ?").bind(1, int64_t(value)).bind(2, id).step();
}

void State::set_stt_mode(int64_t id, const std::string& mode) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "UPDATE accounts SET stt_mode = ? WHERE id = ?").bind(1, mode).bind(2, id).step();
}

// 32 random bytes make 43 base64 characters without padding, 47 with the prefix. Only the hash is
// stored, so the returned value is the one chance to hand the token out. The account must exist,
// or the foreign key makes step() throw.
std::string State::issue_token(int64_t account_id, int64_t now) {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  std::string token = "vdc_" + app_lib::base64::encode(raw, app_lib::base64::Alphabet::UrlUnpadded);
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO tokens (token_hash, account_id, created_at) VALUES (?, ?, ?)")
      .bind(1, hash_secret(token)).bind(2, account_id).bind(3, now).step();
  return token;
}

// An unknown token and a revoked one both give nullopt, so the caller cannot tell them apart.
std::optional<int64_t> State::token_account(const std::string& token) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT account_id FROM tokens WHERE token_hash = ? AND revoked = 0");
  s.bind(1, hash_secret(token));
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

void State::revoke_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "UPDATE tokens SET revoked = 1 WHERE token_hash = ?").bind(1, hash_secret(token)).step();
}

// Puts the personal context first and the teams after it by name. Personal is the default only
// when no team membership is marked so, which is known after the last row; hence the teams wait in
// their own vector.
std::vector<OrganizationContext> State::contexts(int64_t account_id) {
  std::lock_guard lock(mutex_);
  std::vector<OrganizationContext> out;
  Stmt s(db_, "SELECT o.key, o.name, o.plan_label, m.role, m.is_default FROM members m "
              "JOIN organizations o ON o.key = m.org_key WHERE m.account_id = ? ORDER BY o.name");
  s.bind(1, account_id);
  bool team_default = false;
  std::vector<OrganizationContext> teams;
  while (s.step()) {
    // The columns are not in field order: role is column 3 and the plan label column 2.
    OrganizationContext c{s.text(0), s.text(1), "team", s.text(3), s.text(2), s.integer(4) != 0};
    team_default = team_default || c.is_default;
    teams.push_back(std::move(c));
  }
  Stmt e(db_, "SELECT email FROM accounts WHERE id = ?");
  e.bind(1, account_id);
  // An unknown account still gets a personal context, with an empty name.
  std::string email = e.step() ? e.text(0) : "";
  out.push_back({"personal", email, "personal", "owner", "Personal", !team_default});
  out.insert(out.end(), teams.begin(), teams.end());
  return out;
}

// "personal" is accepted for any account id without a look at the database; other keys need a
// membership row.
bool State::has_context(int64_t account_id, const std::string& key) {
  if (key == "personal") return true;
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT 1 FROM members WHERE account_id = ? AND org_key = ?");
  s.bind(1, account_id).bind(2, key);
  return s.step();
}

// An existing key keeps its stored name and plan.
std::string State::add_organization(const std::string& key, const std::string& name, const std::string& plan_label) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT OR IGNORE INTO organizations (key, name, plan_label) VALUES (?, ?, ?)")
      .bind(1, key).bind(2, name).bind(3, plan_label).step();
  return key;
}

// Adding a member again updates role and default flag. The organization and the account must both
// exist, since foreign keys are enforced.
void State::add_member(const std::string& org_key, int64_t account_id, const std::string& role, bool is_default) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO members (org_key, account_id, role, is_default) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(org_key, account_id) DO UPDATE SET role = excluded.role, is_default = excluded.is_default")
      .bind(1, org_key).bind(2, account_id).bind(3, role).bind(4, int64_t(is_default)).step();
}

std::vector<Json> State::rules(int64_t account_id, const std::string& context) {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  Stmt s(db_, "SELECT id, rule FROM app_rules WHERE account_id = ? AND context = ? ORDER BY id");
  s.bind(1, account_id).bind(2, context);
  while (s.step()) {
    Json rule = Json::parse(s.text(1), nullptr, false);
    // Text that does not parse to an object is passed over, so one bad row does not hide the
    // others.
    if (!rule.is_object()) continue;
    // The stored JSON carries no id; the row's own is put in on reading, so the two cannot
    // disagree.
    rule["id"] = s.integer(0);
    out.push_back(std::move(rule));
  }
  return out;
}

std::expected<Json, RuleRefusal> State::create_rule(int64_t account_id, const std::string& context, Json rule) {
  rule.erase("id");
  std::lock_guard lock(mutex_);
  // Takes the file's write lock before the check, so another connection cannot delete a dictionary
  // between check and insert. An early return rolls back, and since locals are destroyed in
  // reverse order, that happens before mutex_ is released.
  WriteTransaction transaction(db_);
  // A rule without a dictionaryIds array is refused here as well: a missing one reads as null,
  // which does not equal the empty array.
  if (known_dictionaries(rule["dictionaryIds"], account_dictionaries(db_, account_id)) != rule["dictionaryIds"])
    return std::unexpected(RuleRefusal::ForeignDictionary);
  Stmt(db_, "INSERT INTO app_rules (account_id, context, rule) VALUES (?, ?, ?)")
      .bind(1, account_id).bind(2, context).bind(3, rule.dump()).step();
  // The row id belongs to the connection, so it is read while mutex_ keeps other inserts through
  // this State away.
  rule["id"] = sqlite3_last_insert_rowid(db_);
  transaction.commit();
  return rule;
}

std::expected<Json, RuleRefusal> State::update_rule(int64_t account_id, const std::string& context, int64_t id,
                                                    Json rule) {
  std::lock_guard lock(mutex_);
  WriteTransaction transaction(db_);
  Stmt find(db_, "SELECT rule FROM app_rules WHERE id = ? AND account_id = ? AND context = ?");
  find.bind(1, id).bind(2, account_id).bind(3, context);
  // Tested before the dictionaries, so a rule of another account or context gives NotFound
  // whatever its ids are.
  if (!find.step()) return std::unexpected(RuleRefusal::NotFound);
  if (known_dictionaries(rule["dictionaryIds"], account_dictionaries(db_, account_id)) != rule["dictionaryIds"])
    return std::unexpected(RuleRefusal::ForeignDictionary);
  Json stored = Json::parse(find.text(0), nullptr, false);
  // An unreadable stored rule counts as empty, so the update replaces it and keeps the sortOrder
  // it brought.
  if (!stored.is_object()) stored = Json::object();
  rule.erase("id");
  // An update never changes the order.
  if (stored.contains("sortOrder")) rule["sortOrder"] = stored["sortOrder"];
  Stmt(db_, "UPDATE app_rules SET rule = ? WHERE id = ?").bind(1, rule.dump()).bind(2, id).step();
  transaction.commit();
  // Added after the write, for the answer only.
  rule["id"] = id;
  return rule;
}

bool State::delete_rule(int64_t account_id, const std::string& context, int64_t id) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "DELETE FROM app_rules WHERE id = ? AND account_id = ? AND context = ?")
      .bind(1, id).bind(2, account_id).bind(3, context).step();
  // Read under the same lock, before another statement can change the count. False means the id
  // does not exist for this account and context.
  return sqlite3_changes(db_) > 0;
}

// Drops ids of dictionaries that are gone: with 9 deleted, [3, 9] becomes [3]. Without an
// account_id it goes through the rules of every account.
void State::prune_rule_dictionaries(std::optional<int64_t> account_id) {
  std::lock_guard lock(mutex_);
  WriteTransaction transaction(db_);
  // ?1 stands twice but is bound once; left unbound it is NULL, which makes the first test true
  // for each row.
  Stmt s(db_, "SELECT id, account_id, rule FROM app_rules WHERE ?1 IS NULL OR account_id = ?1");
  if (account_id) s.bind(1, *account_id);
  // Changes are gathered first and written after the loop, so no row is updated while the SELECT
  // is still stepping through the table.
  std::vector<std::pair<int64_t, Json>> pruned;
  while (s.step()) {
    Json rule = Json::parse(s.text(2), nullptr, false);
    if (!rule.is_object() || !rule.contains("dictionaryIds")) continue;
    Json known = known_dictionaries(rule["dictionaryIds"], account_dictionaries(db_, s.integer(1)));
    // Rules that lose nothing are not rewritten.
    if (known == rule["dictionaryIds"]) continue;
    rule["dictionaryIds"] = std::move(known);
    pruned.emplace_back(s.integer(0), std::move(rule));
  }
  for (const auto& [id, rule] : pruned)
    Stmt(db_, "UPDATE app_rules SET rule = ? WHERE id = ?").bind(1, rule.dump()).bind(2, id).step();
  transaction.commit();
}

// Keeps one row per bundle id in a context; seeing the app again only replaces its name with the
// latest.
void State::add_detected_app(int64_t account_id, const std::string& context, const std::string& app_name,
                             const std::string& bundle_id) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO seen_apps (account_id, context, bundle_id, app_name) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(account_id, context, bundle_id) DO UPDATE SET app_name = excluded.app_name")
      .bind(1, account_id).bind(2, context).bind(3, bundle_id).bind(4, app_name).step();
}

std::vector<Json> State::detected_apps(int64_t account_id, const std::string& context) {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  Stmt s(db_, "SELECT app_name, bundle_id FROM seen_apps WHERE account_id = ? AND context = ? ORDER BY app_name, bundle_id");
  s.bind(1, account_id).bind(2, context);
  while (s.step()) out.push_back({{"appName", s.text(0)}, {"bundleId", s.text(1)}});
  return out;
}

// Adds a row per dictation and keeps no running total; used_seconds sums them when asked.
void State::add_usage(int64_t account_id, const std::string& context, double seconds, int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO usage (account_id, context, seconds, at) VALUES (?, ?, ?, ?)")
      .bind(1, account_id).bind(2, context).bind(3, seconds).bind(4, now).step();
}

double State::used_seconds(int64_t account_id, const std::string& context) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT COALESCE(SUM(seconds), 0) FROM usage WHERE account_id = ? AND context = ?");
  s.bind(1, account_id).bind(2, context);
  // The result needs no test: a SUM without GROUP BY yields one row even for an empty table, and
  // COALESCE turns its NULL into 0.
  s.step();
  return s.real(0);
}

}  // namespace devcloud
