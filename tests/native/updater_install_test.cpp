// Installing update packages into a program folder in a temporary directory: the new folder is
// swapped in whole, and every failure leaves the old program as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "shell/plugins/updater/installer.h"
#include "update_package.h"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::shell::plugins::updater;
using app_lib::VoidResult;

using app_lib::test::elf_program;
using app_lib::test::Entry;
using app_lib::test::new_program;
using app_lib::test::tar_gz;

std::string record(const std::string& version, const std::string& identifier = "com.vumo.voice",
                   const std::string& target = "linux", const std::string& arch = "x86_64") {
  return app_lib::test::install_record(version, identifier, target, arch);
}

// A record as older versions wrote it: no target, no architecture.
std::string old_record(const std::string& version) { return record(version, "com.vumo.voice", "", ""); }

// Every file under the folder with its content (links as "-> target") and mode.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are relative to the folder, so the same program gives the same snapshot wherever it lies;
  // a leftover folder can be compared with `old_program` that way.
  std::map<std::string, std::string> out;
  // The iterator does not go into folders reached through links, so a link is recorded as a link
  // and not as what it points to.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(dir).string();
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    // `st_mode` holds the file type as well as the permissions, so a lost execute bit or a file
    // turned into a link changes the value. A plain 0644 file holding "x" gives "33188:x", which
    // is octal 100644 in decimal; a folder gives its mode alone.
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

// Names starting with a dot are listed too, which matters because the installer's own folders
// beside the program have such names.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test a root folder with one installed program in `app`, at version 1.3.3, and a
// request that installs 1.3.4 over it. The installer works beside `app`, that is in the root, so
// listing the root shows whatever it left behind.
class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("vumo-install-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a run that was killed may have left a folder of this name.
    fs::remove_all(root);
    fs::create_directories(root / "app" / "lib");
    // The installed copy has a record without a platform, so each ordinary install here also shows
    // that such a copy can still be updated.
    write(root / "app" / "vumo-voice-install.json", old_record("1.3.3"));
    write(root / "app" / "vumo_voice", "#!/bin/sh\necho old\n");
    fs::permissions(root / "app" / "vumo_voice", fs::perms(0755));
    write(root / "app" / "lib" / "data.txt", "old data");
    // Taken once the files and modes are final; the later comparisons with the old program rest on
    // it.
    old_program = snapshot(root / "app");
    request.program_dir = root / "app";
    request.executable_name = "vumo_voice";
    request.identifier = "com.vumo.voice";
    request.version = "1.3.4";
    request.target = "linux";
    request.arch = "x86_64";
    // The running test program shows which processor is wanted. `elf_program` copies its header
    // from the same file, so the default package matches on whatever machine the tests run.
    request.reference_program = "/proc/self/exe";
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // Checks both halves of a clean failure: contents and modes in the folder are unchanged, and no
  // staging folder stays beside it. It fits only tests whose root holds nothing but `app`.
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
  // The record, the program, lib, lib/data.txt and the link; "./" is the folder itself and is not
  // counted.
  EXPECT_EQ(now.size(), 5u);
  EXPECT_NE(now["vumo_voice"].find("echo new"), std::string::npos);
  EXPECT_NE(now["lib/data.txt"].find("new data"), std::string::npos);
  EXPECT_NE(now["current"].find("-> vumo_voice"), std::string::npos);
  EXPECT_TRUE(fs::status(root / "app" / "vumo_voice").permissions() == fs::perms(0755));
  // The old folder, swapped out, has been removed as well.
  EXPECT_EQ(names_in(root), std::vector<std::string>{"app"});
}

TEST_F(UpdaterInstall, AFailureAtAnyStepLeavesTheOldProgram) {
  // The fourth unpacking call comes after three entries are already in the staging folder, so a
  // half-filled one has to be cleaned up too.
  struct Case {
    InstallStep step;
    int nth;  // fail on this call of the step (entries are unpacked one call each)
  } cases[] = {{InstallStep::CreateStaging, 1}, {InstallStep::UnpackEntry, 1}, {InstallStep::UnpackEntry, 4},
               {InstallStep::CheckUnpacked, 1}, {InstallStep::Sync, 1}, {InstallStep::Swap, 1}};
  for (const auto& c : cases) {
    int calls = 0;
    request.before_step = [&](InstallStep s) -> VoidResult {
      // The count goes up only when the step matches, so `nth` counts calls of that step and not
      // of the others.
      if (s == c.step && ++calls == c.nth) return app_lib::fail("injected failure");
      return {};
    };
    auto ok = install_package(tar_gz(new_program()), request);
    std::string what = "step " + std::to_string(static_cast<int>(c.step)) + " call " + std::to_string(c.nth);
    ASSERT_FALSE(ok) << what;
    EXPECT_EQ(ok.error(), "Could not install the update: injected failure") << what;
    // The cases share one program folder without resetting it, which works only because each
    // failure has to leave it as it was.
    expect_old_program_whole(what);
  }
}

