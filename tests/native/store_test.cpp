// The JSON store service: commands, files on disk, and where the sign-in token is kept.
#include "shell/plugins/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <sstream>

#include "base/logging.h"
#include "named_pipe.h"
#include "test_app.h"

namespace app_lib::shell::plugins {
namespace {

using test::TestApp;

// Turns the plugin's callback into a return value. The future blocks until the callback has run,
// so the answer may come from another thread. When handle() returns false nothing is waited for,
// and the caller gets an error instead of a hang.
Result<Json> call(Plugin& plugin, TestApp& app, const std::string& command, Json args) {
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  bool known = plugin.handle(app, {command, std::move(args), "main"},
                             [&answer](Result<Json> r) { answer.set_value(std::move(r)); });
  if (!known) return fail("no such command");
  return future.get();
}

// For commands that must succeed. A failure is recorded without stopping the test, and the caller
// goes on with a null Json, so a test that needs the value has to check it itself.
Json ok(Plugin& plugin, TestApp& app, const std::string& command, Json args) {
  auto r = call(plugin, app, command, std::move(args));
  EXPECT_TRUE(r.has_value()) << command << ": " << (r ? "" : r.error());
  return r ? *r : Json();
}

// A file that can't be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps secrets in a map. Tests hold it through a shared_ptr, so the secrets outlive one plugin
// and can be found again by the next.
class FakeVault : public SecretVault {
 public:
  bool answers = true;
  // Together with `answers` this gives two different failures: a keyring that is not there, and
  // one that is there but refuses to store.
  bool fail_store = false;
  std::map<std::string, std::string> secrets;
  // Lets a test see that the plugin remembers the first answer instead of asking again on each
  // command.
  int availability_checks = 0;
  bool available() override {
    ++availability_checks;
    return answers;
  }
  VoidResult store(std::string_view account, std::string_view secret) override {
    if (fail_store) return fail("locked");
    secrets[std::string(account)] = secret;
    return {};
  }
  Result<std::optional<std::string>> lookup(std::string_view account) override {
    auto it = secrets.find(std::string(account));
    // An unknown account is a success holding an empty optional, which callers can tell apart from
    // a failed lookup.
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  VoidResult erase(std::string_view account) override {
    secrets.erase(std::string(account));
    return {};
  }
};

// The nested pairs become JSON objects. The token's value is a text that occurs nowhere else in
// the session, so searching a file or a log line for it shows whether the secret got there.
const Json kSession = {{"user", {{"id", 7}, {"email", "a@example.com"}}},
                       {"token", {{"type", "bearer"}, {"value", "tok-secret-123"}}}};

TEST(StorePlugin, KeepsValuesAcrossInstancesInPrivateFiles) {
  TestApp app;
  {
    // This plugin lives only in the inner block. The second one below, with a fresh vault, can
    // therefore get the values only from the disk.
    auto plugin = make_store_plugin(std::make_shared<FakeVault>());
    ASSERT_TRUE(plugin->init(app));
    Json rid = ok(*plugin, app, "load", {{"path", "onboarding-store.json"}});
    ASSERT_TRUE(rid.is_number_integer());
    // Loading the same path again must give the same id: the id stands for the open store, not for
    // the call.
    EXPECT_EQ(ok(*plugin, app, "load", {{"path", "onboarding-store.json"}}), rid);
    EXPECT_EQ(ok(*plugin, app, "get_store", {{"path", "onboarding-store.json"}}), rid);
    // get_store answers null for a store that is not loaded; it neither loads it nor fails.
    EXPECT_TRUE(ok(*plugin, app, "get_store", {{"path", "other.json"}}).is_null());
    ok(*plugin, app, "set", {{"rid", rid}, {"key", "done"}, {"value", true}});
    // A store can be addressed by its path as well as by its rid. Both forms must reach the same
    // data, which the reads after the restart confirm.
    ok(*plugin, app, "set", {{"path", "onboarding-store.json"}, {"key", "nested"}, {"value", {{"a", {1, 2}}}}});
  }
  auto dir = *app.app_data_dir();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: 0700 for the folder
  // and 0600 for the file, so only the owner gets in.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "onboarding-store.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // After the writes the folder may hold the store file and nothing else, so a helper file made
  // while saving must be gone by now.
  for (auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "onboarding-store.json") << "left behind: " << entry.path();

  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "onboarding-store.json"}, {"key", "done"}}),
            (Json{{"exists", true}, {"value", true}}));
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "onboarding-store.json"}, {"key", "nested"}})["value"],
            (Json{{"a", {1, 2}}}));
  // A missing key is an answer, not an error. The `exists` flag is what separates it from a key
  // whose stored value is null.
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "onboarding-store.json"}, {"key", "missing"}}),
            (Json{{"exists", false}, {"value", nullptr}}));
}

