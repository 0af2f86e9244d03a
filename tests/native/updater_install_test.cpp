// Installing update packages into a program folder in a temporary directory: the new folder is
// swapped in whole, and every failure leaves the old program as it was.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/plugins/updater/installer.h"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::shell::plugins::updater;
using app_lib::VoidResult;

struct Entry {
  std::string path;
  std::string content;
  int mode = 0644;
  enum Kind { File, Dir, Link, HardLink } kind = File;
  std::string target;  // for links
};

std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, e.content.size());
        break;
      case Entry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case Entry::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string record(const std::string& version, const std::string& identifier = "com.vumo.voice") {
  return "{\"identifier\": \"" + identifier + "\", \"version\": \"" + version + "\"}";
}

std::vector<Entry> new_program(const std::string& version = "1.3.4") {
  return {{"./", "", 0755, Entry::Dir},
          {"./vumo-voice-install.json", record(version)},
          {"./vumo_voice", "#!/bin/sh\necho new\n", 0755},
          {"./lib/", "", 0755, Entry::Dir},
          {"./lib/data.txt", "new data"},
          {"./current", "", 0777, Entry::Link, "vumo_voice"}};
}

// Every file under the folder with its content (links as "-> target") and mode.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(dir).string();
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    std::string value = std::to_string(st.st_mode) + ":";
    if (it->is_symlink()) value += "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      value += s.str();
    }
    out[rel] = value;
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("vumo-install-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "app" / "lib");
    write(root / "app" / "vumo-voice-install.json", record("1.3.3"));
    write(root / "app" / "vumo_voice", "#!/bin/sh\necho old\n");
    fs::permissions(root / "app" / "vumo_voice", fs::perms(0755));
    write(root / "app" / "lib" / "data.txt", "old data");
    old_program = snapshot(root / "app");
    request.program_dir = root / "app";
    request.executable_name = "vumo_voice";
    request.identifier = "com.vumo.voice";
    request.version = "1.3.4";
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  void expect_old_program_whole(const std::string& what) {
    EXPECT_EQ(snapshot(root / "app"), old_program) << what;
    EXPECT_EQ(names_in(root), std::vector<std::string>{"app"}) << what << ": nothing left beside the folder";
  }

  fs::path root;
  std::map<std::string, std::string> old_program;
  InstallRequest request;
};

TEST_F(UpdaterInstall, ReplacesTheProgramFolderWhole) {
  auto ok = install_package(tar_gz(new_program()), request);
  ASSERT_TRUE(ok) << ok.error();
  auto now = snapshot(root / "app");
  EXPECT_EQ(now.size(), 5u);
  EXPECT_NE(now["vumo_voice"].find("echo new"), std::string::npos);
  EXPECT_NE(now["lib/data.txt"].find("new data"), std::string::npos);
  EXPECT_NE(now["current"].find("-> vumo_voice"), std::string::npos);
  EXPECT_TRUE(fs::status(root / "app" / "vumo_voice").permissions() == fs::perms(0755));
  EXPECT_EQ(names_in(root), std::vector<std::string>{"app"});
}

TEST_F(UpdaterInstall, AFailureAtAnyStepLeavesTheOldProgram) {
  struct Case {
    InstallStep step;
    int nth;  // fail on this call of the step (entries are unpacked one call each)
  } cases[] = {{InstallStep::CreateStaging, 1}, {InstallStep::UnpackEntry, 1}, {InstallStep::UnpackEntry, 4},
               {InstallStep::CheckUnpacked, 1}, {InstallStep::Swap, 1}};
  for (const auto& c : cases) {
    int calls = 0;
    request.before_step = [&](InstallStep s) -> VoidResult {
      if (s == c.step && ++calls == c.nth) return app_lib::fail("injected failure");
      return {};
    };
    auto ok = install_package(tar_gz(new_program()), request);
    std::string what = "step " + std::to_string(static_cast<int>(c.step)) + " call " + std::to_string(c.nth);
    ASSERT_FALSE(ok) << what;
    EXPECT_EQ(ok.error(), "Could not install the update: injected failure") << what;
    expect_old_program_whole(what);
  }
}

