#pragma once
// The stand-in's state in one SQLite file: accounts, sign-in codes, hashed tokens, organisations
// and members, usage, dictionaries and rules. Every method is safe to call from any thread.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace devcloud {

using Json = nlohmann::json;

struct Account {
  int64_t id = 0;
  std::string email;
  bool allow_usage_logging = true;
  bool deactivated = false;
  std::string stt_mode = "realtime";  // "realtime" streams over the relay; anything else uploads
  Json to_user() const;
};

struct OrganizationContext {
  std::string key;
  std::string name;
  std::string mode;  // "team" or "personal"
  std::string role;
  std::string plan_label;
  bool is_default = false;
};

enum class OtpCheck { Ok, Wrong, Expired, TooManyAttempts, NoCode };

// Why a rule was not stored: no such rule of the account in that context, or a dictionary id that
// names none of the account's dictionaries.
enum class RuleRefusal { NotFound, ForeignDictionary };

class State {
 public:
  // Opens (creating when missing) the state file; throws std::runtime_error on failure.
  explicit State(const std::string& path);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A demo account with a team organisation, so a new user can try everything.
  void seed_demo();

  // A fresh 6-digit code for the address, replacing any earlier one; valid for `ttl_seconds`.
  std::string issue_otp(const std::string& email, int64_t now, int64_t ttl_seconds);
  OtpCheck check_otp(const std::string& email, const std::string& code, int64_t now, int max_attempts);
  // The code last issued for the address while still valid (test-only reading).
  std::optional<std::string> pending_otp(const std::string& email, int64_t now);

  // The account for the address, created on first sign-in.
  Account account_for_email(const std::string& email, int64_t now);
  std::optional<Account> account(int64_t id);
  std::optional<Account> account_by_email(const std::string& email);
  void set_allow_usage_logging(int64_t id, bool value);
  void set_deactivated(int64_t id, bool value);
  void set_stt_mode(int64_t id, const std::string& mode);

  // A new random bearer token; only its hash is kept.
  std::string issue_token(int64_t account_id, int64_t now);
  // The account of a token that is known and not revoked.
  std::optional<int64_t> token_account(const std::string& token);
  void revoke_token(const std::string& token);

  std::vector<OrganizationContext> contexts(int64_t account_id);
  // Whether the key names a context of the account ("personal" always does).
  bool has_context(int64_t account_id, const std::string& key);
  std::string add_organization(const std::string& key, const std::string& name, const std::string& plan_label);
  void add_member(const std::string& org_key, int64_t account_id, const std::string& role, bool is_default);

  // Per-application rules of an account in a context, kept as their JSON records. A rule names only
  // dictionaries of its own account (the panels' table in the same file): a write naming another
  // is refused.
  std::vector<Json> rules(int64_t account_id, const std::string& context);
  std::expected<Json, RuleRefusal> create_rule(int64_t account_id, const std::string& context, Json rule);
  std::expected<Json, RuleRefusal> update_rule(int64_t account_id, const std::string& context, int64_t id, Json rule);
  bool delete_rule(int64_t account_id, const std::string& context, int64_t id);
  // Drops from the account's rules in every context (every account's when none is given) the ids
  // of dictionaries the account no longer has. Run after a dictionary is deleted: a rule write
  // before the deletion is pruned here, one after it is refused.
  void prune_rule_dictionaries(std::optional<int64_t> account_id);

  // Applications seen in this account's dictations in a context, offered as rule triggers.
  void add_detected_app(int64_t account_id, const std::string& context, const std::string& app_name,
                        const std::string& bundle_id);
  std::vector<Json> detected_apps(int64_t account_id, const std::string& context);

  void add_usage(int64_t account_id, const std::string& context, double seconds, int64_t now);
  double used_seconds(int64_t account_id, const std::string& context);

 private:
  void exec(const char* sql);
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

std::string hash_secret(const std::string& secret);

}  // namespace devcloud
