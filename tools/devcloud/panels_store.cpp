/*
 * Runs the SQL behind the panels on one SQLite connection that all threads share under one mutex.
 * A public method locks, prepares its statement, steps it and turns the rows into structs or JSON
 * before it unlocks. The mutex is not recursive, so a method that builds on another locking method
 * calls it before taking the lock or after releasing it. Dictionary statements carry the account
 * id in their WHERE clause, so another account's row looks the same as a missing one. Expected
 * refusals come back as StoreError values, while a failed start throws.
 */
#include "panels_store.h"

#include <sodium.h>

#include <ctime>
#include <stdexcept>

#include "base/base64.h"
#include "sqlite_stmt.h"

namespace devcloud {
namespace {

// gmtime_r splits the time in UTC, which is what makes the literal Z true; 0 gives
// "1970-01-01T00:00:00Z".
std::string iso_time(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The alphabet leaves out I, O, 0 and 1, which are easily misread, and has 32 characters, so there
// are 32^8 (about 10^12) codes. The "- 1" keeps the string's closing NUL from being drawn.
std::string random_code() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string code;
  for (int i = 0; i < 8; ++i) code += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return code;
}

// "acct-12" -> 12 for prefix "acct-"; none when the rest is not a positive number.
std::optional<int64_t> prefixed_id(const std::string& id, const std::string& prefix) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (id.rfind(prefix, 0) != 0) return std::nullopt;
  std::string digits = id.substr(prefix.size());
  // Eighteen digits stay below the int64_t maximum (about 9.2 * 10^18), so stoll cannot throw on
  // what passes here. Signs and spaces are refused too.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits);
}

// Reads columns by position, so it must change together with the column list of kDictionarySelect.
Json dictionary_record(Stmt& s) {
  return {{"id", s.integer(0)}, {"name", s.text(1)}, {"description", s.text(2)}, {"entryCount", s.integer(3)},
          {"createdAt", iso_time(s.integer(4))}};
}

// Ends before the WHERE, which each caller appends. Counting the terms in a subquery rather than a
// join keeps a dictionary without terms in the result, with a count of 0.
constexpr const char* kDictionarySelect =
    "SELECT d.id, d.name, d.description, (SELECT COUNT(*) FROM dictionary_terms t WHERE t.dictionary_id = d.id), "
    "d.created_at FROM dictionaries d";

}  // namespace

// Counts the bytes that are not continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts and A9 does
// not, giving 1.
size_t utf8_length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

