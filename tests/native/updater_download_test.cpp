// The update check's and the package's transfer against a small loopback server: the floor rate
// and the shared deadline (short ones, so a server that trickles or hangs is cut off at once),
// cancelling, a body streamed to a file, and what a non-200 answer reports.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <vector>
#include <optional>
#include <string>
#include <thread>

#include "shell/plugins/updater/download.h"
#include "loopback_server.h"

namespace {

using namespace app_lib::shell::plugins::updater;
using namespace std::chrono_literals;

using app_lib::test::LoopbackServer;
using app_lib::test::Serve;

std::string file_text(std::FILE* file) {
  std::fflush(file);
  std::string out;
  ::lseek(fileno(file), 0, SEEK_SET);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fileno(file), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(UpdaterDownload, AStretchBelowTheFloorRateEndsTheTransfer) {
  using Clock = StallWatch::Clock;
  const Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t received;
    bool starved;
  };
  struct Case {
    const char* name;
    std::uint64_t floor_rate;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing within the first stretch", 1024, {{10'000ms, 0, false}, {29'999ms, 0, false}, {30'000ms, 0, true}}},
      {"enough in each stretch", 1024, {{30'000ms, 30'720, false}, {60'000ms, 61'440, false}, {90'000ms, 92'160, false}}},
      {"a fast start does not carry a later stall", 1024, {{30'000ms, 10'000'000, false}, {60'000ms, 10'000'100, true}}},
      {"4 bytes a second whatever was announced", 1024, {{30'000ms, 120, true}}},
      {"a late check counts the whole time it covers", 1024, {{45'000ms, 40'000, true}}},
      {"no floor never starves", 0, {{3'600'000ms, 0, false}}},
  };
  for (const auto& c : cases) {
    StallWatch watch(c.floor_rate, 30'000ms, t0);
    for (const auto& step : c.steps)
      EXPECT_EQ(watch.starved(t0 + step.at, step.received), step.starved) << c.name << " at " << step.at.count();
  }
}

// Servers that trickle or hang after announcing a huge package: the download fails once a short
// stretch brought less than the floor, as a network failure does, long before the announced
// length at that pace would arrive.
TEST(UpdaterDownload, ATricklingOrHangingServerFailsAfterOneStretch) {
  struct Case {
    const char* name;
    Serve serve;
  } cases[] = {
      {"4 bytes every 50 ms of an announced 512 MiB", {200, 512u << 20, "xxxx", 50ms, 100'000}},
      {"a head and then nothing", {200, 512u << 20, "", 0ms, 0, true}},
      {"nothing announced, 2 bytes every 50 ms", {200, std::nullopt, "xx", 50ms, 100'000}},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.serve);
    FetchOptions options;
    options.allow_loopback_http = true;
    options.max_bytes = 1u << 30;
    options.floor_rate = 1024;
    options.stall_time = 300ms;
    auto answer = http_get(server.url(), options);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().starts_with("the transfer stayed below 1024 bytes a second for 0.3 s")) << c.name << ": "
                                                                                                     << answer.error();
  }
}

// The check's endpoints share one deadline: the second hanging one gets what the first left. The
// deadline passes on the test's clock once the first server holds its transfer, so however slowly
// the first transfer starts, its time is not used up before it begins.
TEST(UpdaterDownload, TransfersSharingADeadlineEndTogether) {
  using Clock = std::chrono::steady_clock;
  std::promise<void> hanging;
  Serve hang{200, 100, "", 0ms, 0, true};
  hang.hanging = &hanging;
  LoopbackServer first(hang), second({200, 100, "", 0ms, 0, true});
  const Clock::time_point start{};
  std::atomic<bool> passed{false};
  FetchOptions options;
  options.allow_loopback_http = true;
  options.deadline = start + 300ms;
  options.now = [&] { return passed ? start + 300ms : start; };
  auto running = std::async(std::launch::async, [&] { return http_get(first.url(), options); });
  hanging.get_future().wait();
  passed = true;
  auto a = running.get();
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().starts_with("the transfer did not finish in time")) << a.error();
  auto b = http_get(second.url(), options);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "the time for the transfer was used up");
  EXPECT_EQ(second.requests(), 0);
}

TEST(UpdaterDownload, ARunningTransferCanBeCancelled) {
  LoopbackServer server({200, 512u << 20, std::string(1024, 'p'), 20ms, 100'000});
  std::atomic<bool> cancel{false};
  std::promise<void> first_piece;
  std::atomic<bool> told{false};
  FetchOptions options;
  options.allow_loopback_http = true;
  options.max_bytes = 1u << 30;
  options.cancel = &cancel;
  options.on_chunk = [&](std::size_t) {
    if (!told.exchange(true)) first_piece.set_value();
  };
  auto running = std::async(std::launch::async, [&] { return http_get(server.url(), options); });
  first_piece.get_future().wait();
  cancel = true;
  auto answer = running.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the transfer was cancelled");
}

TEST(UpdaterDownload, AQuickTransferWithinItsTimeSucceeds) {
  LoopbackServer server({200, 200'000, std::string(20'000, 'p'), 0ms, 10});
  FetchOptions options;
  options.allow_loopback_http = true;
  options.deadline = std::chrono::steady_clock::now() + 60s;
  options.floor_rate = 1000;
  // Long enough that a busy machine's slow connection is not taken for a stall.
  options.stall_time = 10s;
  auto answer = http_get(server.url(), options);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body.size(), 200'000u);
}

// The package goes to a file as it arrives, so an endless body without a length stops at the
// size limit on disk, not in memory; only a 200 answer's body is the package and its progress.
TEST(UpdaterDownload, TheBodyGoesToTheFileAndOnlyA200AnswerCounts) {
  struct Case {
    const char* name;
    Serve serve;
    std::size_t max_bytes;
    const char* error;  // nullptr: succeeds
    long status;
    std::string file;
    std::optional<std::uint64_t> started;  // the length on_start reported, if it ran
    std::size_t counted;                   // bytes reported to on_chunk
  } cases[] = {
      {"a package", {200, 10, "0123456789"}, 1024, nullptr, 200, "0123456789", 10, 10},
      {"a package without a length", {200, std::nullopt, "0123456789"}, 1024, nullptr, 200, "0123456789", std::nullopt, 10},
      {"a refusal with a body", {404, 5, "nope!"}, 1024, nullptr, 404, "", std::nullopt, 0},
      {"a server error with a long body", {500, std::nullopt, std::string(4096, 'e'), 0ms, 64}, 1024, nullptr, 500, "",
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    LoopbackServer server(c.serve);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    bool started = false;
    std::optional<std::uint64_t> announced;
    std::size_t counted = 0;
    FetchOptions options;
    options.allow_loopback_http = true;
    options.max_bytes = c.max_bytes;
    options.body_fd = fileno(file);
    options.on_start = [&](std::optional<std::uint64_t> length) {
      started = true;
      announced = length;
    };
    options.on_chunk = [&](std::size_t n) { counted += n; };
    auto answer = http_get(server.url(), options);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(file_text(file), c.file) << c.name;
    EXPECT_EQ(started, c.status == 200) << c.name;
    EXPECT_EQ(announced, c.started) << c.name;
    EXPECT_EQ(counted, c.counted) << c.name;
    if (c.status == 200) {
      EXPECT_TRUE(answer->body.empty()) << c.name;
    }
    EXPECT_LE(answer->body.size(), 64u * 1024) << c.name;
    std::fclose(file);
  }
}

TEST(UpdaterDownload, AnEndlessBodyStopsAtTheSizeLimit) {
  LoopbackServer server({200, std::nullopt, std::string(64 * 1024, 'z'), 0ms, 100});
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FetchOptions options;
  options.allow_loopback_http = true;
  options.max_bytes = 1024 * 1024;
  options.body_fd = fileno(file);
  auto answer = http_get(server.url(), options);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the download is larger than 1048576 bytes");
  EXPECT_LE(file_text(file).size(), 1024u * 1024);
  std::fclose(file);
}

}  // namespace
