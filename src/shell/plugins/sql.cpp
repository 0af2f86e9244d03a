// SQL access for the pages: SQLite databases by name in the data directory, parameterised
// statements only (values are always bound, never spliced into the text).
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "base/confined_dir.h"
#include "base/logging.h"
#include "shell/plugins/core.h"

namespace app_lib::shell::plugins {

namespace {

constexpr const char* kTarget = "app_lib::shell::sql";

struct Database {
  std::string file;  // its name in the data directory, for the log
  sqlite3* handle = nullptr;
  std::mutex mutex;
  ~Database() {
    if (handle) sqlite3_close_v2(handle);
  }
};

// "sqlite:vumo-history.db" -> the file name; only plain names inside the data directory.
Result<std::string> database_file(const std::string& db) {
  constexpr std::string_view prefix = "sqlite:";
  if (!db.starts_with(prefix)) return fail("Unsupported database URL: only sqlite: databases are available");
  std::string name = db.substr(prefix.size());
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == "." || name == ".." || name.find('\0') != std::string::npos)
    return fail("Invalid database name: " + name);
  return name;
}

Result<void> bind_values(sqlite3_stmt* stmt, const Json& values) {
  int count = sqlite3_bind_parameter_count(stmt);
  if (!values.is_array() && !values.is_null()) return fail("values must be an array");
  std::size_t given = values.is_array() ? values.size() : 0;
  for (int i = 1; i <= count; ++i) {
    // "$N" and "?N" name their position; anything else takes the next value in order.
    std::size_t pos = std::size_t(i - 1);
    if (const char* name = sqlite3_bind_parameter_name(stmt, i); name && (name[0] == '$' || name[0] == '?')) {
      char* end = nullptr;
      long n = std::strtol(name + 1, &end, 10);
      if (end && *end == '\0' && n > 0) pos = std::size_t(n - 1);
    }
    if (pos >= given) return fail("Missing value for statement parameter " + std::to_string(i));
    const Json& v = values[pos];
    int rc = SQLITE_OK;
    if (v.is_null()) rc = sqlite3_bind_null(stmt, i);
    else if (v.is_boolean()) rc = sqlite3_bind_int(stmt, i, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer()) rc = sqlite3_bind_int64(stmt, i, v.get<std::int64_t>());
    else if (v.is_number()) rc = sqlite3_bind_double(stmt, i, v.get<double>());
    else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text(stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    } else {
      std::string s = v.dump();
      rc = sqlite3_bind_text(stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  }
  return {};
}

Json column_value(sqlite3_stmt* stmt, int c) {
  switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, c);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, c);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                         std::size_t(sqlite3_column_bytes(stmt, c)));
    case SQLITE_BLOB: {
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, c));
      return Json(std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, c)));
    }
    default: return nullptr;
  }
}

class SqlPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "sql"; }

  bool handle(AppHandle& app, const Invocation& call, Responder respond) override {
    if (call.command != "load" && call.command != "execute" && call.command != "select" && call.command != "close")
      return false;
    // Database work leaves the main thread; statements on one database run one at a time.
    app.spawn([this, &app, call, respond] { respond(run(app, call)); });
    return true;
  }

 private:
  Result<Json> run(AppHandle& app, const Invocation& call) {
    auto db_arg = call.args.find("db");
    if (db_arg == call.args.end() || !db_arg->is_string())
      return fail("invalid args `db` for command `" + call.command + "`: expected a database URL");
    std::string db = db_arg->get<std::string>();
    if (call.command == "close") {
      std::lock_guard lock(mutex_);
      open_.erase(db);
      return true;
    }
    auto database = open(app, db);
    if (!database) return fail(database.error());
    if (call.command == "load") return db;
    auto query = call.args.find("query");
    if (query == call.args.end() || !query->is_string())
      return fail("invalid args `query` for command `" + call.command + "`: expected a string");
    return statement(**database, query->get<std::string>(), call.args.value("values", Json::array()),
                     call.command == "select");
  }

  Result<std::shared_ptr<Database>> open(AppHandle& app, const std::string& db) {
    std::lock_guard lock(mutex_);
    if (auto it = open_.find(db); it != open_.end()) return it->second;
    auto file = database_file(db);
    if (!file) return fail(file.error());
    auto dir = app.app_data_dir();
    if (!dir) return fail(dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    std::filesystem::permissions(*dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    // SQLite follows a link under the database's name (its journals it opens without following).
    if (auto root = ConfinedDir::open(*dir)) {
      if (auto st = root->status(*file); st && S_ISLNK(st->st_mode)) {
        std::string message = std::generic_category().message(ELOOP);
        logging::error(kTarget, "Failed to open database {}: {}", *file, message);
        return fail("Failed to open database " + *file + ": " + message);
      }
    }
    auto path = (*dir / *file).string();
    auto database = std::make_shared<Database>();
    database->file = *file;
    // The process runs with umask 077, so the file and its journals are created private; changing
    // the process-wide mask here would race with other threads.
    int rc = sqlite3_open_v2(path.c_str(), &database->handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = database->handle ? sqlite3_errmsg(database->handle) : sqlite3_errstr(rc);
      logging::error(kTarget, "Failed to open database {}: {}", *file, message);
      return fail("Failed to open database " + *file + ": " + message);
    }
    ::chmod(path.c_str(), 0600);
    confine(database->handle);
    sqlite3_busy_timeout(database->handle, 5000);
    open_[db] = database;
    return database;
  }

  // A page's statements reach this one file: no other database is attached (VACUUM INTO attaches
  // its target too), no extension is loaded, and the schema's internals cannot be written.
  static int authorize(void*, int action, const char*, const char* name, const char*, const char*) {
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
    if (action == SQLITE_FUNCTION && name && std::string_view(name) == "load_extension") return SQLITE_DENY;
    return SQLITE_OK;
  }

  static void confine(sqlite3* handle) {
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_set_authorizer(handle, authorize, nullptr);
  }

  static Result<Json> statement(Database& db, const std::string& sql, const Json& values, bool select) {
    std::lock_guard lock(db.mutex);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // What a page wanted written or read is lost (a full disk, a damaged file, a file that is not a
    // database): the log says so, whether the statement failed at its preparation or its step.
    const auto failed = [&db]() -> Result<Json> {
      std::string message = sqlite3_errmsg(db.handle);
      logging::warn(kTarget, "A statement on {} failed: {}", db.file, message);
      return fail("error returned from database: " + message);
    };
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), int(sql.size()), &stmt, &tail) != SQLITE_OK) return failed();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos)
      return fail("Only one statement may be run per call");
    if (!stmt) return select ? Json::array() : Json::array({0, 0});
    if (auto ok = bind_values(stmt, values); !ok) return fail(ok.error());
    Json rows = Json::array();
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return failed();
      if (!select) continue;
      Json row = Json::object();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
      rows.push_back(std::move(row));
    }
    if (select) return rows;
    return Json::array({sqlite3_changes64(db.handle), sqlite3_last_insert_rowid(db.handle)});
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Database>> open_;
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin() { return std::make_unique<SqlPlugin>(); }

}  // namespace app_lib::shell::plugins
