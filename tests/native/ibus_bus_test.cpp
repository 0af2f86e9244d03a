// The IBus client and the desktop's input sources against a real ibus-daemon of the test's own,
// on a private address, without a display or a session bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "clipboard/input_source_plan.h"
#include "platform/linux/ibus_bus.h"
#include "platform/linux/input_source_xkb.h"

using namespace app_lib;
using namespace std::chrono_literals;
using platform::linux::IbusBus;

namespace {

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
      if (bus.global_engine().state != IbusBus::State::NoDaemon) return true;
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

}  // namespace

TEST(IbusBus, ReadsAndSetsTheGlobalEngineAndKnowsWhenTheDaemonIsGoneOrHung) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";

  EXPECT_EQ(bus.global_engine().state, IbusBus::State::NoEngine);
  ASSERT_TRUE(bus.set_global_engine("xkb:us::eng"));
  auto engine = bus.global_engine();
  EXPECT_EQ(engine.state, IbusBus::State::Engine);
  EXPECT_EQ(engine.name, "xkb:us::eng");
  EXPECT_FALSE(bus.set_global_engine("no-such-engine"));
  EXPECT_EQ(bus.global_engine().name, "xkb:us::eng");
  EXPECT_EQ(bus.engines_among({"xkb:us", "xkb:gb::eng", "no-such-engine", "xkb:us::eng"}),
            (std::vector<std::string>{"xkb:gb::eng", "xkb:us::eng"}));

  // A daemon that does not answer is not taken for an absent one.
  daemon.pause(true);
  EXPECT_EQ(bus.global_engine().state, IbusBus::State::Failed);
  EXPECT_FALSE(bus.set_global_engine("xkb:gb::eng"));
  daemon.pause(false);
  // What it was asked while it hung it may still do; it answers again afterwards.
  EXPECT_EQ(bus.global_engine().state, IbusBus::State::Engine);

  daemon.stop();
  EXPECT_EQ(bus.global_engine().state, IbusBus::State::NoDaemon);
}

// The paste's switch and put-back through the desktop's input sources, with IBus's own engine
// names: a layout that types V elsewhere is switched to the US engine and back.
TEST(IbusBus, ThePastesSwitchGoesToTheUsEngineAndBack) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";
  ASSERT_TRUE(bus.set_global_engine("xkb:fr::fra"));

  auto sources = platform::linux::make_input_sources();
  EXPECT_EQ(sources->current_id(), "xkb:fr::fra");
  auto transition = clipboard::prepare_input_source_for_paste(*sources, clipboard::linux_layout_table());
  ASSERT_TRUE(transition) << transition.error();
  EXPECT_EQ(*transition, (clipboard::InputSourceTransition{"xkb:fr::fra", true}));
  EXPECT_EQ(bus.global_engine().name, "xkb:us::eng");
  ASSERT_TRUE(clipboard::restore_input_source_after_paste(*sources, *transition));
  EXPECT_EQ(bus.global_engine().name, "xkb:fr::fra");
}