TEST(StorePlugin, TightensAnExistingDataDirectory) {
  TestApp app;
  auto dir = *app.app_data_dir();
  // create_directories applies the umask, so the chmod that follows is what makes the start mode
  // certain. With a umask of 077 the folder would begin as 0700 and the test would prove nothing.
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  // No load comes first: a set by path opens the store itself, and this write must bring the
  // folder from 0755 to 0700.
  ok(*plugin, app, "set", {{"path", "auth-store.json"}, {"key", "k"}, {"value", 1}});
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StorePlugin, CollectionCommandsAndDefaults) {
  TestApp app;
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  Json rid = ok(*plugin, app, "load", {{"path", "s.json"}, {"defaults", {{"a", 1}}}});
  Json s = {{"rid", rid}};
  // Adds the extra arguments to a copy of the rid object, so `s` stays usable alone for commands
  // that take no key.
  auto with = [&](Json extra) {
    Json args = s;
    args.update(extra);
    return args;
  };
  ok(*plugin, app, "set", with({{"key", "b"}, {"value", "two"}}));
  EXPECT_EQ(ok(*plugin, app, "keys", s), (Json{"a", "b"}));
  EXPECT_EQ(ok(*plugin, app, "values", s), (Json{1, "two"}));
  // Json::array is needed here: in plain braces, a list of pairs that each start with a string
  // would become the object {"a":1,"b":"two"} instead of a list of lists.
  EXPECT_EQ(ok(*plugin, app, "entries", s), Json::array({Json::array({"a", 1}), Json::array({"b", "two"})}));
  EXPECT_EQ(ok(*plugin, app, "length", s), 2);
  EXPECT_EQ(ok(*plugin, app, "has", with({{"key", "b"}})), true);
  EXPECT_EQ(ok(*plugin, app, "delete", with({{"key", "b"}})), true);
  // Deleting a key that is already gone succeeds and answers false.
  EXPECT_EQ(ok(*plugin, app, "delete", with({{"key", "b"}})), false);
  EXPECT_EQ(ok(*plugin, app, "has", with({{"key", "b"}})), false);
  // clear removes the default entry too, so the length is 0. reset then brings back the defaults
  // only: "a" returns with 1, while "b", which was set by hand, does not.
  ok(*plugin, app, "clear", s);
  EXPECT_EQ(ok(*plugin, app, "length", s), 0);
  ok(*plugin, app, "reset", s);
  EXPECT_EQ(ok(*plugin, app, "entries", s), Json::array({Json::array({"a", 1})}));
}

