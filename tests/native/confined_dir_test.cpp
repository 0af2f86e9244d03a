// Links planted in the data directory (a folder replaced by a link, a file linking out, a parent
// step linked) lead no file operation outside it, and a pipe, socket, device or folder in a file's
// place is refused without waiting on it: the helper itself, then the audio file commands, the WAV
// writer, the store and the SQL service on a temporary data folder.
#include "base/confined_dir.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>

#include "audio/commands.h"
#include "audio/wav_writer.h"
#include "shell/plugins/core.h"
#include "shell/plugins/store.h"
#include "named_pipe.h"
#include "test_app.h"

namespace app_lib {
namespace {

namespace fs = std::filesystem;

// Opens by name and so follows links, unlike the helper under test. A file that can't be opened
// gives an empty string, the same as an empty file.
std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is closed at the end of the statement and the text is in the
// file before the caller goes on. An existing file is cut to the new text.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every entry below a folder with its kind, content, mode and modification time.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator doesn't descend into linked folders by default, so a link appears as one entry
  // and its target isn't walked. The top folder has no entry of its own; a file added to it shows
  // up as a new key.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st{};
    ::lstat(it->path().c_str(), &st);
    // The mode comes from lstat, so it includes the file type and a link is described as a link.
    // The nanoseconds catch a rewrite with the same content within one second. Access time is left
    // out, because reading the files here may change it.
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec);
    // Content is read from regular files only; opening a named pipe here would block until a
    // writer came.
    if (S_ISREG(st.st_mode)) what += " " + text_of(it->path());
    out[fs::relative(it->path(), dir).string()] = what;
  }
  return out;
}