TEST_F(UpdaterInstall, AnOldFolderThatCannotBeRemovedDoesNotUndoTheInstall) {
  request.before_step = [](InstallStep s) -> VoidResult {
    return s == InstallStep::RemoveOld ? app_lib::fail("injected failure") : VoidResult{};
  };
  ASSERT_TRUE(install_package(tar_gz(new_program()), request));
  EXPECT_NE(snapshot(root / "app")["vumo_voice"].find("echo new"), std::string::npos);
  auto names = names_in(root);
  ASSERT_EQ(names.size(), 2u);
  fs::path leftover = root / (names[0] == "app" ? names[1] : names[0]);
  EXPECT_EQ(snapshot(leftover), old_program);
}

TEST_F(UpdaterInstall, RefusesPackagesThatAreNotTheOfferedProgram) {
  auto with = [](std::vector<Entry> entries, Entry extra) {
    entries.push_back(std::move(extra));
    return entries;
  };
  auto without = [](std::vector<Entry> entries, const std::string& path) {
    std::erase_if(entries, [&](const Entry& e) { return e.path == path; });
    return entries;
  };
  auto good = tar_gz(new_program());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    const char* error;
  } cases[] = {
      {"not an archive", {'n', 'o', 'p', 'e'}, "the package is not a readable archive"},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
       "the package is not a readable archive: truncated gzip input"},
      {"empty archive", tar_gz({}), "the package is empty"},
      {"path outside", tar_gz(with(new_program(), {"../evil.txt", "x"})), "the package holds a path outside its folder"},
      {"absolute path", tar_gz(with(new_program(), {"/tmp/vumo-evil.txt", "x"})), "the package holds an absolute path"},
      {"link outside", tar_gz(with(new_program(), {"escape", "", 0777, Entry::Link, "../../etc/passwd"})),
       "the package holds a link that points outside its folder"},
      {"absolute link", tar_gz(with(new_program(), {"escape", "", 0777, Entry::Link, "/etc/passwd"})),
       "the package holds a link that points outside its folder"},
      {"hard link", tar_gz(with(new_program(), {"again", "", 0644, Entry::HardLink, "vumo_voice"})),
       "the package holds an entry that is not a file, folder or link"},
      {"no install record", tar_gz(without(new_program(), "./vumo-voice-install.json")),
       "the package is not a program folder"},
      {"another application", tar_gz(with(without(new_program(), "./vumo-voice-install.json"),
                                          {"vumo-voice-install.json", record("1.3.4", "org.other")})),
       "the package is for another application"},
      {"older version than offered", tar_gz(new_program("1.3.2")), "the package holds version 1.3.2, not the offered 1.3.4"},
      {"no program file", tar_gz(without(new_program(), "./vumo_voice")), "the package holds no program file vumo_voice"},
      {"program not executable", tar_gz(with(without(new_program(), "./vumo_voice"), {"vumo_voice", "x", 0644})),
       "the package holds no program file vumo_voice"},
  };
  for (const auto& c : cases) {
    auto ok = install_package(c.package, request);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_TRUE(ok.error().starts_with(std::string("Could not install the update: ") + c.error)) << c.name << ": " << ok.error();
    expect_old_program_whole(c.name);
    EXPECT_FALSE(fs::exists("/tmp/vumo-evil.txt")) << c.name;
  }
}

TEST_F(UpdaterInstall, LeavesAFolderThatIsNotAnInstalledCopyAlone) {
  fs::remove(root / "app" / "vumo-voice-install.json");
  auto before = snapshot(root / "app");
  auto ok = install_package(tar_gz(new_program()), request);
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().find("is not an installed copy of this application"), std::string::npos) << ok.error();
  EXPECT_EQ(snapshot(root / "app"), before);
}

TEST_F(UpdaterInstall, DropsSetIdBits) {
  auto entries = new_program();
  entries[2].mode = 04755;
  ASSERT_TRUE(install_package(tar_gz(entries), request));
  EXPECT_TRUE(fs::status(root / "app" / "vumo_voice").permissions() == fs::perms(0755));
}

}  // namespace