TEST_F(UpdaterInstall, AnOldFolderThatCannotBeRemovedDoesNotUndoTheInstall) {
  // The old folder is removed after the swap, when the new program is already in place, so a
  // failure there must still count as a successful install.
  request.before_step = [](InstallStep s) -> VoidResult {
    return s == InstallStep::RemoveOld ? app_lib::fail("injected failure") : VoidResult{};
  };
  ASSERT_TRUE(install_package(tar_gz(new_program()), request));
  EXPECT_NE(snapshot(root / "app")["vumo_voice"].find("echo new"), std::string::npos);
  auto names = names_in(root);
  ASSERT_EQ(names.size(), 2u);
  // The leftover's name is not fixed here, so whichever of the two names is not `app` is taken. It
  // must still hold the whole old program.
  fs::path leftover = root / (names[0] == "app" ? names[1] : names[0]);
  EXPECT_EQ(snapshot(leftover), old_program);
}

TEST_F(UpdaterInstall, RefusesPackagesThatAreNotTheOfferedProgram) {
  // Both helpers take the list by value, so each case starts from a fresh one. `without` compares
  // the path exactly and so needs the "./" form that `new_program` uses.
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
       "the package holds a link that may point outside its folder: escape -> ../../etc/passwd"},
      {"absolute link", tar_gz(with(new_program(), {"escape", "", 0777, Entry::Link, "/etc/passwd"})),
       "the package holds a link that may point outside its folder: escape -> /etc/passwd"},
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
    // Only the beginning is compared, because more detail may follow the fixed part of a message.
    EXPECT_TRUE(ok.error().starts_with(std::string("Could not install the update: ") + c.error)) << c.name << ": " << ok.error();
    expect_old_program_whole(c.name);
    // An entry unpacked to an absolute path would land outside the root, where the check above
    // does not look; "../evil.txt" would show up there as an extra name.
    EXPECT_FALSE(fs::exists("/tmp/vumo-evil.txt")) << c.name;
  }
}

TEST_F(UpdaterInstall, LeavesAFolderThatIsNotAnInstalledCopyAlone) {
  fs::remove(root / "app" / "vumo-voice-install.json");
  // A fresh snapshot, since removing the record already makes the folder differ from
  // `old_program`.
  auto before = snapshot(root / "app");
  auto ok = install_package(tar_gz(new_program()), request);
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().find("is not an installed copy of this application"), std::string::npos) << ok.error();
  EXPECT_EQ(snapshot(root / "app"), before);
}

TEST_F(UpdaterInstall, ModesLoseSetIdBitsAndWriteBitsOfGroupAndOthers) {
  // A folder also stays open to its owner (a user who is not root could not enter it otherwise).
  struct Case {
    // A file keeps `in & 0755`, and a folder gets 0700 added to that. So 0666 becomes 0644 for a
    // file and 0744 for a folder, and 02775 becomes 0755 for both.
    int in, out, folder_out;
  } cases[] = {{0777, 0755, 0755}, {0666, 0644, 0744}, {04755, 0755, 0755}, {02775, 0755, 0755},
               {01777, 0755, 0755}, {0700, 0700, 0700}, {0640, 0640, 0740}};
  for (const auto& c : cases) {
    auto entries = new_program();
    // One mode is tried on a folder, a file inside it and a file at the top; the program file
    // keeps its own 0755, so the package stays installable.
    entries[3].mode = c.in;  // lib/
    entries[4].mode = c.in;  // lib/data.txt
    entries.push_back({"./tool", "#!/bin/sh\n", c.in});
    auto ok = install_package(tar_gz(entries), request);
    ASSERT_TRUE(ok) << std::oct << c.in << ": " << ok.error();
    for (const char* path : {"lib", "lib/data.txt", "tool"}) {
      struct stat st;
      ASSERT_EQ(::lstat((root / "app" / path).c_str(), &st), 0) << path;
      const int out = std::string_view(path) == "lib" ? c.folder_out : c.out;
      // The mask includes the set-id and sticky bits, so a bit that was wrongly kept would be
      // seen.
      EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(out)) << path << " from " << std::oct << c.in;
    }
    // The install left version 1.3.4 in the record; without this the next case would be refused as
    // not newer.
    write(root / "app" / "vumo-voice-install.json", old_record("1.3.3"));
  }
}

