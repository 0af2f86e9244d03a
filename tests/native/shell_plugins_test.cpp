/*
 * Exercises the path functions directly and the SQL plugin through its command interface, with a
 * real database file in the test app's data directory. Each SQL test makes its own plugin and
 * sends commands through call(), which turns the plugin's callback into a return value. The tests
 * cover what a page gets back, which statements and database names are refused, and what is logged
 * when the database reports an error. Warnings are caught by an observer shared by the whole
 * process, so it is taken off again once the statements have run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/logging.h"
#include "shell/plugins/core.h"
#include "test_app.h"

using namespace app_lib;
using namespace app_lib::shell::plugins;

// Works on the text alone, with no file behind it. Going up from the root stays at the root, while
// a leading ".." in a relative path is kept. An empty path means ".", and the dot that starts
// ".hidden" does not begin an extension.
TEST(PathService, PosixPathOperations) {
  struct Case {
    std::string input, normalized, dirname, basename, extname;
  } cases[] = {
      {"/a/b/../c/./d.txt", "/a/c/d.txt", "/a/c", "d.txt", ".txt"},
      {"a//b/", "a/b", "a", "b", ""},
      {"../x/.hidden", "../x/.hidden", "../x", ".hidden", ""},
      {"/", "/", "/", "", ""},
      {"", ".", ".", ".", ""},
      {"/../..", "/", "/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_normalize(c.input), c.normalized) << c.input;
    EXPECT_EQ(path_dirname(c.input), c.dirname) << c.input;
    EXPECT_EQ(path_basename(c.input), c.basename) << c.input;
    EXPECT_EQ(path_extname(c.input), c.extname) << c.input;
  }
  // The empty part is skipped and the joined path is normalized, so "x/../y" shrinks to "y".
  EXPECT_EQ(path_join({"/data", "", "x/../y", "z.db"}), "/data/y/z.db");
  EXPECT_EQ(path_basename("/a/b.wav", ".wav"), "b");
}

namespace {
// Sends one command as the window "main" and waits for its answer, which may come from another
// thread. The callback refers to the local promise, so the wait must come before the return. A
// plugin that returns true without ever calling back would block the test here.
Result<Json> call(shell::Plugin& plugin, test::TestApp& app, const std::string& command, Json args) {
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  bool handled = plugin.handle(app, shell::Invocation{command, std::move(args), "main"},
                               [&](Result<Json> r) { answer.set_value(std::move(r)); });
  if (!handled) return fail("not handled");
  return future.get();
}
}  // namespace

TEST(SqlService, RealFileWithBoundParameters) {
  test::TestApp app;
  auto sql = make_sql_plugin();
  const Json db = "sqlite:vumo-history.db";
  ASSERT_EQ(*call(*sql, app, "load", {{"db", db}}), db);
  auto file = *app.app_data_dir() / "vumo-history.db";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The history holds the user's text, so only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "CREATE TABLE t (id TEXT, text TEXT, n INTEGER)"}}));
  // "$2" before "$1": values go by the number in the name, not by order of appearance.
  auto inserted = call(*sql, app, "execute",
                       {{"db", db}, {"query", "INSERT INTO t (text, id, n) VALUES ($2, $1, $3)"},
                        {"values", {"id-1", "it's; DROP TABLE t; --", 7}}});
  ASSERT_TRUE(inserted) << inserted.error();
  // The first element of an execute answer is the number of rows changed.
  EXPECT_EQ((*inserted)[0], 1);
  auto rows = call(*sql, app, "select", {{"db", db}, {"query", "SELECT * FROM t WHERE id = ?"}, {"values", {"id-1"}}});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // The quote and the SQL inside the value come back as plain text, because values are bound and
  // never pasted into the query.
  EXPECT_EQ((*rows)[0]["text"], "it's; DROP TABLE t; --");
  EXPECT_EQ((*rows)[0]["n"], 7);

  auto two = call(*sql, app, "execute", {{"db", db}, {"query", "DELETE FROM t; DROP TABLE t"}});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "Only one statement may be run per call");
  // A placeholder without a value is an error; it is not quietly taken as NULL.
  auto missing = call(*sql, app, "select", {{"db", db}, {"query", "SELECT * FROM t WHERE id = $1"}});
  ASSERT_FALSE(missing);

  // A name must have the sqlite: scheme and a file inside the data directory: a parent path, an
  // absolute path, an empty name and another scheme are all refused.
  for (const char* name : {"sqlite:../outside.db", "sqlite:/etc/passwd", "sqlite:", "mysql:x"}) {
    auto refused = call(*sql, app, "load", {{"db", name}});
    EXPECT_FALSE(refused) << name;
  }
  EXPECT_TRUE(call(*sql, app, "close", {{"db", db}}));
}

TEST(SqlService, StatementsReachNoOtherFile) {
  test::TestApp app;
  auto sql = make_sql_plugin();
  const Json db = "sqlite:vumo-history.db";
  // No load comes first: execute opens the database by itself. This and the next statements show
  // that ordinary work, an index included, still passes under the limits tested below.
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "CREATE TABLE history (id TEXT PRIMARY KEY, text TEXT)"}}));
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "INSERT INTO history VALUES ($1, $2)"}, {"values", {"a", "x"}}}));
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "CREATE INDEX history_text ON history (text)"}}));
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "DELETE FROM history WHERE id = $1"}, {"values", {"a"}}}));
  EXPECT_EQ(*call(*sql, app, "select", {{"db", db}, {"query", "SELECT COUNT(*) AS n FROM history"}}), (Json{{{"n", 0}}}));

  // One level above the data directory, where a statement that got through would leave its file.
  const auto outside = *app.app_data_dir() / ".." / "outside.db";
  const std::string refused[] = {
      "ATTACH DATABASE '" + outside.string() + "' AS other",
      "ATTACH '" + outside.string() + "' AS other",
      "DETACH DATABASE main",
      "VACUUM INTO '" + outside.string() + "'",
      "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')",
  };
  for (const auto& statement : refused) {
    SCOPED_TRACE(statement);
    // Both commands take any SQL text, so the refusal has to hold for each of them.
    for (const char* command : {"execute", "select"}) {
      auto r = call(*sql, app, command, {{"db", db}, {"query", statement}});
      EXPECT_FALSE(r) << command;
    }
    // An error alone would not prove that nothing was written before it.
    EXPECT_FALSE(std::filesystem::exists(outside));
  }
  // The defensive mode keeps the schema's own table read-only, even when asked to make it writable.
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "PRAGMA writable_schema = ON"}}));
  EXPECT_FALSE(call(*sql, app, "execute", {{"db", db}, {"query", "UPDATE sqlite_master SET sql = 'x'"}}));
}

// A statement the database refuses to carry out (here a second row under one key; a full disk
// alike) loses what the page wanted written, so it is logged with the database's name.
TEST(SqlService, AStatementThatFailsIsLogged) {
  test::TestApp app;
  auto sql = make_sql_plugin();
  const Json db = "sqlite:vumo-history.db";
  std::vector<std::string> warnings;
  logging::set_observer([&](logging::Level level, std::string_view, std::string_view message) {
    if (level == logging::Level::Warn) warnings.emplace_back(message);
  });
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "CREATE TABLE t (id TEXT PRIMARY KEY)"}}));
  ASSERT_TRUE(call(*sql, app, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"a"}}}));
  // Statements that succeed must log no warning, or the check at the end would prove little.
  EXPECT_EQ(warnings, std::vector<std::string>{});
  auto again = call(*sql, app, "execute", {{"db", db}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {"a"}}});
  // The observer holds a reference to the local warnings, so it must be gone before they are.
  logging::set_observer(nullptr);
  // The page gets SQLite's message behind a fixed prefix, while the log names the file without its
  // "sqlite:" scheme.
  EXPECT_EQ(again, fail("error returned from database: UNIQUE constraint failed: t.id"));
  EXPECT_EQ(warnings, std::vector<std::string>{"A statement on vumo-history.db failed: UNIQUE constraint failed: t.id"});
}

// A History file that is not a database fails every statement at its preparation: the page says
// "Not saved", and the log gives the reason, as for a statement that fails later.
TEST(SqlService, AStatementThatFailsAtItsPreparationIsLogged) {
  test::TestApp app;
  auto dir = *app.app_data_dir();
  // The file is written before the plugin has run, so the directory may not exist yet.
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, so the bytes are on file before SQLite opens it.
    std::ofstream file(dir / "vumo-history.db", std::ios::binary);
    // The content must not be empty: SQLite takes an empty file for a new database, but refuses
    // one whose header is wrong.
    file << std::string(4096, 'x');
  }
  auto sql = make_sql_plugin();
  const Json db = "sqlite:vumo-history.db";
  std::vector<std::string> warnings;
  logging::set_observer([&](logging::Level level, std::string_view, std::string_view message) {
    if (level == logging::Level::Warn) warnings.emplace_back(message);
  });
  auto created = call(*sql, app, "execute", {{"db", db}, {"query", "CREATE TABLE IF NOT EXISTS t (id TEXT)"}});
  auto read = call(*sql, app, "select", {{"db", db}, {"query", "SELECT * FROM t"}});
  logging::set_observer(nullptr);
  EXPECT_EQ(created, fail("error returned from database: file is not a database"));
  EXPECT_EQ(read, fail("error returned from database: file is not a database"));
  // One warning for each statement, so a read that fails is logged just as a write is.
  EXPECT_EQ(warnings, (std::vector<std::string>{"A statement on vumo-history.db failed: file is not a database",
                                                "A statement on vumo-history.db failed: file is not a database"}));
}