TEST(StorePlugin, WithoutAutoSaveWritesOnlyOnSaveAndReloadDropsChanges) {
  TestApp app;
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  // With autoSave off the file changes only on save. The value 1 is saved, 2 is set in memory
  // alone, and reload replaces it with the 1 from the disk.
  Json rid = ok(*plugin, app, "load", {{"path", "manual.json"}, {"autoSave", false}});
  auto file = *app.app_data_dir() / "manual.json";
  ok(*plugin, app, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  EXPECT_FALSE(std::filesystem::exists(file));
  ok(*plugin, app, "save", {{"rid", rid}});
  EXPECT_EQ(Json::parse(read_text(file)), (Json{{"k", 1}}));
  ok(*plugin, app, "set", {{"rid", rid}, {"key", "k"}, {"value", 2}});
  ok(*plugin, app, "reload", {{"rid", rid}});
  EXPECT_EQ(ok(*plugin, app, "get", {{"rid", rid}, {"key", "k"}})["value"], 1);
}

TEST(StorePlugin, RefusesBadArguments) {
  TestApp app;
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // The expected texts are compared in full, so a change of wording in the plugin has to be made
  // here as well. The refused paths cover a parent folder, an absolute path, a subfolder, a
  // leading dot, an empty name, a wrong type and a missing key.
  const std::vector<Case> cases = {
      {"load", {{"path", "../escape.json"}}, "invalid args `path` for command `load`: a store path is a plain file name"},
      {"load", {{"path", "/etc/passwd"}}, "invalid args `path` for command `load`: a store path is a plain file name"},
      {"load", {{"path", "sub/x.json"}}, "invalid args `path` for command `load`: a store path is a plain file name"},
      {"load", {{"path", ".hidden"}}, "invalid args `path` for command `load`: a store path is a plain file name"},
      {"load", {{"path", ""}}, "invalid args `path` for command `load`: a store path is a plain file name"},
      {"load", {{"path", 5}}, "invalid args `path` for command `load`: expected a string"},
      {"load", Json::object(), "invalid args `path` for command `load`: missing required key path"},
      {"get", {{"rid", 999}, {"key", "k"}}, "store 999 is not loaded"},
      {"get", {{"key", "k"}}, "invalid args `rid` for command `get`: missing required key rid or path"},
      {"set", {{"path", "a.json"}}, "invalid args `key` for command `set`: missing required key key"},
  };
  for (const auto& c : cases) {
    auto r = call(*plugin, app, c.command, c.args);
    ASSERT_FALSE(r.has_value()) << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.args.dump();
  }
  // An unknown command is reported by the return value of handle(), not through the callback,
  // which is why the callback here can be empty.
  EXPECT_FALSE(plugin->handle(app, {"close", Json::object(), "main"}, [](Result<Json>) {}));
  // The data folder is root_/data, so "../escape.json" would have landed in root_ itself.
  EXPECT_FALSE(std::filesystem::exists(app.root_ / "escape.json"));
}

TEST(StorePlugin, UnreadableFileIsMovedAsideAndDefaultsUsed) {
  TestApp app;
  auto dir = *app.app_data_dir();
  std::filesystem::create_directories(dir);
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the plugin looks at it.
  std::ofstream(dir / "broken.json") << "{not json";
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  Json rid = ok(*plugin, app, "load", {{"path", "broken.json"}, {"defaults", {{"d", true}}}});
  EXPECT_EQ(ok(*plugin, app, "entries", {{"rid", rid}}), Json::array({Json::array({"d", true})}));
  // Only the start of the new name is fixed. The old content must be in that file unchanged, so
  // the user's data can still be recovered by hand.
  bool kept = false;
  for (auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("broken.json.corrupt-")) kept = read_text(entry.path()) == "{not json";
  EXPECT_TRUE(kept);
}

TEST(StorePlugin, SessionTokenGoesToTheVaultAndComesBack) {
  TestApp app;
  auto vault = std::make_shared<FakeVault>();
  auto file = *app.app_data_dir() / "auth-store.json";
  {
    // The inner block ends this plugin, so the second instance has to join the session again from
    // the file and the shared vault.
    auto plugin = make_store_plugin(vault);
    ASSERT_TRUE(plugin->init(app));
    ok(*plugin, app, "set", {{"path", "auth-store.json"}, {"key", "auth-session"}, {"value", kSession}});
    // Another store's values are not touched.
    ok(*plugin, app, "set", {{"path", "other.json"}, {"key", "auth-session"}, {"value", kSession}});
  }
  std::string on_disk = read_text(file);
  EXPECT_EQ(on_disk.find("tok-secret-123"), std::string::npos) << on_disk;
  // Only `value` is taken out of the token. The rest of the session stays in the file, which is
  // why the type is still there.
  EXPECT_EQ(Json::parse(on_disk)["auth-session"]["token"], (Json{{"type", "bearer"}}));
  // The account name is the store's file name and the key joined by a slash, which keeps equal
  // keys in different stores apart.
  EXPECT_EQ(vault->secrets.at("auth-store.json/auth-session"), "tok-secret-123");
  EXPECT_NE(read_text(*app.app_data_dir() / "other.json").find("tok-secret-123"), std::string::npos);

  auto plugin = make_store_plugin(vault);
  ASSERT_TRUE(plugin->init(app));
  // The reader gets the complete session back and can't tell that the token was kept elsewhere.
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "auth-store.json"}, {"key", "auth-session"}})["value"], kSession);
  EXPECT_EQ(ok(*plugin, app, "delete", {{"path", "auth-store.json"}, {"key", "auth-session"}}), true);
  // Deleting the key must erase the secret as well, or the token would stay in the keyring after
  // sign-out.
  EXPECT_TRUE(vault->secrets.empty());
  EXPECT_EQ(vault->availability_checks, 2);  // once per service instance, not per call
}