// Links whose targets step up, even ones that stay inside on their own, could chain out of the
// folder with links unpacked later; every such link is refused, and nothing is read through it.
TEST_F(UpdaterInstall, LinksThatCouldLeadOutsideAreRefused) {
  // A real file beside the program's folder, so that a link leading out would have something to
  // reach.
  fs::create_directories(root / "outside");
  write(root / "outside" / "victim.txt", "secret");
  auto with = [](std::vector<Entry> extra) {
    auto entries = new_program();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  auto link = [](const char* path, const char* target) { return Entry{path, "", 0777, Entry::Link, target}; };
  // In the chain, "s/b/.." read as text is just "s", inside the folder. But s/b is a link to the
  // package's top folder, so on disk the step up from it leads to the folder above. Judging each
  // target by its resolved text would let this through.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    // In both chain cases the error names the first link in archive order whose target steps up,
    // so the refusal does not depend on the links that come later.
    const char* error;
  } cases[] = {
      {"a chain of links each inside on paper",
       with({{"s/", "", 0755, Entry::Dir}, link("s/b", ".."), link("up", "s/b/.."), link("up2", "up/.."),
             link("victim", "up2/outside/victim.txt")}),
       "the package holds a link that may point outside its folder: s/b -> .."},
      {"the same chain in another order",
       with({link("up2", "up/.."), {"s/", "", 0755, Entry::Dir}, link("up", "s/b/.."), link("s/b", "..")}),
       "the package holds a link that may point outside its folder: up2 -> up/.."},
      {"a step up that stays inside", with({link("lib/main", "../vumo_voice")}),
       "the package holds a link that may point outside its folder: lib/main -> ../vumo_voice"},
      {"a step up after a step down", with({link("x", "lib/../../outside")}),
       "the package holds a link that may point outside its folder: x -> lib/../../outside"},
      {"an empty target", with({link("x", "")}), "the package holds a link that may point outside its folder: x -> "},
      {"a file written through a link", with({link("d", "lib"), {"d/evil.txt", "x"}}),
       "could not unpack the package"},
  };
  // The last case passes the link check, because "lib" only leads down. It is the file to be
  // written through that link that must make the unpacking fail.
  for (const auto& c : cases) {
    auto ok = install_package(tar_gz(c.entries), request);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_TRUE(ok.error().starts_with(std::string("Could not install the update: ") + c.error))
        << c.name << ": " << ok.error();
    EXPECT_EQ(snapshot(root / "app"), old_program) << c.name;
    // `outside` belongs to this test, so the usual check for `app` alone does not fit.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"app", "outside"})) << c.name;
    EXPECT_FALSE(fs::exists(root / "app" / "victim")) << c.name;
  }
  // Links that only lead down are unpacked as they are.
  auto ok = install_package(tar_gz(with({link("lib/cur", "data.txt"), link("deep", "lib/cur"), link("here", "./lib")})),
                            request);
  ASSERT_TRUE(ok) << ok.error();
  auto now = snapshot(root / "app");
  EXPECT_NE(now["lib/cur"].find("-> data.txt"), std::string::npos);
  // Opening this goes through two links, deep to lib/cur and on to data.txt, the second taken
  // relative to lib, and must end at the file the package brought.
  std::ifstream deep(root / "app" / "deep");
  std::string text((std::istreambuf_iterator<char>(deep)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new data");
}

// The package names its platform, and its program is built for this processor, so it can start.
TEST_F(UpdaterInstall, RefusesPackagesForAnotherPlatform) {
  // Replaces the contents of the record and the program by index but keeps the program's 0755, so
  // a refusal comes from what the file holds and not from its mode.
  auto with_program = [](std::string program, std::string record_text = record("1.3.4")) {
    auto entries = new_program();
    entries[1].content = std::move(record_text);
    entries[2].content = std::move(program);
    return entries;
  };
  const std::string script = "#!/bin/sh\necho new\n";
  const std::string program = elf_program();
  // Byte 18 is the low byte of the machine field in a little-endian ELF header. For 183,
  // `elf_program` writes 0xb7 there and 0 after it.
  std::uint16_t other_machine = elf_program()[18] == 0x3e ? 183 : 0x3e;  // aarch64 on x86_64, else x86_64
  // The "not an ELF program" text gives its length, 24, because it contains zero bytes at which a
  // C string would end.
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    // The two checks are separate: the record's platform is compared with the fixed linux-x86_64
    // of the request, the program's header with the reference program. So the same table holds on
    // another processor.
    const char* error;  // nullptr: installed
  } cases[] = {
      {"a script", with_program(script), "the package's program file vumo_voice is not built for this processor"},
      {"an ELF program of this processor", with_program(elf_program()), nullptr},
      {"an ELF program of another processor", with_program(elf_program(other_machine)),
       "the package's program file vumo_voice is not built for this processor"},
      {"a 32-bit ELF program", with_program(elf_program(std::nullopt, 1)),
       "the package's program file vumo_voice is not built for this processor"},
      {"not an ELF program", with_program(std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0\xb8\0\0\0\0\0\0\0", 24)),
       "the package's program file vumo_voice is not built for this processor"},
      {"another target", with_program(program, record("1.3.4", "com.vumo.voice", "darwin", "x86_64")),
       "the package is for darwin-x86_64, not linux-x86_64"},
      {"another architecture", with_program(program, record("1.3.4", "com.vumo.voice", "linux", "aarch64")),
       "the package is for linux-aarch64, not linux-x86_64"},
      {"a record without its platform", with_program(program, old_record("1.3.4")),
       "the package's install record does not name its target and architecture"},
      {"a record without its architecture", with_program(program, record("1.3.4", "com.vumo.voice", "linux", "")),
       "the package's install record does not name its target and architecture"},
  };
  for (const auto& c : cases) {
    auto ok = install_package(tar_gz(c.entries), request);
    if (!c.error) {
      EXPECT_TRUE(ok) << c.name << ": " << ok.error();
      // The accepted package left 1.3.4 in the record; the cases after it would otherwise fail as
      // not newer, and not for their own reason.
      write(root / "app" / "vumo-voice-install.json", old_record("1.3.3"));
      continue;
    }
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error(), std::string("Could not install the update: ") + c.error) << c.name;
    EXPECT_EQ(names_in(root), std::vector<std::string>{"app"}) << c.name;
    // After the accepted case the folder holds the new program, so `old_program` no longer fits;
    // the version in the record shows that a refused package did not go in.
    EXPECT_EQ(read_install_record(root / "app")->version, "1.3.3") << c.name;
  }
}

// A signed older package replayed after a newer one was installed (and not yet restarted into).
TEST_F(UpdaterInstall, RefusesAVersionNotNewerThanTheInstalledOne) {
  struct Case {
    const char* installed;
    const char* offered;
    // The same version counts as not newer, a release is newer than its own release candidate, and
    // an installed version that cannot be parsed does not block the update.
    bool installs;
  } cases[] = {{"1.3.5", "1.3.4", false}, {"1.3.4", "1.3.4", false}, {"1.3.4-rc.1", "1.3.4", true},
               {"1.3.3", "1.3.4", true}, {"not a version", "1.3.4", true}};
  for (const auto& c : cases) {
    // Rewriting the record is enough to change the installed version, as the installer reads it
    // from there.
    write(root / "app" / "vumo-voice-install.json", record(c.installed));
    // Taken anew for each case, because the record has just changed and earlier cases may have
    // installed a program.
    auto before = snapshot(root / "app");
    request.version = c.offered;
    auto ok = install_package(tar_gz(new_program(c.offered)), request);
    EXPECT_EQ(bool(ok), c.installs) << c.installed << " then " << c.offered;
    if (c.installs) continue;
    EXPECT_EQ(ok.error(), std::string("Could not install the update: version ") + c.offered +
                              " is not newer than the installed " + c.installed);
    EXPECT_EQ(snapshot(root / "app"), before);
  }
}

TEST_F(UpdaterInstall, ReadsRecordsWithAndWithoutThePlatform) {
  write(root / "app" / "vumo-voice-install.json", old_record("1.3.3"));
  auto old = read_install_record(root / "app");
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->version, "1.3.3");
  // A platform missing from the record is reported as absent and not filled in with a default, so
  // a caller can tell old records apart.
  EXPECT_FALSE(old->target);
  write(root / "app" / "vumo-voice-install.json", record("1.3.4"));
  auto now = read_install_record(root / "app");
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ(now->target, "linux");
  EXPECT_EQ(now->arch, "x86_64");
  fs::remove(root / "app" / "vumo-voice-install.json");
  // The link leads to a complete record, so if this read fails it is because of the link and not
  // because of the content.
  fs::create_symlink(root / "outside.json", root / "app" / "vumo-voice-install.json");
  write(root / "outside.json", record("9.9.9"));
  EXPECT_FALSE(read_install_record(root / "app"));  // a link is not followed
}

