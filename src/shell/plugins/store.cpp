/*
 * Serves named JSON key-value files to pages by turning each recognised call into a job for one
 * worker thread. The job finds or loads its store, runs the command on the copy in memory and, for
 * a change with auto-save on, rewrites the whole file before it responds. On the way to disk the
 * session token can move into the vault, and reading the file fetches it again. Since jobs run one
 * after another, a get queued after a set sees the new value, and the data of a store needs no
 * lock.
 */
#include "shell/plugins/store.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/confined_dir.h"
#include "base/logging.h"
#include "shell/private_file.h"

namespace app_lib::shell::plugins {
namespace {

constexpr std::string_view kTarget = "app_lib::shell::plugins::store";

// The one value whose secret part leaves the file: the sign-in session's bearer token.
constexpr std::string_view kSecretStore = "auth-store.json";
constexpr std::string_view kSecretKey = "auth-session";

std::string errno_text(int err) { return std::strerror(err); }

// ---- files ---------------------------------------------------------------------------------

bool valid_store_name(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." along with hidden names; as separators are
  // refused below, an accepted name is a single path component.
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  // The bytes are compared as unsigned so that UTF-8 names pass: 0xc3, the first byte of an
  // accented letter, would be -61 as a signed char and fall under the 0x20 test.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Written from the data directory's handle: a link planted under the store's name is replaced, never
// followed.
VoidResult write_atomically(const std::filesystem::path& dir, const std::string& name, const std::string& text) {
  // The directory has to exist before its handle can be opened, so the first save of a new profile
  // creates it here.
  if (auto made = ensure_private_dir(dir); !made)
    return fail("failed to create the store directory: " + errno_text(made.error()));
  auto root = ConfinedDir::open(dir);
  if (!root) return fail("failed to create the store directory: " + errno_text(root.error()));
  if (auto written = root->write_atomically(name, text); !written)
    return fail("failed to write the store file: " + errno_text(written.error()));
  return {};
}

// ---- the service ---------------------------------------------------------------------------

struct Store {
  // Key of this store in stores_; numbers are handed out from 1 upwards and not used again.
  int rid = 0;
  std::string name;
  std::filesystem::path dir;
  // The full data as pages see it, token included; file_view strips the token from a copy only.
  Json data = Json::object();
  // Set when the store is first opened, then used by reset and whenever the file is missing or
  // does not parse.
  Json defaults = Json::object();
  // When false, changes stay in memory until a save command, and a failed write cannot occur for
  // them.
  bool auto_save = true;
};

// Gives the string at token.value, or null for any other shape: {"token": {"value": "x"}} yields
// "x", while a session that is no object, lacks the token or has a number as value yields null.
Json session_token_value(const Json& session) {
  if (!session.is_object()) return nullptr;
  auto token = session.find("token");
  if (token == session.end() || !token->is_object()) return nullptr;
  auto value = token->find("value");
  if (value == token->end() || !value->is_string()) return nullptr;
  return *value;
}

class StorePlugin : public Plugin {
 public:
  explicit StorePlugin(std::shared_ptr<SecretVault> vault) : vault_(std::move(vault)) {
    // Started in the constructor body, when the members are already built, because the new thread
    // uses the queue, its mutex and its condition variable at once.
    worker_ = std::thread([this] { run_worker(); });
  }
  // Jobs already queued still run and respond before the join returns. They hold a reference to
  // the AppHandle given to handle, so that object must outlive this destructor.
  ~StorePlugin() override {
    {
      // The flag is set under the queue's mutex; otherwise the worker could test it, miss the
      // notification and then wait forever.
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
      queue_cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  }

  std::string_view name() const override { return "store"; }

  VoidResult init(AppHandle& app) override {
    auto dir = app.app_data_dir();
    if (!dir) return fail(dir.error());
    // The worker may be reading data_dir_ inside open, which holds the same mutex.
    std::lock_guard lock(stores_mutex_);
    data_dir_ = *dir;
    return {};
  }

  // True means that the answer will come later, on the worker thread. For an unknown command it
  // returns false without calling the responder.
  bool handle(AppHandle& app, const Invocation& call, Responder respond) override {
    // load and get_store name a file; every other command works on one store, resolved here once.
    using Untargeted = Result<Json> (StorePlugin::*)(AppHandle&, const Invocation&);
    using Targeted = Result<Json> (StorePlugin::*)(Store&, const Invocation&);
    static const std::map<std::string, Untargeted> untargeted = {
        {"load", &StorePlugin::cmd_load}, {"get_store", &StorePlugin::cmd_get_store}};
    static const std::map<std::string, Targeted> targeted = {
        {"get", &StorePlugin::cmd_get},         {"set", &StorePlugin::cmd_set},
        {"has", &StorePlugin::cmd_has},         {"delete", &StorePlugin::cmd_delete},
        {"clear", &StorePlugin::cmd_clear},     {"reset", &StorePlugin::cmd_reset},
        {"keys", &StorePlugin::cmd_keys},       {"values", &StorePlugin::cmd_values},
        {"entries", &StorePlugin::cmd_entries}, {"length", &StorePlugin::cmd_length},
        {"reload", &StorePlugin::cmd_reload},   {"save", &StorePlugin::cmd_save},
    };
    // One worker runs the calls in arrival order, off the main thread: a save syncs to disk and
    // the Secret Service is a D-Bus round trip.
    if (auto it = untargeted.find(call.command); it != untargeted.end()) {
      auto method = it->second;
      // The call is copied and the responder moved into the job, as both parameters can be gone by
      // the time it runs; app is held by reference.
      enqueue([this, &app, call, method, respond = std::move(respond)] { respond((this->*method)(app, call)); });
      return true;
    }
    auto it = targeted.find(call.command);
    if (it == targeted.end()) return false;
    auto method = it->second;
    // reload and save are left out: save alters no data, and a reload that fails has not replaced
    // any.
    const bool changes = call.command == "set" || call.command == "delete" || call.command == "clear" ||
                         call.command == "reset";
    enqueue([this, &app, call, method, changes, respond = std::move(respond)] {
      // The store is looked up when the job runs, not when it is queued, so a load sent just
      // before has already taken effect.
      auto store = target(app, call);
      if (!store) return respond(fail(store.error()));
      // A change that could not be written is undone, so the store never reports a value that the
      // next start would not find.
      std::optional<Json> before;
      // The copy of the whole data is taken only when a write can follow. If "a" goes from 1 to 2
      // and the disk is full, "a" is 1 again before the error is answered.
      if (changes && (*store)->auto_save) before = (*store)->data;
      auto answer = (this->*method)(**store, call);
      if (!answer && before) (*store)->data = std::move(*before);
      respond(std::move(answer));
    });
    return true;
  }

 private:
  void enqueue(std::function<void()> job) {
    std::lock_guard lock(queue_mutex_);
    jobs_.push_back(std::move(job));
    queue_cv_.notify_all();
  }

  void run_worker() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // The wait ends for a job or for a stop, so an empty queue here means a stop with nothing
        // left to do.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the mutex released, so handle can go on queueing calls during a slow save.
      job();
    }
  }

  // Returns the bare error so that it converts to the Result of each caller, whatever value type
  // that has.
  static std::unexpected<std::string> bad_arg(const Invocation& call, std::string_view key, std::string_view reason) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason));
  }

  // A JSON null counts as a missing key. An empty string is accepted here; for a path,
  // valid_store_name refuses it later.
  static Result<std::string> string_arg(const Invocation& call, std::string_view key) {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return bad_arg(call, key, fmt::format("missing required key {}", key));
    if (!it->is_string()) return bad_arg(call, key, "expected a string");
    return it->get<std::string>();
  }

  // Call with stores_mutex_ held. It looks the directory up only if init has not stored it, and a
  // failed lookup is tried again on the next call.
  Result<std::filesystem::path> data_dir(AppHandle& app) {
    if (data_dir_.empty()) {
      auto dir = app.app_data_dir();
      if (!dir) return fail(dir.error());
      data_dir_ = *dir;
    }
    return data_dir_;
  }

  // ---- secrets ----

  bool vault_ready() {
    // The vault is asked once and the answer kept for the life of the plugin, so the log line
    // appears once and a keyring that starts later is not noticed. Only the worker gets here, so
    // the flags need no lock.
    if (!vault_checked_) {
      vault_checked_ = true;
      vault_ok_ = vault_ && vault_->available();
      if (vault_ok_) logging::info(kTarget, "the sign-in token is kept in the secret service");
      else logging::warn(kTarget, "no keyring found: the sign-in token stays in the store file (mode 0600)");
    }
    return vault_ok_;
  }

  static bool holds_secret(const Store& store) { return store.name == kSecretStore; }
  // Store and look-up must use the same name: for the one store with a secret it is
  // "auth-store.json/auth-session".
  static std::string account_of(const Store& store) { return store.name + "/" + std::string(kSecretKey); }

  // The file's view of the data: the token moved to the vault when that worked.
  Json file_view(const Store& store) {
    // Work on a copy: pages go on reading the token from store.data after it has left the file's
    // version.
    Json out = store.data;
    if (!holds_secret(store)) return out;
    auto session = out.find(std::string(kSecretKey));
    Json token = session == out.end() ? Json(nullptr) : session_token_value(*session);
    if (token.is_null()) {
      // After the session is deleted or the store cleared there is no token to keep, so the
      // vault's entry is removed too. A failure is only logged and does not stop the file from
      // being written.
      if (vault_ready()) {
        if (auto erased = vault_->erase(account_of(store)); !erased)
          logging::warn(kTarget, "could not remove the sign-in token from the secret service: {}",
                        logging::escape(erased.error()));
      }
      return out;
    }
    if (!vault_ready()) return out;
    // The vault has to accept the token before it is taken out of the copy, so that a refusal
    // still leaves it in the file.
    if (auto stored = vault_->store(account_of(store), token.get<std::string>()); !stored) {
      // Keeping the token in the private file beats losing the session.
      logging::warn(kTarget, "could not keep the sign-in token in the secret service, keeping it in the store file: {}",
                    logging::escape(stored.error()));
      return out;
    }
    (*session)["token"].erase("value");
    // Only the value is gone: {"token": {"value": "x", "n": 5}} is written as {"token": {"n": 5}}.
    // The token object that remains is the mark restore_secret looks for.
    return out;
  }

  // The reverse of file_view, run after a file is parsed. A token object without a value means the
  // value is in the vault; one that has a value was written without the vault and is used as it
  // stands.
  void restore_secret(Store& store) {
    if (!holds_secret(store)) return;
    auto session = store.data.find(std::string(kSecretKey));
    if (session == store.data.end() || !session->is_object()) return;
    auto token = session->find("token");
    if (token == session->end() || !token->is_object() || token->contains("value")) return;
    if (!vault_ready()) return;
    auto secret = vault_->lookup(account_of(store));
    // A failed look-up does not fail the load: the other keys stay usable and the session merely
    // lacks its token value.
    if (!secret) {
      logging::warn(kTarget, "could not read the sign-in token from the secret service: {}",
                    logging::escape(secret.error()));
      return;
    }
    // The outer result carries errors; an empty inner value means the vault has no such entry, and
    // the data is left unchanged.
    if (*secret) (*token)["value"] = **secret;
  }

  // ---- store files ----

  VoidResult read_file(Store& store) {
    // Never through a link planted under the store's name.
    auto root = ConfinedDir::open(store.dir);
    // No directory yet is the normal first run, not an error; nothing is created until something
    // is written.
    if (!root && root.error() == ENOENT) {
      store.data = store.defaults;
      return {};
    }
    if (!root) return fail("failed to read the store file " + store.name + ": " + errno_text(root.error()));
    auto text = root->read_text(store.name);
    if (!text && text.error() == ENOENT) {
      store.data = store.defaults;
      return {};
    }
    // store.data has not been touched at this point, so a reload that fails keeps the values in
    // memory.
    if (!text) {
      // A folder, pipe, device or socket under the store's name is no store file.
      const int err = text.error();
      return fail("failed to read the store file " + store.name + ": " +
                  (err == EISDIR || err == EINVAL ? std::string("it is not a regular file") : errno_text(err)));
    }
    // The last argument turns parse exceptions off; bad text gives a discarded value instead.
    // Valid JSON that is no object, such as [1, 2], is treated the same way, since the commands
    // look up keys.
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      // The time in milliseconds gives each set-aside copy its own name, so a second bad file does
      // not normally replace the first.
      auto aside = store.name + ".corrupt-" +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
      (void)root->rename(store.name, aside);
      logging::warn(kTarget, "store file {} was unreadable; moved aside, starting from defaults",
                    logging::escape(store.name));
      store.data = store.defaults;
      return {};
    }
    store.data = std::move(parsed);
    restore_secret(store);
    return {};
  }

  // Rewrites the whole file, indented by two spaces. file_view runs before the write, so the vault
  // is brought up to date first.
  VoidResult write_file(Store& store) { return write_atomically(store.dir, store.name, file_view(store).dump(2)); }

  VoidResult changed(Store& store) {
    if (!store.auto_save) return {};
    return write_file(store);
  }

  // Returns the loaded store or reads it from disk. The pointer stays valid because map nodes do
  // not move when others are added and no command removes a store.
  Result<Store*> open(AppHandle& app, const Invocation& call, const std::string& name, const Json* defaults,
                      std::optional<bool> auto_save) {
    if (!valid_store_name(name)) return bad_arg(call, "path", "a store path is a plain file name");
    std::lock_guard lock(stores_mutex_);
    // A store that is already loaded comes back as it is: the defaults and auto_save of a second
    // load have no effect.
    if (auto found = by_name_.find(name); found != by_name_.end()) return &stores_.at(found->second);
    auto dir = data_dir(app);
    if (!dir) return fail(dir.error());
    Store store;
    store.rid = next_rid_++;
    store.name = name;
    store.dir = *dir;
    if (defaults && defaults->is_object()) store.defaults = *defaults;
    if (auto_save) store.auto_save = *auto_save;
    // The store is registered only after a successful read, so after a failure the next call tries
    // the file again. The failed number is skipped: if 1 fails, the retry gets 2.
    if (auto read = read_file(store); !read) return fail(read.error());
    int rid = store.rid;
    by_name_[name] = rid;
    auto [pos, _] = stores_.emplace(rid, std::move(store));
    return &pos->second;
  }

  // The store named by `rid` or, failing that, by `path` (loaded on first use).
  Result<Store*> target(AppHandle& app, const Invocation& call) {
    // When both are given, rid wins and path is not looked at; a null rid counts as not given.
    if (auto rid = call.args.find("rid"); rid != call.args.end() && !rid->is_null()) {
      if (!rid->is_number_integer()) return bad_arg(call, "rid", "expected an integer");
      std::lock_guard lock(stores_mutex_);
      auto found = stores_.find(rid->get<int>());
      if (found == stores_.end()) return fail(fmt::format("store {} is not loaded", rid->get<int>()));
      return &found->second;
    }
    auto name = string_arg(call, "path");
    if (!name) return bad_arg(call, "rid", "missing required key rid or path");
    // Opening by path alone means empty defaults and auto-save on, and a later load does not
    // change that.
    return open(app, call, *name, nullptr, std::nullopt);
  }

  // ---- commands ----

  Result<Json> cmd_load(AppHandle& app, const Invocation& call) {
    auto name = string_arg(call, "path");
    if (!name) return fail(name.error());
    const Json* defaults = nullptr;
    // The optional arguments are checked before open, so a call with a wrong type loads nothing.
    if (auto d = call.args.find("defaults"); d != call.args.end() && !d->is_null()) {
      if (!d->is_object()) return bad_arg(call, "defaults", "expected an object");
      defaults = &*d;
    }
    std::optional<bool> auto_save;
    if (auto a = call.args.find("autoSave"); a != call.args.end() && !a->is_null()) {
      if (!a->is_boolean()) return bad_arg(call, "autoSave", "expected a boolean");
      auto_save = a->get<bool>();
    }
    auto store = open(app, call, *name, defaults, auto_save);
    if (!store) return fail(store.error());
    return (*store)->rid;
  }

  Result<Json> cmd_get_store(AppHandle&, const Invocation& call) {
    auto name = string_arg(call, "path");
    if (!name) return fail(name.error());
    std::lock_guard lock(stores_mutex_);
    auto found = by_name_.find(*name);
    if (found == by_name_.end()) return Json(nullptr);
    return found->second;
  }

  Result<Json> cmd_get(Store& store, const Invocation& call) {
    auto key = string_arg(call, "key");
    if (!key) return fail(key.error());
    auto it = store.data.find(*key);
    // The exists flag tells an absent key from one whose stored value is null.
    if (it == store.data.end()) return Json{{"exists", false}, {"value", nullptr}};
    return Json{{"exists", true}, {"value", *it}};
  }

  Result<Json> cmd_set(Store& store, const Invocation& call) {
    auto key = string_arg(call, "key");
    if (!key) return fail(key.error());
    auto value = call.args.find("value");
    // A call without a value stores null, so the key exists afterwards.
    store.data[*key] = value == call.args.end() ? Json(nullptr) : *value;
    if (auto saved = changed(store); !saved) return fail(saved.error());
    return Json(nullptr);
  }

  Result<Json> cmd_has(Store& store, const Invocation& call) {
    auto key = string_arg(call, "key");
    if (!key) return fail(key.error());
    return store.data.contains(*key);
  }

  Result<Json> cmd_delete(Store& store, const Invocation& call) {
    auto key = string_arg(call, "key");
    if (!key) return fail(key.error());
    bool existed = store.data.erase(*key) > 0;
    // Deleting an absent key answers false and writes nothing.
    if (existed) {
      if (auto saved = changed(store); !saved) return fail(saved.error());
    }
    return existed;
  }

  Result<Json> cmd_clear(Store& store, const Invocation&) {
    // For the store that holds the session, the save that follows also removes the token from the
    // vault.
    store.data = Json::object();
    if (auto saved = changed(store); !saved) return fail(saved.error());
    return Json(nullptr);
  }

  Result<Json> cmd_reset(Store& store, const Invocation&) {
    store.data = store.defaults;
    if (auto saved = changed(store); !saved) return fail(saved.error());
    return Json(nullptr);
  }

  Result<Json> cmd_keys(Store& store, const Invocation&) {
    Json out = Json::array();
    // keys, values and entries walk the same object, so their positions match: {"a": 1, "b": 2}
    // gives ["a", "b"], [1, 2] and [["a", 1], ["b", 2]].
    for (auto& [k, v] : store.data.items()) out.push_back(k);
    return out;
  }

  Result<Json> cmd_values(Store& store, const Invocation&) {
    Json out = Json::array();
    for (auto& [k, v] : store.data.items()) out.push_back(v);
    return out;
  }

  Result<Json> cmd_entries(Store& store, const Invocation&) {
    Json out = Json::array();
    for (auto& [k, v] : store.data.items()) out.push_back(Json::array({k, v}));
    return out;
  }

  Result<Json> cmd_length(Store& store, const Invocation&) {
    return store.data.size();
  }

  Result<Json> cmd_reload(Store& store, const Invocation&) {
    if (auto read = read_file(store); !read) return fail(read.error());
    return Json(nullptr);
  }

  Result<Json> cmd_save(Store& store, const Invocation&) {
    // Writes whatever auto_save says. After a failure the data stays in memory, so the save can be
    // repeated.
    if (auto saved = write_file(store); !saved) return fail(saved.error());
    return Json(nullptr);
  }

  std::shared_ptr<SecretVault> vault_;
  bool vault_checked_ = false;
  bool vault_ok_ = false;

  // Stores are touched only by the worker; the mutex guards the maps for get_store and init.
  std::mutex stores_mutex_;
  std::filesystem::path data_dir_;
  std::map<int, Store> stores_;
  // Filled together with stores_, so a number found here is present there too.
  std::map<std::string, int> by_name_;
  int next_rid_ = 1;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return make_store_plugin(make_secret_service_vault()); }

// A null vault is allowed: vault_ready then reports no keyring and the token stays in the file.
std::unique_ptr<Plugin> make_store_plugin(std::shared_ptr<SecretVault> vault) {
  return std::make_unique<StorePlugin>(std::move(vault));
}

}  // namespace app_lib::shell::plugins
