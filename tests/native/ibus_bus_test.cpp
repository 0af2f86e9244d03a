// The IBus client and the desktop's input sources against a real ibus-daemon of the test's own,
// on a private address, without a display or a session bus; and against a bus that lets clients in
// and never answers, as a wedged daemon does, or answers every call late, as a slow one does.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/input_source_plan.h"
#include "fake_ibus_bus.h"
#include "ibus_paste_rig.h"
#include "platform/linux/ibus_bus.h"
#include "platform/linux/input_source_xkb.h"

using namespace app_lib;
using namespace std::chrono_literals;
using platform::linux::IbusBus;
using test::FakeIbusBus;
using test::IbusPasteRig;

namespace {

// A call's deadline, as the input sources' own budget gives it.
IbusBus::Deadline soon() { return std::chrono::steady_clock::now() + clipboard::kInputMethodBudget; }

class IbusDaemon {
 public:
  IbusDaemon() {
    root_ = std::filesystem::temp_directory_path() / ("vumo-ibus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "run");
    address_ = "unix:path=" + (root_ / "run" / "bus").string();
    std::string home = root_.string();
    // Its own home and no session bus or display: nothing of the machine's own IBus is touched.
    std::vector<std::string> env{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_CACHE_HOME=" + home + "/cache", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string address = "--address=" + address_;
    std::vector<std::string> args{"ibus-daemon", address, "--panel=disable", "--config=disable", "--single"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "ibus-daemon", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    // The client finds the daemon where a session that sets IBUS_ADDRESS says it is.
    ::setenv("IBUS_ADDRESS", address_.c_str(), 1);
  }
  ~IbusDaemon() {
    stop();
    ::unsetenv("IBUS_ADDRESS");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void pause(bool paused) { ::kill(pid_, paused ? SIGSTOP : SIGCONT); }
  // Whether it came up and answers, within a bound that holds on a busy machine.
  bool wait_ready(IbusBus& bus) {
    if (pid_ <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto state = bus.global_engine(soon()).state;
      if (state != IbusBus::State::NoDaemon && state != IbusBus::State::Failed) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  std::filesystem::path root_;
  std::string address_;
  pid_t pid_ = -1;
};

bool have_ibus() { return std::system("command -v ibus-daemon >/dev/null 2>&1") == 0; }

// Asks until the daemon answers again (it was heard from), within a bound that holds on a busy
// machine; answers the last state.
IbusBus::GlobalEngine answered_engine(IbusBus& bus, std::chrono::seconds guard = 30s) {
  auto deadline = std::chrono::steady_clock::now() + guard;
  auto engine = bus.global_engine(soon());
  while (engine.state == IbusBus::State::Failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    engine = bus.global_engine(soon());
  }
  return engine;
}

}  // namespace

TEST(IbusBus, ReadsAndSetsTheGlobalEngineAndKnowsWhenTheDaemonIsGoneOrHung) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";

  EXPECT_EQ(bus.global_engine(soon()).state, IbusBus::State::NoEngine);
  ASSERT_TRUE(bus.set_global_engine("xkb:us::eng", soon()));
  auto engine = bus.global_engine(soon());
  EXPECT_EQ(engine.state, IbusBus::State::Engine);
  EXPECT_EQ(engine.name, "xkb:us::eng");
  EXPECT_FALSE(bus.set_global_engine("no-such-engine", soon()));
  EXPECT_EQ(bus.global_engine(soon()).name, "xkb:us::eng");
  EXPECT_EQ(bus.engines_among({"xkb:us", "xkb:gb::eng", "no-such-engine", "xkb:us::eng"}, soon()),
            (std::vector<std::string>{"xkb:gb::eng", "xkb:us::eng"}));

  // A daemon that does not answer is not taken for an absent one, and is not waited on again
  // until it has been heard from.
  daemon.pause(true);
  EXPECT_EQ(bus.global_engine(soon()).state, IbusBus::State::Failed);
  EXPECT_FALSE(bus.set_global_engine("xkb:gb::eng", soon()));
  daemon.pause(false);
  // It answers again once its late answer has come.
  EXPECT_EQ(answered_engine(bus).state, IbusBus::State::Engine);

  daemon.stop();
  EXPECT_EQ(bus.global_engine(soon()).state, IbusBus::State::NoDaemon);
}

// The paste's switch and put-back through the desktop's input sources, with IBus's own engine
// names: a layout that types V elsewhere is switched to the US engine and back.
TEST(IbusBus, ThePastesSwitchGoesToTheUsEngineAndBack) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";
  ASSERT_TRUE(bus.set_global_engine("xkb:fr::fra", soon()));

  auto sources = platform::linux::make_input_sources()->begin(clipboard::kInputMethodBudget);
  EXPECT_EQ(sources->current_id(), "xkb:fr::fra");
  auto transition = clipboard::prepare_input_source_for_paste(*sources, clipboard::linux_layout_table());
  ASSERT_TRUE(transition) << transition.error();
  EXPECT_EQ(*transition, (clipboard::InputSourceTransition{"xkb:fr::fra", true}));
  EXPECT_EQ(bus.global_engine(soon()).name, "xkb:us::eng");
  ASSERT_TRUE(clipboard::restore_input_source_after_paste(*sources, *transition));
  EXPECT_EQ(bus.global_engine(soon()).name, "xkb:fr::fra");
}

// A bus that lets us in and never answers, its Hello included, costs one time-out of ours (GLib's
// own connect waited 25 s for the Hello, on the main thread), and is not connected to or waited on
// again while it stays silent.
TEST(IbusBus, ABusThatNeverAnswersCostsOneTimeOut) {
  FakeIbusBus silent(std::nullopt);
  ASSERT_TRUE(silent.listening());
  IbusBus bus;
  // The guard is far above the time-out and far below GLib's 25 s.
  auto first = std::async(std::launch::async, [&] { return bus.global_engine(soon()).state; });
  ASSERT_EQ(first.wait_for(12s), std::future_status::ready) << "the first call waited on the silent bus past its bound";
  EXPECT_EQ(first.get(), IbusBus::State::Failed);
  EXPECT_FALSE(bus.set_global_engine("xkb:us::eng", soon()));
  EXPECT_EQ(bus.engines_among({"xkb:us::eng"}, soon()), std::nullopt);
  EXPECT_EQ(bus.global_engine(soon()).state, IbusBus::State::Failed);
  EXPECT_EQ(silent.connections(), 1);
  auto current = platform::linux::make_input_sources()->begin(clipboard::kInputMethodBudget)->current_id();
  EXPECT_FALSE(current) << "a daemon that does not answer has no known source";
}

// A daemon that goes away while it owes the answer shows as a closed connection: one made before
// the call is made again once, to find a daemon started since; one the call has just made is not.
TEST(IbusBus, ACallConnectsOnceAtMost) {
  FakeIbusBus bus_that_hangs_up(0ms, {"xkb:us::eng"}, "xkb:us::eng");
  ASSERT_TRUE(bus_that_hangs_up.listening());
  IbusBus bus;
  ASSERT_EQ(bus.global_engine(soon()).name, "xkb:us::eng");
  ASSERT_EQ(bus_that_hangs_up.connections(), 1);
  bus_that_hangs_up.hang_up_on_calls();
  // The connection made before hangs up: connected again, which hangs up too.
  EXPECT_NE(bus.global_engine(soon()).state, IbusBus::State::Engine);
  EXPECT_EQ(bus_that_hangs_up.connections(), 2);
  // The connection made for this call hangs up: not connected again within it.
  EXPECT_NE(bus.global_engine(soon()).state, IbusBus::State::Engine);
  EXPECT_EQ(bus_that_hangs_up.connections(), 3);
}

// The paste under such a bus: its switch fails within the paste's own bounds, no keys are typed
// under a source nobody knows, the clipboard comes back, and the caller copies instead.
TEST(IbusBus, APasteUnderABusThatNeverAnswersCountsAsAFailedSwitch) {
  FakeIbusBus silent(std::nullopt);
  ASSERT_TRUE(silent.listening());
  IbusPasteRig rig;
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to read the keyboard input source: IBus did not answer in time");
  EXPECT_FALSE(rig.keys_sent());
  EXPECT_EQ(rig.clipboard->contents, IbusPasteRig::before());
  // A later paste meets the silent bus without connecting or waiting again.
  auto again = rig.paste();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), result.error());
  EXPECT_EQ(silent.connections(), 1);
}

// A daemon that answers every call, but each only after 700 ms: a paste's input-source work on the
// main thread waits on it for one budget in all, not for a time-out per call. The budget spent,
// the paste goes on as with a daemon that does not answer: nothing is typed under a source nobody
// knows, the clipboard comes back, and the caller copies the text instead.
TEST(IbusBus, APasteWaitsOnASlowDaemonForOneBudgetInAll) {
  constexpr auto kAnswerAfter = 700ms;
  FakeIbusBus slow(kAnswerAfter, {"xkb:fr::fra", "xkb:us::eng"}, "xkb:fr::fra");
  ASSERT_TRUE(slow.listening());
  IbusPasteRig rig;
  // Every answer takes the whole delay, so only this many calls fit in the budget, the last one
  // cut off when it runs out, however slow the machine.
  const int most = static_cast<int>(clipboard::kInputMethodBudget / kAnswerAfter) + 1;
  const std::string unread = "Failed to read the keyboard input source: IBus did not answer in time";
  // The first paste connects (its Hello is a call too); the second finds the connection made.
  for (int paste = 1; paste <= 2; ++paste) {
    // The late answer to the call cut off has come: the daemon was heard from, and is asked again.
    slow.wait_for_answers();
    int calls_before = slow.calls();
    auto result = rig.paste();
    EXPECT_LE(slow.calls() - calls_before, most) << "paste " << paste;
    // The Hello leaves too little for the first read. Later the source may be read in time, and
    // the text is then pasted under it (its listing cannot be: no switch); else nothing is typed.
    if (paste == 1 || !result) {
      ASSERT_FALSE(result) << "paste " << paste;
      EXPECT_EQ(result.error(), unread) << "paste " << paste;
      EXPECT_FALSE(rig.keys_sent()) << "paste " << paste;
    } else {
      EXPECT_TRUE(rig.keys_sent()) << "paste " << paste;
    }
    EXPECT_EQ(rig.clipboard->contents, IbusPasteRig::before()) << "paste " << paste;
  }
  EXPECT_EQ(slow.connections(), 1);
  EXPECT_EQ(slow.global_engine(), "xkb:fr::fra");
}

// The daemon hangs right after the paste's keys, so the put-back's call times out: the user's
// engine is switched back once the daemon answers again.
TEST(IbusBus, AnEngineWhosePutBackTimedOutComesBackOnceTheDaemonAnswers) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";
  ASSERT_TRUE(bus.set_global_engine("xkb:fr::fra", soon()));

  IbusPasteRig rig;
  rig.keys->typed = [&, c = rig.clipboard.get()] {
    c->keys_sent();
    daemon.pause(true);
  };
  // Once the paste has given up on the put-back, the daemon goes on.
  auto result = rig.paste([&] { daemon.pause(false); });
  EXPECT_TRUE(rig.keys_sent());
  // The put-back's own call timed out (or, on a loaded machine, the paste stopped waiting for it).
  ASSERT_FALSE(result);

  // The retries run on the main loop; this thread watches the engine meanwhile.
  IbusBus::GlobalEngine engine;
  std::thread watch([&] {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((engine = answered_engine(bus)).name != "xkb:fr::fra" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    rig.app.stop_loop();
  });
  rig.app.run_loop();
  watch.join();
  EXPECT_EQ(engine.name, "xkb:fr::fra") << "the user's engine did not come back";
  // The retries end (the next main-thread work they post is answered on this loop).
  std::thread wait_retries([&] {
    rig.platform.owed_put_back->wait_for_retries(60s);
    rig.app.stop_loop();
  });
  rig.app.run_loop();
  wait_retries.join();
}