TEST(StorePlugin, WithoutKeyringTheTokenStaysInThePrivateFileAndTheLogSaysSoOnce) {
  struct Case {
    const char* name;
    bool answers;
    bool fail_store;
  };
  for (const Case& c : {Case{"no keyring", false, false}, Case{"keyring refuses", true, true}}) {
    TestApp app;
    auto vault = std::make_shared<FakeVault>();
    vault->answers = c.answers;
    vault->fail_store = c.fail_store;
    int no_keyring_lines = 0;
    std::vector<std::string> lines;
    // The observer refers to locals of this pass, so it is taken off again below before they go
    // out of scope.
    logging::set_observer([&](logging::Level, std::string_view, std::string_view message) {
      lines.emplace_back(message);
      if (message.find("no keyring found") != std::string_view::npos) ++no_keyring_lines;
    });
    auto plugin = make_store_plugin(vault);
    ASSERT_TRUE(plugin->init(app));
    // Two writes, so that a notice logged on every write would be counted twice and fail the
    // check.
    for (int i = 0; i < 2; ++i)
      ok(*plugin, app, "set", {{"path", "auth-store.json"}, {"key", "auth-session"}, {"value", kSession}});
    logging::set_observer(nullptr);
    auto file = *app.app_data_dir() / "auth-store.json";
    EXPECT_EQ(Json::parse(read_text(file))["auth-session"], kSession) << c.name;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The notice is for a missing keyring only: one line when the vault does not answer, none when
    // it answers but refuses the secret.
    EXPECT_EQ(no_keyring_lines, c.answers ? 0 : 1) << c.name;
    for (auto& line : lines) EXPECT_EQ(line.find("tok-secret-123"), std::string::npos) << line;
  }
}

// ---- the real Secret Service, each case in a child process with its own session bus ----