// What a kill or a power loss during an install leaves beside the program's folder.
TEST_F(UpdaterInstall, CleansUpAfterAnInterruptedInstall) {
  // The folder gets a file in a subfolder, so removing it takes more than deleting an empty
  // directory.
  auto leave = [&](const std::string& name) {
    fs::create_directories(root / name / "lib");
    write(root / name / "lib" / "half.txt", "half unpacked");
  };
  // Killed while unpacking: the staging folder stays; the next install removes it.
  leave(".app.update-Ab12Cd");
  write(root / ".app.update-notes", "a file of that name is not ours");
  ASSERT_TRUE(install_package(tar_gz(new_program()), request));
  EXPECT_EQ(names_in(root), (std::vector<std::string>{".app.update-notes", "app"}));
  // Taken away so that the list at the end shows only what the second half of the test made.
  fs::remove(root / ".app.update-notes");

  // Killed after a two-rename swap, before the old folder was removed: the next start removes it
  // with the other leftovers, but not `keep`.
  auto installed = snapshot(root / "app");
  leave(".app.update-old");
  leave(".app.update-Xy34Zw");
  leave(".app.update-Keep01");
  // The second argument names a folder to be spared, such as one still in use. Of the three
  // leftovers only that one stays, and the program's folder is not touched.
  clean_up_after_interrupted_install(root / "app", root / ".app.update-Keep01");
  EXPECT_EQ(names_in(root), (std::vector<std::string>{".app.update-Keep01", "app"}));
  EXPECT_EQ(snapshot(root / "app"), installed);
}