PanelStore::PanelStore(const std::string& path) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure. It has to come before random_code draws its first number.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // IF NOT EXISTS keeps the rows of an earlier run, but it also leaves an existing table's columns
  // as they are: a column added here does not reach a state file that already has the table. The
  // accounts and organizations tables are only referenced, not created, here.
  db_ = open_state_file(path, R"sql(
    CREATE TABLE IF NOT EXISTS dictations (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      context TEXT NOT NULL,
      via TEXT NOT NULL,
      seconds REAL NOT NULL,
      chars INTEGER NOT NULL,
      dictionary_ids TEXT NOT NULL,
      at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS referrals (
      account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
      code TEXT NOT NULL UNIQUE,
      enabled INTEGER NOT NULL DEFAULT 1,
      referred INTEGER NOT NULL DEFAULT 0,
      qualified INTEGER NOT NULL DEFAULT 0,
      earned_twd INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS org_invitations (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      org_key TEXT NOT NULL REFERENCES organizations(key),
      email TEXT NOT NULL,
      invited_at INTEGER NOT NULL,
      UNIQUE (org_key, email));
    CREATE TABLE IF NOT EXISTS dictionaries (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      name TEXT NOT NULL,
      description TEXT NOT NULL,
      created_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS dictionary_terms (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      dictionary_id INTEGER NOT NULL REFERENCES dictionaries(id) ON DELETE CASCADE,
      term TEXT NOT NULL,
      UNIQUE (dictionary_id, term));
    CREATE TABLE IF NOT EXISTS dictation_feedback (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      account_id INTEGER NOT NULL REFERENCES accounts(id),
      kind TEXT NOT NULL,
      fields TEXT NOT NULL,
      audio_filename TEXT,
      audio_content_type TEXT,
      audio BLOB,
      at INTEGER NOT NULL);
  )sql");
}

// sqlite3_close refuses while a statement on the connection is still open, so no Stmt may outlive
// the method that made it.
PanelStore::~PanelStore() { sqlite3_close(db_); }

void PanelStore::record_dictation(const DictationRecord& r) {
  std::lock_guard lock(mutex_);
  // The ids are kept as JSON text in one column, for example "[3,7]", and dictations() parses them
  // back.
  Stmt(db_, "INSERT INTO dictations (account_id, context, via, seconds, chars, dictionary_ids, at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, r.account_id).bind(2, r.context).bind(3, r.via).bind(4, r.seconds).bind(5, r.chars)
      .bind(6, Json(r.dictionary_ids).dump()).bind(7, r.at).step();
}

std::vector<DictationRecord> PanelStore::dictations(std::optional<int64_t> account_id,
                                                    std::optional<std::string> context) {
  std::lock_guard lock(mutex_);
  // A parameter left unbound is NULL in SQLite, so a filter that was not given switches itself off
  // through its IS NULL half. The numbers ?1 and ?2 let one bind serve both uses. The id settles
  // the order of dictations made in the same second.
  Stmt s(db_, "SELECT account_id, context, via, seconds, chars, dictionary_ids, at FROM dictations "
              "WHERE (?1 IS NULL OR account_id = ?1) AND (?2 IS NULL OR context = ?2) ORDER BY at, id");
  if (account_id) s.bind(1, *account_id);
  if (context) s.bind(2, *context);
  std::vector<DictationRecord> out;
  while (s.step()) {
    DictationRecord r{s.integer(0), s.text(1), s.text(2), s.real(3), s.integer(4), {}, s.integer(6)};
    // With exceptions off, unreadable text parses to a discarded value, which is not an array; the
    // record is then still returned, with no dictionary ids.
    Json ids = Json::parse(s.text(5), nullptr, false);
    if (ids.is_array())
      for (const auto& id : ids)
        if (id.is_number_integer()) r.dictionary_ids.push_back(id.get<int64_t>());
    out.push_back(std::move(r));
  }
  return out;
}

Json PanelStore::referral(int64_t account_id) {
  std::lock_guard lock(mutex_);
  // Each pass reads first and inserts only when there is no row. An existing record returns on the
  // first pass; a new one is normally inserted on the first and read on the second, which also
  // picks up the column defaults. OR IGNORE turns a clash on the code into another pass instead of
  // an error.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Stmt s(db_, "SELECT code, enabled, referred, qualified, earned_twd FROM referrals WHERE account_id = ?");
    s.bind(1, account_id);
    if (s.step())
      return {{"enabled", s.integer(1) != 0}, {"code", s.text(0)}, {"referredCount", s.integer(2)},
              {"qualifiedCount", s.integer(3)}, {"totalEarnedTwd", s.integer(4)}};
    // A clash with another account's code (unlikely) is retried with a new one.
    Stmt(db_, "INSERT OR IGNORE INTO referrals (account_id, code) VALUES (?, ?)").bind(1, account_id).bind(2, random_code()).step();
  }
  throw std::runtime_error("could not create a referral code");
}

void PanelStore::update_referral(int64_t account_id, const Json& fields) {
  // Must run before the lock below, because referral() takes the same mutex.
  referral(account_id);  // exists afterwards
  std::lock_guard lock(mutex_);
  // Each field is applied by itself: a missing key or a value of the wrong type leaves its column
  // unchanged, without an error.
  if (fields.contains("enabled") && fields["enabled"].is_boolean())
    Stmt(db_, "UPDATE referrals SET enabled = ? WHERE account_id = ?").bind(1, int64_t(fields["enabled"].get<bool>())).bind(2, account_id).step();
  if (fields.contains("code") && fields["code"].is_string())
    Stmt(db_, "UPDATE referrals SET code = ? WHERE account_id = ?").bind(1, fields["code"].get<std::string>()).bind(2, account_id).step();
  // A column name cannot be a bound parameter, so each key has its own fixed statement.
  static const std::pair<const char*, const char*> kCounts[] = {
      {"referredCount", "UPDATE referrals SET referred = ? WHERE account_id = ?"},
      {"qualifiedCount", "UPDATE referrals SET qualified = ? WHERE account_id = ?"},
      {"totalEarnedTwd", "UPDATE referrals SET earned_twd = ? WHERE account_id = ?"}};
  for (const auto& [key, sql] : kCounts)
    if (fields.contains(key) && fields[key].is_number_integer())
      Stmt(db_, sql).bind(1, fields[key].get<int64_t>()).bind(2, account_id).step();
}

std::vector<Organization> PanelStore::organizations(int64_t account_id) {
  std::lock_guard lock(mutex_);
  // The comparison m.role != 'owner' is 0 for owners and 1 for the rest, which sorts owners first.
  Stmt s(db_, "SELECT o.key, o.name, o.plan_label, m.role FROM members m JOIN organizations o ON o.key = m.org_key "
              "WHERE m.account_id = ? ORDER BY m.role != 'owner', o.name, o.key");
  s.bind(1, account_id);
  std::vector<Organization> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

// Searches only the account's own memberships, so an organisation it does not belong to gives
// none, just like an unknown key. Takes no lock itself, since organizations() does.
std::optional<Organization> PanelStore::organization(int64_t account_id, const std::string& key) {
  for (auto& org : organizations(account_id))
    if (org.key == key) return org;
  return std::nullopt;
}

// Members come first, then open invitations, both read under one lock. The prefixes keep the two
// id ranges apart: account 3 is "acct-3" and invitation 3 is "inv-3", and remove_member relies on
// them to choose the table.
std::vector<OrganizationMember> PanelStore::members(const std::string& org_key) {
  std::lock_guard lock(mutex_);
  std::vector<OrganizationMember> out;
  Stmt m(db_, "SELECT a.id, a.email, m.role FROM members m JOIN accounts a ON a.id = m.account_id "
              "WHERE m.org_key = ? ORDER BY m.role != 'owner', a.email");
  m.bind(1, org_key);
  while (m.step()) out.push_back({"acct-" + std::to_string(m.integer(0)), m.text(1), m.text(2), "active"});
  Stmt i(db_, "SELECT id, email FROM org_invitations WHERE org_key = ? ORDER BY id");
  i.bind(1, org_key);
  while (i.step()) out.push_back({"inv-" + std::to_string(i.integer(0)), i.text(1), "member", "invited"});
  return out;
}

std::optional<StoreError> PanelStore::invite(const std::string& org_key, const std::string& email, int64_t now,
                                             OrganizationMember& created) {
  // members() locks for itself, so it is called before this method takes the mutex. Its list
  // includes invitations, which is how both kinds of duplicate are found in one loop.
  auto current = members(org_key);
  for (const auto& member : current) {
    if (member.email != email) continue;
    return StoreError{Refusal::Conflict, member.status == "invited" ? "already invited" : "already a member"};
  }
  // Open invitations hold seats as well: 7 members and 3 invitations fill the 10 seats. Duplicates
  // were checked first, so a full organisation still answers "already invited" for a known
  // address.
  if (current.size() >= kSeatsPerOrganization) return StoreError{Refusal::Conflict, "no free seats"};
  std::lock_guard lock(mutex_);
  Stmt(db_, "INSERT INTO org_invitations (org_key, email, invited_at) VALUES (?, ?, ?)")
      .bind(1, org_key).bind(2, email).bind(3, now).step();
  // The last row id belongs to the connection, so it must be read before the lock is released, or
  // another thread's insert could replace it. The caller's object is written only on success.
  created = {"inv-" + std::to_string(sqlite3_last_insert_rowid(db_)), email, "member", "invited"};
  return std::nullopt;
}

std::optional<StoreError> PanelStore::remove_member(const std::string& org_key, const std::string& member_id) {
  std::lock_guard lock(mutex_);
  if (auto account = prefixed_id(member_id, "acct-")) {
    // The role is read before deleting, to tell a missing member from the owner, who must stay.
    // Only the membership row is deleted; the account remains.
    Stmt role(db_, "SELECT role FROM members WHERE org_key = ? AND account_id = ?");
    role.bind(1, org_key).bind(2, *account);
    if (!role.step()) return StoreError{Refusal::NotFound, "not_found"};
    if (role.text(0) == "owner") return StoreError{Refusal::Invalid, "the owner cannot be removed"};
    Stmt(db_, "DELETE FROM members WHERE org_key = ? AND account_id = ?").bind(1, org_key).bind(2, *account).step();
    return std::nullopt;
  }
  if (auto invitation = prefixed_id(member_id, "inv-")) {
    Stmt(db_, "DELETE FROM org_invitations WHERE org_key = ? AND id = ?").bind(1, org_key).bind(2, *invitation).step();
    // An invitation has no role to check, so the delete runs straight away and its row count tells
    // whether it existed in this organisation.
    if (sqlite3_changes(db_) == 0) return StoreError{Refusal::NotFound, "not_found"};
    return std::nullopt;
  }
  return StoreError{Refusal::NotFound, "not_found"};
}

// Lists the records with their entryCount only; the terms themselves come from dictionary().
std::vector<Json> PanelStore::dictionaries(int64_t account_id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string(kDictionarySelect) + " WHERE d.account_id = ? ORDER BY d.id").c_str());
  s.bind(1, account_id);
  std::vector<Json> out;
  while (s.step()) out.push_back(dictionary_record(s));
  return out;
}

std::optional<Json> PanelStore::dictionary(int64_t account_id, int64_t id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string(kDictionarySelect) + " WHERE d.account_id = ? AND d.id = ?").c_str());
  s.bind(1, account_id).bind(2, id);
  // This is the ownership check for the terms too: the second query filters by dictionary id
  // alone.
  if (!s.step()) return std::nullopt;
  Json record = dictionary_record(s);
  // Set up front so that a dictionary without terms answers [] and not a missing key.
  record["entries"] = Json::array();
  Stmt t(db_, "SELECT id, term FROM dictionary_terms WHERE dictionary_id = ? ORDER BY id");
  t.bind(1, id);
  while (t.step()) record["entries"].push_back({{"id", t.integer(0)}, {"term", t.text(1)}});
  return record;
}

