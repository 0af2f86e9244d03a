#pragma once
// What the main window's panels read and change on the stand-in, kept in the same SQLite file as
// the accounts (its own connection): the dictations each account made, referral records,
// organisation invitations, dictionaries with their terms, and dictation feedback.
// Every method is safe to call from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace devcloud {

using Json = nlohmann::json;

struct DictationRecord {
  int64_t account_id = 0;
  std::string context;
  std::string via;  // "relay" or "upload"
  double seconds = 0;
  int64_t chars = 0;  // characters (code points) of the recognised text; 0 for noise
  std::vector<int64_t> dictionary_ids;
  int64_t at = 0;  // unix seconds
};

struct OrganizationMember {
  std::string id;  // "acct-<account id>" for members, "inv-<invitation id>" for invitations
  std::string email;
  std::string role;
  std::string status;  // "active" or "invited"
};

struct Organization {
  std::string key;
  std::string name;
  std::string plan_label;
  std::string role;  // the caller's
};

// Refusals of a store operation, mapped to HTTP answers by the handlers.
enum class Refusal { NotFound, Conflict, Invalid };
struct StoreError {
  Refusal kind;
  std::string message;
};

constexpr int kSeatsPerOrganization = 10;
constexpr int kMaxDictionaryTerms = 200;
constexpr size_t kMaxTermLength = 40;
constexpr size_t kMaxDictionaryNameLength = 30;
constexpr size_t kMaxDictionaryDescriptionLength = 60;

class PanelStore {
 public:
  // Opens its own connection to the state file (which State created); throws on failure.
  explicit PanelStore(const std::string& path);
  ~PanelStore();
  PanelStore(const PanelStore&) = delete;
  PanelStore& operator=(const PanelStore&) = delete;

  void record_dictation(const DictationRecord& record);
  // Every account's when none is given, oldest first.
  std::vector<DictationRecord> dictations(std::optional<int64_t> account_id, std::optional<std::string> context);

  // The account's referral record, created with a fresh code on first reading.
  Json referral(int64_t account_id);
  void update_referral(int64_t account_id, const Json& fields);

  // The account's organisations with its role in each, owners first.
  std::vector<Organization> organizations(int64_t account_id);
  std::optional<Organization> organization(int64_t account_id, const std::string& key);
  std::vector<OrganizationMember> members(const std::string& org_key);
  std::optional<StoreError> invite(const std::string& org_key, const std::string& email, int64_t now,
                                   OrganizationMember& created);
  std::optional<StoreError> remove_member(const std::string& org_key, const std::string& member_id);

  // Dictionaries of one account; each answer is the dictionary's JSON record.
  std::vector<Json> dictionaries(int64_t account_id);
  std::optional<Json> dictionary(int64_t account_id, int64_t id);  // with its entries
  Json create_dictionary(int64_t account_id, const std::string& name, const std::string& description, int64_t now);
  std::optional<Json> update_dictionary(int64_t account_id, int64_t id, const std::string& name,
                                        const std::string& description);
  bool delete_dictionary(int64_t account_id, int64_t id);
  // The term is trimmed already; refused when the dictionary is full or holds the term.
  std::optional<StoreError> add_term(int64_t account_id, int64_t dictionary_id, const std::string& term, Json& created);
  bool delete_term(int64_t account_id, int64_t dictionary_id, int64_t entry_id);

  // One feedback as it arrived: its fields in order, and the audio part when there was one.
  void add_feedback(int64_t account_id, const std::string& kind, const Json& fields, const std::string& audio_filename,
                    const std::string& audio_content_type, const std::optional<std::string>& audio, int64_t now);
  std::vector<Json> feedback();  // with the audio as Base64

 private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

// Number of Unicode code points of UTF-8 text.
size_t utf8_length(const std::string& text);

}  // namespace devcloud