// A data folder and, beside it, an outside folder with a file that a link may point at.
struct Folders {
  // Process id, test seed and a running counter keep the names apart, both between test processes
  // running side by side and between the many Folders one process makes. The two paths below are
  // built from this one, so it has to stay declared first.
  fs::path base = fs::temp_directory_path() / ("vumo-confined-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + std::to_string(counter()++));
  fs::path data = base / "data";
  fs::path outside = base / "outside";
  Folders() {
    fs::create_directories(data);
    // The inner folder gives a path through a link something real to reach two steps down, so a
    // refusal can't be mistaken for a missing file.
    fs::create_directories(outside / "deeper");
    write_text(outside / "f", "theirs");
    write_text(outside / "deeper" / "f", "theirs too");
  }
  ~Folders() {
    std::error_code ec;
    // remove_all deletes links without following them, and the error_code form reports failure
    // without throwing, which matters in a destructor.
    fs::remove_all(base, ec);
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

std::string errno_name(int err) { return std::generic_category().message(err); }

TEST(ConfinedDir, NormalPathsWorkAndArePrivate) {
  Folders f;
  auto root = ConfinedDir::open(f.data);
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->make_dirs("a/b"));
  ASSERT_TRUE(root->make_dirs("a/b"));  // again: already there
  ASSERT_TRUE(root->write_atomically("a/b/f.json", "one"));
  // The second write goes to an existing name and must replace the whole content, which the reads
  // below confirm in text and in bytes.
  ASSERT_TRUE(root->write_atomically("a/b/f.json", "two"));
  EXPECT_EQ(root->read_text("a/b/f.json"), "two");
  EXPECT_EQ(root->read_bytes("a/b/f.json"), (std::vector<std::uint8_t>{'t', 'w', 'o'}));
  ASSERT_TRUE(root->write_atomically("empty", ""));
  // An empty file reads as a successful empty string; a missing one fails with ENOENT, as checked
  // further down. Callers can tell the two apart.
  EXPECT_EQ(root->read_text("empty"), "");
  struct stat st{};
  ASSERT_EQ(::stat((f.data / "a").c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode holds the file type as well. Folders
  // made by the helper are open to the owner alone, and files likewise without the execute bit.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((f.data / "a/b/f.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.data / "a/b"), fs::directory_iterator()), 1);

  // A folder of this user with wider modes is narrowed.
  fs::create_directory(f.data / "wide");
  // Setting the mode separately gives a true 0777, because the umask narrows the mode at creation
  // but not a later change.
  fs::permissions(f.data / "wide", fs::perms::all);
  ASSERT_TRUE(root->make_dirs("wide"));
  ASSERT_EQ(::stat((f.data / "wide").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The flags are those of open(2), and no mode is passed: the helper picks 0600 itself. The
  // descriptor belongs to the caller, who has to close it.
  auto fd = root->open_file("a/new.wav", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(fd);
  ASSERT_EQ(::write(*fd, "x", 1), 1);
  ::close(*fd);
  ASSERT_EQ(::stat((f.data / "a/new.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(root->rename("a/new.wav", "a/b/moved.wav"));
  EXPECT_EQ(text_of(f.data / "a/b/moved.wav"), "x");
  ASSERT_TRUE(root->remove_file("a/b/moved.wav"));
  // Removing what is already gone is an error with its own code, not a silent success, so callers
  // that don't mind must check for ENOENT.
  EXPECT_EQ(root->remove_file("a/b/moved.wav").error(), ENOENT);
  EXPECT_EQ(root->read_text("missing").error(), ENOENT);
  EXPECT_EQ(root->read_text("a").error(), EISDIR);
  EXPECT_TRUE(S_ISDIR(root->status("a/b")->st_mode));
}

TEST(ConfinedDir, RefusesPathsThatClimbOrStartAtTheTop) {
  Folders f;
  auto root = ConfinedDir::open(f.data);
  ASSERT_TRUE(root);
  fs::create_directory(f.data / "a");
  // Several of these would reach a real file if they were resolved: from the data folder,
  // "../outside/f" is the neighbour's "f", and "a/../../outside/f" gets there too because "a"
  // exists. "a/./f" and "a/" stay inside and are refused all the same, so the rule is about the
  // form of the path, not where it ends.
  const fs::path refused[] = {"", "/etc/passwd", (f.outside / "f"), "..", "../outside/f", "a/../../outside/f",
                              "a/./f", "a/"};
  for (const auto& path : refused) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(root->read_text(path).error(), EINVAL);
    EXPECT_EQ(root->write_atomically(path, "mine").error(), EINVAL);
    EXPECT_EQ(root->remove_file(path).error(), EINVAL);
    EXPECT_EQ(root->make_dirs(path).error(), EINVAL);
    EXPECT_EQ(root->status(path).error(), EINVAL);
    // The source "a" exists and is well formed, so EINVAL can only come from the target path.
    EXPECT_EQ(root->rename("a", path).error(), EINVAL);
  }
  EXPECT_EQ(text_of(f.outside / "f"), "theirs");
}

// What stands under a file's name may be no file: each is refused as such, at once, and the
// folder's other files are still read.
TEST(ConfinedDir, RefusesToReadWhatIsNotARegularFile) {
  Folders f;
  struct Entry {
    const char* name;
    fs::path folder;  // the handle's folder
    fs::path file;
    int refusal;
  };
  test::NamedPipe pipe(f.data / "pipe");
  fs::create_directory(f.data / "folder");
  // Binding a Unix socket to a path leaves a socket entry in the folder; that entry is what the
  // reads below meet.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (f.data / "socket").string();
  // The strict comparison leaves room for a closing zero. string::copy doesn't write one, but the
  // address was zeroed when it was declared.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  write_text(f.data / "file", "mine");
  // The device row opens /dev itself as the root, so the refusal there comes from the kind of
  // entry and not from its place. A folder keeps its own code, EISDIR, while the other kinds share
  // EINVAL.
  const Entry entries[] = {
      {"named pipe", f.data, "pipe", EINVAL},
      {"socket", f.data, "socket", EINVAL},
      {"folder", f.data, "folder", EISDIR},
      {"device", "/dev", "null", EINVAL},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    auto root = ConfinedDir::open(entry.folder);
    ASSERT_TRUE(root);
    auto text = pipe.without_waiting([&] { return root->read_text(entry.file); });
    // Success is mapped to 0, so a read that wrongly succeeds fails the comparison instead of
    // asking a good result for its error.
    EXPECT_EQ(text ? 0 : text.error(), entry.refusal) << errno_name(text ? 0 : text.error());
    auto bytes = pipe.without_waiting([&] { return root->read_bytes(entry.file); });
    EXPECT_EQ(bytes ? 0 : bytes.error(), entry.refusal);
  }
  ::close(sock);
  EXPECT_EQ(ConfinedDir::open(f.data)->read_text("file"), "mine");
}

// Each layout plants a link in the data folder; each operation then reaches through it. Every one
// is refused with ELOOP (or replaces or removes the link itself), and the outside folder stays as it was.
TEST(ConfinedDir, PlantedLinksNeverLeadOutside) {
  struct Layout {
    const char* name;
    std::function<void(const Folders&)> plant;
    fs::path file;  // a path through the link
  };
  // The three paths lead to existing files if the links are followed: "sub/f" to outside/f,
  // "a/b/deeper/f" to outside/deeper/f, and "up/outside/f" through the base folder to outside/f.
  // ELOOP therefore comes from the link and not from something missing. In the second layout the
  // link sits in the middle, so checking only the first step or the last folder wouldn't find it.
  const Layout layouts[] = {
      {"folder replaced by a link", [](const Folders& f) { fs::create_directory_symlink(f.outside, f.data / "sub"); },
       "sub/f"},
      {"parent step linked",
       [](const Folders& f) {
         fs::create_directory(f.data / "a");
         fs::create_directory_symlink(f.outside, f.data / "a" / "b");
       },
       "a/b/deeper/f"},
      {"relative link to the parent", [](const Folders& f) { fs::create_directory_symlink("..", f.data / "up"); },
       "up/outside/f"},
  };
  struct Op {
    const char* name;
    std::function<int(const ConfinedDir&, const fs::path&)> run;
  };
  // Folds results of different types into one number, 0 for success and the errno otherwise, so
  // the operations fit in a single table.
  auto code = [](auto result) { return result ? 0 : result.error(); };
  const Op ops[] = {
      {"read", [&](const ConfinedDir& d, const fs::path& p) { return code(d.read_bytes(p)); }},
      {"write", [&](const ConfinedDir& d, const fs::path& p) { return code(d.write_atomically(p, "mine")); }},
      {"remove", [&](const ConfinedDir& d, const fs::path& p) { return code(d.remove_file(p)); }},
      {"status", [&](const ConfinedDir& d, const fs::path& p) { return code(d.status(p)); }},
      {"make folder", [&](const ConfinedDir& d, const fs::path& p) { return code(d.make_dirs(p.parent_path() / "new")); }},
      {"open for writing",
       [&](const ConfinedDir& d, const fs::path& p) {
         auto fd = d.open_file(p, O_WRONLY | O_CREAT | O_TRUNC);
         // If the open wrongly succeeds, the descriptor is still closed, and the 0 returned makes
         // the check below fail.
         if (fd) ::close(*fd);
         return code(fd);
       }},
      {"rename out", [&](const ConfinedDir& d, const fs::path& p) { return code(d.rename(p, "taken")); }},
  };
  for (const auto& layout : layouts) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(layout.name) + ": " + op.name);
      // A new set of folders for each pair of layout and operation, so what one operation does
      // can't hide or cause the result of the next.
      Folders f;
      layout.plant(f);
      const auto before = listing(f.outside);
      auto root = ConfinedDir::open(f.data);
      ASSERT_TRUE(root);
      // The operation runs a second time only when the check fails, because the text after the
      // macro is evaluated on failure alone.
      EXPECT_EQ(op.run(*root, layout.file), ELOOP) << errno_name(op.run(*root, layout.file));
      EXPECT_EQ(listing(f.outside), before);
    }
  }
}

TEST(ConfinedDir, AFileLinkingOutIsNeitherReadNorWrittenThrough) {
  Folders f;
  fs::create_symlink(f.outside / "f", f.data / "linked");
  // The target doesn't exist. A plain open with O_CREAT would follow the link and create it
  // outside, which the listing at the end would show as a new entry.
  fs::create_symlink(f.outside / "missing", f.data / "dangling");
  const auto before = listing(f.outside);
  auto root = ConfinedDir::open(f.data);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->read_text("linked").error(), ELOOP);
  EXPECT_EQ(root->open_file("linked", O_WRONLY | O_TRUNC).error(), ELOOP);
  EXPECT_EQ(root->open_file("dangling", O_WRONLY | O_CREAT | O_TRUNC).error(), ELOOP);
  // status describes the link itself and succeeds, so a caller can recognise a link before acting
  // on it.
  EXPECT_TRUE(S_ISLNK(root->status("linked")->st_mode));
  EXPECT_EQ(root->make_dirs("linked").error(), ELOOP);
  // A write replaces the link itself; a removal removes the link itself.
  ASSERT_TRUE(root->write_atomically("linked", "mine"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.data / "linked")));
  EXPECT_EQ(text_of(f.data / "linked"), "mine");
  ASSERT_TRUE(root->remove_file("dangling"));
  // symlink_status is needed here: fs::exists on the path alone follows the link and would report
  // false for a dangling one even if it were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(f.data / "dangling")));
  EXPECT_EQ(listing(f.outside), before);
}

// ---- the users of the helper ----

Result<Json> call(shell::Plugin& plugin, test::TestApp& app, const std::string& command, Json args) {
  // Turns the plugin's callback into a return value: the callback fills the promise and get()
  // waits for it, whichever thread answers. The promise lives on this stack frame, which is fine
  // because the function doesn't return before the answer has come. A command the plugin doesn't
  // know returns at once, without waiting.
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  if (!plugin.handle(app, {command, std::move(args), "main"}, [&answer](Result<Json> r) { answer.set_value(std::move(r)); }))
    return fail("no such command");
  return future.get();
}

// Sets up an outside folder holding files under the names the commands look for, and checks after
// each test that it is unchanged. The tests therefore only plant links and check the answers.
class DataFolderLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    data = *app.app_data_dir();
    fs::create_directories(data);
    outside = data.parent_path() / ("outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    write_text(outside / "recording-1.wav", "theirs");
    write_text(outside / (id + ".wav"), "theirs");
    write_text(outside / "store.json", R"({"k":"theirs"})");
    // Taken after the outside files are written and before a test plants its links. A test that
    // wrote into the outside folder itself would fail in TearDown.
    before = listing(outside);
  }
  void TearDown() override {
    EXPECT_EQ(listing(outside), before);
    std::error_code ec;
    fs::remove_all(outside, ec);
  }
  test::TestApp app;
  fs::path data, outside;
  std::map<std::string, std::string> before;
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
};

TEST_F(DataFolderLinks, AudioCommandsRefuseLinkedFoldersWithTheirTexts) {
  fs::create_directory_symlink(outside, data / "recordings");
  fs::create_directory_symlink(outside, data / "dictation-audio");
  // Through the linked folder this path reaches an existing file outside, so the refusals below
  // aren't about a missing recording.
  const std::string recording = (data / "recordings" / "recording-1.wav").string();
  EXPECT_EQ(audio::read_recording_file(app, recording), fail("Failed to read recording file: not a recording file"));
  EXPECT_EQ(audio::delete_recording_file(app, recording), fail("Failed to delete recording file: not a recording file"));
  const auto folder = fail("The dictation audio folder is not a folder of the data directory");
  EXPECT_EQ(audio::read_dictation_audio(app, id), folder);
  EXPECT_EQ(audio::write_dictation_audio(app, id, {7}), folder);
  EXPECT_EQ(audio::delete_dictation_audio(app, id), folder);
  EXPECT_EQ(audio::get_dictation_audio_path(app, id), folder);
  // Both ends are bad here, since the recording also lies behind a link; the error about the
  // dictation folder is the one reported.
  EXPECT_EQ(audio::persist_dictation_audio(app, id, recording), folder);
  // A new recording refuses to write into the linked folder.
  EXPECT_FALSE(audio::WavWriter::create(data, "recordings/recording-2.wav", 16000));
}

TEST_F(DataFolderLinks, AudioCommandsRefuseFilesLinkingOut) {
  fs::create_directories(data / "recordings");
  fs::create_directories(data / "dictation-audio");
  const auto recording = data / "recordings" / "recording-1.wav";
  fs::create_symlink(outside / "recording-1.wav", recording);
  fs::create_symlink(outside / (id + ".wav"), data / "dictation-audio" / (id + ".wav"));
  EXPECT_EQ(audio::read_recording_file(app, recording.string()), fail("Failed to read recording file: not a recording file"));
  // The id "other" has no file in the dictation folder, so the refusal comes from the linked
  // source and not from the target name.
  EXPECT_EQ(audio::persist_dictation_audio(app, "other", recording.string()),
            fail("Failed to persist dictation audio: not a recording file"));
  EXPECT_EQ(audio::read_dictation_audio(app, id), fail("Failed to read dictation audio: Too many levels of symbolic links"));
  // Asking for the path of a linked entry answers null, not an error, while reading the same entry
  // fails.
  EXPECT_EQ(audio::get_dictation_audio_path(app, id), Json(nullptr));
  EXPECT_FALSE(audio::WavWriter::create(data, "recordings/recording-1.wav", 16000));
  EXPECT_EQ(audio::delete_recording_file(app, recording.string()),
            fail("Failed to delete recording file: not a recording file"));
  // Deleting an entry's audio removes the link, never its target; a write replaces the link with a file.
  ASSERT_TRUE(audio::write_dictation_audio(app, id, {1, 2}));
  // The bytes just written come back, not "theirs", so the write put a file of its own under the
  // name.
  EXPECT_EQ(audio::read_dictation_audio(app, id), Json::array({1, 2}));
  EXPECT_EQ(audio::delete_dictation_audio(app, id), Json(nullptr));
}

TEST_F(DataFolderLinks, StoreNeverReadsOrWritesThroughALinkedName) {
  auto plugin = shell::plugins::make_store_plugin(nullptr);
  ASSERT_TRUE(plugin->init(app));
  fs::create_symlink(outside / "store.json", data / "linked.json");
  EXPECT_EQ(call(*plugin, app, "load", {{"path", "linked.json"}}),
            fail("failed to read the store file linked.json: Too many levels of symbolic links"));
  // A link planted after the load is replaced by the next save, and a reload then reads the file.
  ASSERT_TRUE(call(*plugin, app, "set", {{"path", "mine.json"}, {"key", "k"}, {"value", "mine"}}));
  // The store is loaded by now, so swapping its file for a link tests the later reload and save
  // rather than the first load.
  fs::remove(data / "mine.json");
  fs::create_symlink(outside / "store.json", data / "mine.json");
  EXPECT_EQ(call(*plugin, app, "reload", {{"path", "mine.json"}}),
            fail("failed to read the store file mine.json: Too many levels of symbolic links"));
  // The failed reload leaves the store usable. The file is checked right after the answer, so set
  // has to have saved before it answers.
  ASSERT_TRUE(call(*plugin, app, "set", {{"path", "mine.json"}, {"key", "k"}, {"value", "again"}}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "mine.json")));
  ASSERT_TRUE(call(*plugin, app, "reload", {{"path", "mine.json"}}));
  EXPECT_EQ(call(*plugin, app, "get", {{"path", "mine.json"}, {"key", "k"}}), (Json{{"exists", true}, {"value", "again"}}));
}

TEST_F(DataFolderLinks, SqlRefusesALinkedDatabaseName) {
  auto sql = shell::plugins::make_sql_plugin();
  // The link's target is JSON, not a database, but the expected error speaks of links: the name is
  // refused before the content matters.
  fs::create_symlink(outside / "store.json", data / "linked.db");
  EXPECT_EQ(call(*sql, app, "load", {{"db", "sqlite:linked.db"}}),
            fail("Failed to open database linked.db: Too many levels of symbolic links"));
}

}  // namespace
}  // namespace app_lib