// Runs in the child: the real plugin over libsecret against whatever bus the environment names.
TEST(StoreSecretService, ChildSide) {
  const char* expect = std::getenv("VUMO_STORE_KEYRING_CHILD");
  // In a normal run the variable is not set and the test skips itself; run_child sets it to the
  // mode that the parent wants checked.
  if (!expect) GTEST_SKIP() << "runs only inside StoreSecretService.* parents";
  bool keyring = std::string(expect) == "keyring";
  EXPECT_EQ(make_secret_service_vault()->available(), keyring);
  TestApp app;
  {
    auto plugin = make_store_plugin();
    ASSERT_TRUE(plugin->init(app));
    ok(*plugin, app, "set", {{"path", "auth-store.json"}, {"key", "auth-session"}, {"value", kSession}});
  }
  std::string on_disk = read_text(*app.app_data_dir() / "auth-store.json");
  // Compares two truths: the token must be absent from the file with a keyring and present without
  // one.
  EXPECT_EQ(on_disk.find("tok-secret-123") == std::string::npos, keyring) << on_disk;
  auto plugin = make_store_plugin();
  ASSERT_TRUE(plugin->init(app));
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "auth-store.json"}, {"key", "auth-session"}})["value"], kSession);
  ok(*plugin, app, "delete", {{"path", "auth-store.json"}, {"key", "auth-session"}});
  if (keyring) {
    // The star unwraps the Result and leaves the optional, which must be empty: delete has to
    // reach the real keyring too.
    EXPECT_FALSE(*make_secret_service_vault()->lookup("auth-store.json/auth-session"));
  }
}