TEST_F(UpdaterInstall, SwapsWithTwoRenamesWhereTheExchangeIsMissing) {
  // Forces the way used where two folders cannot be exchanged in one step: the old folder is
  // renamed aside, then the new one takes its place.
  request.exchange_rename = false;
  // Failing the removal keeps the old folder on disk, so its name and contents can be checked
  // below.
  request.before_step = [](InstallStep s) -> VoidResult {
    return s == InstallStep::RemoveOld ? app_lib::fail("injected failure") : VoidResult{};
  };
  ASSERT_TRUE(install_package(tar_gz(new_program()), request));
  EXPECT_NE(snapshot(root / "app")["vumo_voice"].find("echo new"), std::string::npos);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{".app.update-old", "app"}));
  // This way the old folder has a fixed name, the one `previous_program_dir` returns, so it can be
  // found again after a restart.
  EXPECT_EQ(snapshot(previous_program_dir(root / "app")), old_program);

  request.before_step = nullptr;
  // 1.3.4 is installed by now, so only a newer version is accepted. The old folder from the first
  // install is still in the way, and the second has to clear it before it can use that name again.
  request.version = "1.3.5";
  ASSERT_TRUE(install_package(tar_gz(new_program("1.3.5")), request));
  EXPECT_EQ(names_in(root), std::vector<std::string>{"app"});
  EXPECT_EQ(read_install_record(root / "app")->version, "1.3.5");
}

TEST_F(UpdaterInstall, RemovesTheDownloadFolderWhicheverWayTheInstallEnds) {
  // The refused package goes first: it offers 1.3.2 where 1.3.4 was asked for, and leaves 1.3.3
  // installed for the good one to replace.
  for (bool good : {false, true}) {
    auto download = make_staging_dir(root / "app");
    ASSERT_TRUE(download) << download.error();
    // The package itself is passed in memory; this file only makes sure the download folder is not
    // empty when it has to be removed.
    write(*download / "package.tar.gz", "the package");
    // From here on the folder is the installer's to remove, after a refusal just as after a
    // success.
    request.download_dir = *download;
    auto ok = install_package(tar_gz(good ? new_program() : new_program("1.3.2")), request);
    EXPECT_EQ(bool(ok), good);
    EXPECT_EQ(names_in(root), std::vector<std::string>{"app"}) << good;
  }
}

}  // namespace
