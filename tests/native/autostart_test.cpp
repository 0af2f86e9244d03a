/*
 * Drives the launch-at-login switch against real files: switching it on writes a desktop entry,
 * reading the state looks at that entry, and switching it off removes it. The library finds the
 * folder through XDG_CONFIG_HOME, which the fixture points below the TestApp's root, so the tests
 * can plant or inspect the entry on disk. The variable belongs to the whole process, so it has to
 * be restored after each test. The quoting of the program path is checked on the generated text
 * alone, without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "lib/commands.h"
#include "lib/settings.h"
#include "test_app.h"

using namespace app_lib;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so the absence of a text proves something
// only once the entry is known to exist.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points XDG_CONFIG_HOME at a fresh folder for one test and puts the old value back afterwards.
class AutostartTest : public ::testing::Test {
 protected:
  // Copies the old value before setenv, which may invalidate the pointer getenv returned. The
  // config folder itself is not created, so switching on has to make the missing folders.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    config_ = app_.root_ / "config";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  // A variable that was unset is removed again, not left as an empty string.
  void TearDown() override {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  // Must be the same path the library derives from XDG_CONFIG_HOME, or the tests would look at the
  // wrong file.
  fs::path entry() const { return config_ / "autostart" / "com.vumo.voice.desktop"; }

  test::TestApp app_;
  fs::path config_;
  std::optional<std::string> saved_;
};

}  // namespace

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsThisProgramAndDisableRemovesIt) {
  EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(false));

  ASSERT_TRUE(lib::set_auto_start_enabled(app_, true));
  ASSERT_TRUE(fs::exists(entry()));
  std::string text = read_file(entry());
  // The link names the running program, which here is the test binary.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=VUMO Razuv\n"), std::string::npos);
  // A path with one of these characters is escaped in the entry and would not match as it stands;
  // the quoting test at the end covers those.
  if (exe.find_first_of("\"`$\\%") == std::string::npos) {
    EXPECT_NE(text.find("Exec=\"" + exe + "\"\n"), std::string::npos) << text;
  }
  EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(true));

  ASSERT_TRUE(lib::set_auto_start_enabled(app_, false));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(false));
}

TEST_F(AutostartTest, LeavesTheEntryAloneWhenTheStateAlreadyMatches) {
  fs::create_directories(entry().parent_path());
  {
    // The inner block closes the stream, so the text is written out before the time stamp is
    // taken.
    std::ofstream out(entry());
    out << "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n";
  }
  // The time stamp would also give away a rewrite with the same text.
  auto before = fs::last_write_time(entry());
  ASSERT_TRUE(lib::set_auto_start_enabled(app_, true));
  EXPECT_EQ(read_file(entry()), "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true\n");
  EXPECT_EQ(fs::last_write_time(entry()), before);

  // Off while already off: nothing is created.
  fs::remove(entry());
  ASSERT_TRUE(lib::set_auto_start_enabled(app_, false));
  EXPECT_FALSE(fs::exists(entry()));
}

// Hidden counts only inside the [Desktop Entry] group, with or without spaces around the equals
// sign; in another group or in a comment line it is ignored.
TEST_F(AutostartTest, HiddenEntriesCountAsOff) {
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action x]\nHidden=true\n", true},
      {"# Hidden=true\n[Desktop Entry]\nExec=x\n", true},
  };
  fs::create_directories(entry().parent_path());
  for (const auto& c : cases) {
    {
      // Opening the stream truncates the file, so each case replaces the one before.
      std::ofstream out(entry());
      out << c.text;
    }
    EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(c.enabled)) << c.text;
  }
  // Asking for on rewrites a hidden entry as our own.
  std::ofstream(entry()) << "[Desktop Entry]\nExec=x\nHidden=true\n";
  ASSERT_TRUE(lib::set_auto_start_enabled(app_, true));
  EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(true));
  EXPECT_EQ(read_file(entry()).find("Hidden"), std::string::npos);
}

// Only asks for the folder and writes nothing, because the answer lies in the real home directory.
TEST_F(AutostartTest, FallsBackToHomeWhenTheConfigFolderIsNotAbsolute) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(lib::user_autostart_dir().value(), fs::path(home) / ".config" / "autostart");
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeFailsWithTheReason) {
  // A file where the autostart folder belongs: the entry cannot be created, even by root.
  fs::create_directories(config_);
  std::ofstream(config_ / "autostart") << "not a folder";
  auto result = lib::set_auto_start_enabled(app_, true);
  ASSERT_FALSE(result);
  // Only the start is compared, since the reason after it depends on the system.
  EXPECT_TRUE(result.error().starts_with("Failed to create the launch-at-login entry: ")) << result.error();
  EXPECT_EQ(lib::get_auto_start_enabled(app_).value(), Json(false));
}

// Escaping happens twice: a quote first becomes \" within the quoted argument, then the backslash
// is doubled for the key's value, giving \\" in the file. One backslash in the path so ends up as
// four, and a percent sign is doubled because Exec uses it for field codes.
TEST(AutostartEntry, QuotesTheProgramPathForTheExecKey) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/vumo/vumo_voice", "Exec=\"/opt/vumo/vumo_voice\"\n"},
      {"/opt/my apps/vumo_voice", "Exec=\"/opt/my apps/vumo_voice\"\n"},
      {"/opt/a\"b$c`d/x", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/x\"\n"},
      {"/opt/back\\slash/x", "Exec=\"/opt/back\\\\\\\\slash/x\"\n"},
      {"/opt/100%/x", "Exec=\"/opt/100%%/x\"\n"},
  };
  for (const auto& c : cases) {
    auto text = lib::autostart_entry_text(c.path, "VUMO Razuv");
    ASSERT_TRUE(text) << c.path;
    EXPECT_NE(text->find(c.exec), std::string::npos) << *text;
  }
  // An entry is read line by line, so a path with a line break is refused.
  EXPECT_FALSE(lib::autostart_entry_text("/opt/line\nbreak", "VUMO Razuv"));
}