// Runs ChildSide in a fresh process; `wrap` is a shell command with {script} where the child goes.
int run_child(const std::string& mode, const std::string& wrap) {
  // The process id and the mode keep parallel runs and the two parent tests out of each other's
  // folders.
  auto home = std::filesystem::temp_directory_path() / ("vumo-keyring-" + std::to_string(::getpid()) + "-" + mode);
  std::filesystem::create_directories(home / "run");
  // The XDG rules ask for a runtime folder that only its owner can enter.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  // The link is resolved here because inside the shell /proc/self would name the shell, not this
  // test program.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto script = home / "child.sh";
  // exec replaces the shell, so the exit status is that of the test program. Its output goes to a
  // file that is read back below.
  std::ofstream(script) << "exec '" << self << "' --gtest_filter=StoreSecretService.ChildSide >'"
                        << (home / "out.txt").string() << "' 2>&1\n";
  std::string command = wrap;
  // 8 is the length of "{script}". The marker must be in `wrap`: without it find() gives npos and
  // replace() throws.
  command.replace(command.find("{script}"), 8, "'" + script.string() + "'");
  // Everything is passed through env, so `wrap` may itself begin with NAME=value settings, as the
  // case without a bus does. HOME and the XDG folders point into the temporary folder and keep the
  // user's own data out of the test.
  command = "env -u DISPLAY HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' XDG_RUNTIME_DIR='" +
            home.string() + "/run' VUMO_STORE_KEYRING_CHILD=" + mode + " " + command;
  int status = std::system(command.c_str());
  std::string out = read_text(home / "out.txt");
  // Exit status 0 is not enough, because a skipped test or a filter that matches nothing also ends
  // with 0. The output must say that one test passed; otherwise 0 is turned into -1.
  if (status != 0 || out.find("[  PASSED  ] 1 test") == std::string::npos) {
    std::cerr << out;
    if (status == 0) status = -1;
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}

TEST(StoreSecretService, UnlockedKeyringHoldsTheToken) {
  // The shell command below hands the script's path to `sh -c` as $0, so the child starts inside
  // the new bus session and only after the call that unlocks the keyring.
  if (std::system("command -v gnome-keyring-daemon >/dev/null && command -v dbus-run-session >/dev/null") != 0)
    GTEST_SKIP() << "gnome-keyring-daemon or dbus-run-session missing";
  // An unlocked login keyring, as a desktop session has after log-in.
  EXPECT_EQ(run_child("keyring",
                      "dbus-run-session -- sh -c 'printf vumo | gnome-keyring-daemon --unlock --components=secrets "
                      ">/dev/null 2>&1; sh \"$0\"' {script}"),
            0);
}

TEST(StoreSecretService, NoSessionBusKeepsTheTokenInTheFile) {
  // The address names a socket that does not exist, so connecting to the bus fails and the token
  // has to stay in the file.
  EXPECT_EQ(run_child("none", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus sh {script}"), 0);
}

// A write that fails (here: the file's place is taken by a folder) leaves the store as the disk has it.
TEST(StorePlugin, FailedWriteKeepsWhatTheDiskHolds) {
  TestApp app;
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  const Json s = {{"path", "s.json"}};
  auto with = [&](Json extra) {
    Json args = s;
    args.update(extra);
    return args;
  };
  ok(*plugin, app, "set", with({{"key", "kept"}, {"value", 1}}));
  auto file = *app.app_data_dir() / "s.json";
  std::filesystem::remove(file);
  // Makes s.json itself a folder with something in it, which can be neither opened for writing nor
  // replaced by renaming a file over it.
  std::filesystem::create_directories(file / "blocker");
  // One change overwrites a key and the other adds one, since undoing them differs: the old value
  // must return, or the key must vanish.
  const Json changes[] = {with({{"key", "kept"}, {"value", 2}}), with({{"key", "new"}, {"value", 3}})};
  for (const auto& args : changes) EXPECT_FALSE(call(*plugin, app, "set", args));
  EXPECT_FALSE(call(*plugin, app, "delete", with({{"key", "kept"}})));
  EXPECT_FALSE(call(*plugin, app, "clear", s));
  EXPECT_FALSE(call(*plugin, app, "reset", s));
  // The folder can't supply this answer, so it comes from memory, where each of the five failed
  // changes must have been undone.
  EXPECT_EQ(ok(*plugin, app, "entries", s), Json::array({Json::array({"kept", 1})}));
}

// A named pipe under a store's name (or anything else that is no file) is refused at once, and
// the one worker goes on serving the other files.
TEST(StorePlugin, RefusesWhatIsNotAFileAndServesTheOthers) {
  TestApp app;
  auto dir = *app.app_data_dir();
  std::filesystem::create_directories(dir);
  test::NamedPipe pipe(dir / "settings-store.json");
  std::filesystem::create_directories(dir / "folder.json");
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  for (const char* name : {"settings-store.json", "folder.json"}) {
    SCOPED_TRACE(name);
    const Json args = {{"path", name}, {"key", "k"}};
    // Opening a named pipe for reading normally blocks until a writer comes. That would hold up
    // the worker, and this call with it.
    auto got = pipe.without_waiting([&] { return call(*plugin, app, "get", args); });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), std::string("failed to read the store file ") + name + ": it is not a regular file");
  }
  ok(*plugin, app, "set", {{"path", "onboarding-store.json"}, {"key", "completed"}, {"value", true}});
  EXPECT_EQ(ok(*plugin, app, "get", {{"path", "onboarding-store.json"}, {"key", "completed"}}),
            (Json{{"exists", true}, {"value", true}}));
  // The pipe is still in place: it was refused, not moved aside like a file with broken JSON.
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "settings-store.json"));
}

TEST(StorePlugin, RefusesAStoreNameLinkedOutside) {
  TestApp app;
  auto dir = *app.app_data_dir();
  std::filesystem::create_directories(dir);
  // The parent of the data folder is the app's temporary root, so the target lies outside the
  // stores but is still removed with the app.
  auto outside = dir.parent_path() / "outside.json";
  { std::ofstream(outside) << R"({"k":"theirs"})"; }
  std::filesystem::create_symlink(outside, dir / "linked.json");
  auto plugin = make_store_plugin(std::make_shared<FakeVault>());
  ASSERT_TRUE(plugin->init(app));
  auto loaded = call(*plugin, app, "load", {{"path", "linked.json"}});
  ASSERT_FALSE(loaded);
  // This is the system's text for ELOOP, the error open() gives when it is told not to follow
  // links and meets one.
  EXPECT_EQ(loaded.error(), "failed to read the store file linked.json: Too many levels of symbolic links");
  EXPECT_EQ(read_text(outside), R"({"k":"theirs"})");
}

}  // namespace
}  // namespace app_lib::shell::plugins
