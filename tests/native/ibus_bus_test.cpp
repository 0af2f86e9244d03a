// The IBus client and the desktop's input sources against a real ibus-daemon of the test's own,
// on a private address, without a display or a session bus; and against a bus that lets clients in
// and never answers, as a wedged daemon does.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/input_source_plan.h"
#include "platform/linux/ibus_bus.h"
#include "platform/linux/input_source_xkb.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/frontmost.h"
#include "platform/sim/paste.h"
#include "test_app.h"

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
      auto state = bus.global_engine().state;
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
  auto engine = bus.global_engine();
  while (engine.state == IbusBus::State::Failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    engine = bus.global_engine();
  }
  return engine;
}

// A bus that lets every client of this user in (the authentication done) and then never answers
// anything, Hello included: a daemon wedged after accepting. It counts the connections made to it,
// each before its authentication, so a client that is back from connecting has been counted.
class SilentBus {
 public:
  SilentBus() {
    root_ = std::filesystem::temp_directory_path() / ("vumo-silent-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    auto path = (root_ / "bus").string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof(where.sun_path) - 1);
    bool listening = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0 && ::listen(fd, 8) == 0;
    listener_ = listening ? g_socket_new_from_fd(fd, nullptr) : nullptr;
    if (!listener_ && fd >= 0) ::close(fd);
    cancellable_ = g_cancellable_new();
    if (listener_) thread_ = std::thread([this] { serve(); });
    ::setenv("IBUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }
  ~SilentBus() {
    g_cancellable_cancel(cancellable_);
    if (thread_.joinable()) thread_.join();
    for (auto* connection : connections_) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (listener_) g_object_unref(listener_);
    g_object_unref(cancellable_);
    ::unsetenv("IBUS_ADDRESS");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool listening() const { return listener_ != nullptr; }
  int connections() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

 private:
  void serve() {
    gchar* guid = g_dbus_generate_guid();
    while (GSocket* peer = g_socket_accept(listener_, cancellable_, nullptr)) {
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      GSocketConnection* stream = g_socket_connection_factory_create_connection(peer);
      g_object_unref(peer);
      // Its messages are never read, so nothing is ever answered.
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                                     G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER |
                                                     G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING);
      GDBusConnection* bus = g_dbus_connection_new_sync(G_IO_STREAM(stream), guid, flags, nullptr, cancellable_, nullptr);
      g_object_unref(stream);
      if (bus) connections_.push_back(bus);
    }
    g_free(guid);
  }

  std::filesystem::path root_;
  GSocket* listener_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  int accepted_ = 0;
  std::vector<GDBusConnection*> connections_;
};

// A paste's facilities with the desktop's own input sources and in-memory everything else.
struct IbusPasteRig {
  test::TestApp app;
  platform::sim::Timeline timeline;
  std::shared_ptr<platform::sim::Clipboard> clipboard = std::make_shared<platform::sim::Clipboard>(timeline);
  std::shared_ptr<platform::sim::PasteKeys> keys = std::make_shared<platform::sim::PasteKeys>(timeline);
  std::shared_ptr<platform::sim::Frontmost> frontmost = std::make_shared<platform::sim::Frontmost>(timeline);
  clipboard::PastePlatform platform{clipboard, keys, platform::linux::make_input_sources(), frontmost,
                                    &clipboard::linux_layout_table(), std::make_shared<clipboard::SystemDelay>(), nullptr};

  IbusPasteRig() {
    frontmost->app = platform::FrontmostApp{4242, 7, "org.example.Editor", "Editor", "Editor", {}};
    clipboard->contents = {{"UTF8_STRING", {'b', 'e', 'f', 'o', 'r', 'e'}, "UTF8_STRING", 8}};
    // Reads are not seen: the fixed restore delay is waited after the keys.
    clipboard->observe = false;
    keys->typed = [c = clipboard.get()] { c->keys_sent(); };
  }
  // Pastes on a thread of its own while this one runs the main loop; `then` runs on the paste's
  // thread before the loop is let go.
  VoidResult paste(std::function<void()> then = {}) {
    VoidResult result;
    std::thread paste([&] {
      result = clipboard::paste_at_cursor_with(app, platform, "hello");
      if (then) then();
      app.stop_loop();
    });
    app.run_loop();
    paste.join();
    return result;
  }
  bool keys_sent() {
    auto log = timeline.log();
    return std::any_of(log.begin(), log.end(), [](const std::string& step) { return step.starts_with("keys "); });
  }
};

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

  // A daemon that does not answer is not taken for an absent one, and is not waited on again
  // until it has been heard from.
  daemon.pause(true);
  EXPECT_EQ(bus.global_engine().state, IbusBus::State::Failed);
  EXPECT_FALSE(bus.set_global_engine("xkb:gb::eng"));
  daemon.pause(false);
  // It answers again once its late answer has come.
  EXPECT_EQ(answered_engine(bus).state, IbusBus::State::Engine);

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

// A bus that lets us in and never answers, its Hello included, costs one time-out of ours (GLib's
// own connect waited 25 s for the Hello, on the main thread), and is not connected to or waited on
// again while it stays silent.
TEST(IbusBus, ABusThatNeverAnswersCostsOneTimeOut) {
  SilentBus silent;
  ASSERT_TRUE(silent.listening());
  IbusBus bus;
  // The guard is far above the time-out and far below GLib's 25 s.
  auto first = std::async(std::launch::async, [&] { return bus.global_engine().state; });
  ASSERT_EQ(first.wait_for(12s), std::future_status::ready) << "the first call waited on the silent bus past its bound";
  EXPECT_EQ(first.get(), IbusBus::State::Failed);
  EXPECT_FALSE(bus.set_global_engine("xkb:us::eng"));
  EXPECT_EQ(bus.engines_among({"xkb:us::eng"}), std::nullopt);
  EXPECT_EQ(bus.global_engine().state, IbusBus::State::Failed);
  EXPECT_EQ(silent.connections(), 1);
  auto sources = platform::linux::make_input_sources();
  auto current = sources->current_id();
  EXPECT_FALSE(current) << "a daemon that does not answer has no known source";
}

// The paste under such a bus: its switch fails within the paste's own bounds, no keys are typed
// under a source nobody knows, the clipboard comes back, and the caller copies instead.
TEST(IbusBus, APasteUnderABusThatNeverAnswersCountsAsAFailedSwitch) {
  SilentBus silent;
  ASSERT_TRUE(silent.listening());
  IbusPasteRig rig;
  auto result = rig.paste();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to read the keyboard input source: IBus did not answer in time");
  EXPECT_FALSE(rig.keys_sent());
  EXPECT_EQ(rig.clipboard->contents, (platform::ClipboardSnapshot{{"UTF8_STRING", {'b', 'e', 'f', 'o', 'r', 'e'}, "UTF8_STRING", 8}}));
  // A later paste meets the silent bus without connecting or waiting again.
  auto again = rig.paste();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), result.error());
  EXPECT_EQ(silent.connections(), 1);
}

// The daemon hangs right after the paste's keys, so the put-back's call times out: the user's
// engine is switched back once the daemon answers again.
TEST(IbusBus, AnEngineWhosePutBackTimedOutComesBackOnceTheDaemonAnswers) {
  if (!have_ibus()) GTEST_SKIP() << "ibus-daemon is not installed";
  IbusDaemon daemon;
  IbusBus bus;
  ASSERT_TRUE(daemon.wait_ready(bus)) << "ibus-daemon did not come up";
  ASSERT_TRUE(bus.set_global_engine("xkb:fr::fra"));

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