Json PanelStore::create_dictionary(int64_t account_id, const std::string& name, const std::string& description,
                                   int64_t now) {
  int64_t id = 0;
  {
    // The inner block ends the lock before dictionary() takes it again; the row id has to be
    // fetched inside it.
    std::lock_guard lock(mutex_);
    Stmt(db_, "INSERT INTO dictionaries (account_id, name, description, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, account_id).bind(2, name).bind(3, description).bind(4, now).step();
    id = sqlite3_last_insert_rowid(db_);
  }
  return *dictionary(account_id, id);
}

std::optional<Json> PanelStore::update_dictionary(int64_t account_id, int64_t id, const std::string& name,
                                                  const std::string& description) {
  {
    std::lock_guard lock(mutex_);
    Stmt(db_, "UPDATE dictionaries SET name = ?, description = ? WHERE id = ? AND account_id = ?")
        .bind(1, name).bind(2, description).bind(3, id).bind(4, account_id).step();
    // SQLite counts matched rows even when the new values equal the old ones, so 0 means there is
    // no such dictionary for this account, not that nothing changed.
    if (sqlite3_changes(db_) == 0) return std::nullopt;
  }
  return dictionary(account_id, id);
}

bool PanelStore::delete_dictionary(int64_t account_id, int64_t id) {
  std::lock_guard lock(mutex_);
  // The terms are left to ON DELETE CASCADE, which SQLite applies only on a connection with
  // foreign_keys switched on. Rows removed by the cascade are not part of sqlite3_changes, so the
  // result speaks of the dictionary alone.
  Stmt(db_, "DELETE FROM dictionaries WHERE id = ? AND account_id = ?").bind(1, id).bind(2, account_id).step();
  return sqlite3_changes(db_) > 0;
}

std::optional<StoreError> PanelStore::add_term(int64_t account_id, int64_t dictionary_id, const std::string& term,
                                               Json& created) {
  // One lock around the checks and the insert, so parallel requests cannot pass the limit.
  std::lock_guard lock(mutex_);
  // One query answers three questions: no row means the account has no such dictionary, column 0
  // is the number of terms, and column 1 tells whether this term is among them.
  Stmt owner(db_, "SELECT (SELECT COUNT(*) FROM dictionary_terms WHERE dictionary_id = d.id), "
                  "EXISTS (SELECT 1 FROM dictionary_terms WHERE dictionary_id = d.id AND term = ?) "
                  "FROM dictionaries d WHERE d.id = ? AND d.account_id = ?");
  owner.bind(1, term).bind(2, dictionary_id).bind(3, account_id);
  if (!owner.step()) return StoreError{Refusal::NotFound, "not_found"};
  // Tested before the limit, so repeating a term in a full dictionary reports the duplicate. With
  // 199 terms one more is accepted; with 200 it is refused.
  if (owner.integer(1) != 0) return StoreError{Refusal::Conflict, "This term is already in the dictionary."};
  if (owner.integer(0) >= kMaxDictionaryTerms) return StoreError{Refusal::Conflict, "Dictionary term limit reached."};
  Stmt(db_, "INSERT INTO dictionary_terms (dictionary_id, term) VALUES (?, ?)").bind(1, dictionary_id).bind(2, term).step();
  created = {{"id", sqlite3_last_insert_rowid(db_)}, {"term", term}};
  return std::nullopt;
}

bool PanelStore::delete_term(int64_t account_id, int64_t dictionary_id, int64_t entry_id) {
  std::lock_guard lock(mutex_);
  // For a dictionary of another account the subquery is NULL, and a comparison with NULL matches
  // no row, so nothing is deleted.
  Stmt(db_, "DELETE FROM dictionary_terms WHERE id = ? AND dictionary_id = "
            "(SELECT id FROM dictionaries WHERE id = ? AND account_id = ?)")
      .bind(1, entry_id).bind(2, dictionary_id).bind(3, account_id).step();
  return sqlite3_changes(db_) > 0;
}

void PanelStore::add_feedback(int64_t account_id, const std::string& kind, const Json& fields,
                              const std::string& audio_filename, const std::string& audio_content_type,
                              const std::optional<std::string>& audio, int64_t now) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "INSERT INTO dictation_feedback (account_id, kind, fields, audio_filename, audio_content_type, audio, at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, account_id).bind(2, kind).bind(3, fields.dump()).bind(7, now);
  // Without audio, parameters 4 to 6 stay unbound and are stored as NULL, which feedback() takes
  // as the sign that no audio came.
  if (audio) s.bind(4, audio_filename).bind(5, audio_content_type).bind_blob(6, *audio);
  s.step();
}

std::vector<Json> PanelStore::feedback() {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT f.id, a.email, f.kind, f.fields, f.audio_filename, f.audio_content_type, f.audio, f.at "
              "FROM dictation_feedback f JOIN accounts a ON a.id = f.account_id ORDER BY f.id");
  std::vector<Json> out;
  while (s.step()) {
    Json record = {{"id", s.integer(0)}, {"email", s.text(1)}, {"kind", s.text(2)},
                   {"fields", Json::parse(s.text(3), nullptr, false)}, {"receivedAt", iso_time(s.integer(7))},
                   {"audio", nullptr}};
    // "audio" stays null for feedback without a recording. Otherwise "bytes" is the size before
    // Base64 encoding.
    if (!s.is_null(6)) {
      std::string bytes = s.blob(6);
      record["audio"] = {{"filename", s.text(4)}, {"contentType", s.text(5)}, {"bytes", bytes.size()},
                         {"base64", app_lib::base64::encode(bytes)}};
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace devcloud
