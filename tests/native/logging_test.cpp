// The logger's file output: line shape in local time, the level filter, and rotation by size.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/logging.h"

namespace app_lib::logging {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// 2025-03-07 06:05:09 UTC, which is 14:05:09 in the zone the fixture sets (UTC+8).
constexpr std::time_t kMorning = 1741327509;

// Reads the file byte for byte; a file that cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Fixes the time zone and the clock, so that tests can compare whole lines and file names exactly.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv replaces it. No value means that TZ was not set, and
    // TearDown then removes it again.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "UTC-8", 1);  // POSIX form: eight hours east of UTC
    tzset();
    // Process id and test name keep tests that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("vumo-log-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    now_ = Clock::from_time_t(kMorning);
  }
  void TearDown() override {
    // The logger is stopped first, since its clock reads a member of this fixture and its file
    // lies in the folder removed below.
    shutdown();
    if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    fs::remove_all(dir_);
  }
  // The default limit is 50 * 1024 * 1024 bytes, far more than a test writes. The clock reads now_
  // at each call, so a test can move time forward.
  void start(std::uintmax_t limit = 52'428'800) {
    init(dir_ / "logs", "VUMO Razuv", Options{limit, [this] { return now_; }, false});
  }
  fs::path log_file() const { return dir_ / "logs" / "VUMO Razuv.log"; }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "logs")) out.push_back(e.path().filename().string());
    // Directory order is unspecified. After sorting, the current file comes first, because '.'
    // sorts before '_'.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  Clock::time_point now_;
  std::optional<std::string> saved_tz_;
};

TEST_F(LoggingTest, WritesLinesInLocalTimeWithLevelAndTarget) {
  start();  // the log folder does not exist yet
  info("app_lib::browser_url", "message text");
  warn("app_lib::audio", "device {} lost", 2);
  error("app_lib::hotkey", "failed");
  debug("app_lib::audio", "never written");
  EXPECT_EQ(read(log_file()),
            "[2025-03-07][14:05:09][INFO][app_lib::browser_url] message text\n"
            "[2025-03-07][14:05:09][WARN][app_lib::audio] device 2 lost\n"
            "[2025-03-07][14:05:09][ERROR][app_lib::hotkey] failed\n");
}

// The level filter comes before the observer as well as before the file.
TEST_F(LoggingTest, DebugRecordsReachNeitherObserverNorFile) {
  std::vector<std::string> seen;
  set_observer([&](Level, std::string_view target, std::string_view message) {
    seen.push_back(std::string(target) + ":" + std::string(message));
  });
  start();
  debug("app_lib::audio", "dropped {}", 1);
  info("app_lib::audio", "kept");
  // The observer refers to a local vector, so it has to be removed before the test returns.
  set_observer(nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"app_lib::audio:kept"});
  EXPECT_EQ(read(log_file()).find("dropped"), std::string::npos);
}

// Early records are dropped, not held back and written once init has run.
TEST_F(LoggingTest, RecordsBeforeInitGoNowhere) {
  info("app_lib::test", "too early");
  start();
  info("app_lib::test", "in time");
  EXPECT_EQ(read(log_file()), "[2025-03-07][14:05:09][INFO][app_lib::test] in time\n");
}

// The size already on disk counts towards the limit: 8 bytes and a line of 43 make 51, which is
// over 40.
TEST_F(LoggingTest, AppendsToTheFileOfAnEarlierRun) {
  fs::create_directories(dir_ / "logs");
  std::ofstream(log_file()) << "earlier\n";
  start(40);
  // 8 bytes already there: the next line would pass 40 bytes, so the old file moves aside first.
  info("t", "0123456789");
  EXPECT_EQ(files(), (std::vector<std::string>{"VUMO Razuv.log", "VUMO Razuv_2025-03-07_14-05-09.log"}));
  EXPECT_EQ(read(dir_ / "logs" / "VUMO Razuv_2025-03-07_14-05-09.log"), "earlier\n");
}

TEST_F(LoggingTest, RotatesOnlyWhenALineWouldPassTheLimit) {
  const std::string line = "[2025-03-07][14:05:09][INFO][t] 0123456789\n";  // 43 bytes
  struct Case {
    std::uintmax_t limit;
    int lines;
    std::vector<std::string> expected_files;
  };
  const Case cases[] = {
      // Two lines fit exactly: no rotation.
      {86, 2, {"VUMO Razuv.log"}},
      // One byte less: the second line starts a new file.
      {85, 2, {"VUMO Razuv.log", "VUMO Razuv_2025-03-07_14-05-09.log"}},
      // A line longer than the limit still goes into an empty file.
      {10, 1, {"VUMO Razuv.log"}},
      // Rotations within one second never overwrite an earlier moved-aside file.
      {10, 4,
       {"VUMO Razuv.log", "VUMO Razuv_2025-03-07_14-05-09.log", "VUMO Razuv_2025-03-07_14-05-09_1.log",
        "VUMO Razuv_2025-03-07_14-05-09_2.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " bytes, " + std::to_string(c.lines) + " lines");
    // The cases share one folder, and files left by the last one would be counted again.
    fs::remove_all(dir_);
    start(c.limit);
    for (int i = 0; i < c.lines; ++i) info("t", "0123456789");
    shutdown();
    EXPECT_EQ(files(), c.expected_files);
    std::uintmax_t total = 0;
    for (const auto& f : files()) total += fs::file_size(dir_ / "logs" / f);
    // Four lines under a limit of 10 end up in four files that must add up to 4 * 43 = 172 bytes,
    // so a moved file that was overwritten would show here.
    EXPECT_EQ(total, line.size() * std::size_t(c.lines)) << "a line was lost";
  }
}

TEST_F(LoggingTest, RotatedFilesAreNamedByLocalTimeAndAccumulate) {
  start(50);
  for (int i = 0; i < 3; ++i) {
    info("t", "line {}", i);
    now_ += std::chrono::seconds(61);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"VUMO Razuv.log", "VUMO Razuv_2025-03-07_14-06-10.log",
                                                "VUMO Razuv_2025-03-07_14-07-11.log"}));
  EXPECT_EQ(read(dir_ / "logs" / "VUMO Razuv_2025-03-07_14-06-10.log"),
            "[2025-03-07][14:05:09][INFO][t] line 0\n");
  EXPECT_EQ(read(log_file()), "[2025-03-07][14:07:11][INFO][t] line 2\n");
}

// Control characters become visible escapes, so text from outside cannot start a new log line.
// Backslashes are doubled to tell a real newline from a typed backslash and n, and UTF-8 letters
// stay readable.
TEST(LoggingEscape, KeepsALineOnOneLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name", "plain name"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f", "\\x7f"},
      {"Mikrofon \xC3\xBC", "Mikrofon \xC3\xBC"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape(in), out);
}

}  // namespace
}  // namespace app_lib::logging
