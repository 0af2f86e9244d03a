// Calls with a time-out to a peer that answers in order, on a private bus of the test's own: a
// slow peer's late answers are waited for before it is sent anything more.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/linux/bounded_calls.h"

using app_lib::platform::linux::BoundedCalls;

namespace {

// A peer on the bus whose method "Delay(u ms)" answers after that long, one call after another as
// a main loop does, counting the calls it was sent.
class SlowPeer {
 public:
  explicit SlowPeer(const std::string& address) {
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='test.Slow'><method name='Delay'><arg type='u' direction='in'/>"
          "<arg type='u' direction='out'/></method></interface></node>",
          nullptr);
      g_dbus_connection_register_object(bus_, "/test", node->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      name_ = g_dbus_connection_get_unique_name(bus_);
      ready = true;
      loop_ = g_main_loop_new(context_, FALSE);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    while (!ready) std::this_thread::yield();
  }
  ~SlowPeer() {
    while (!loop_ || !g_main_loop_is_running(loop_)) std::this_thread::yield();
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_context_unref(context_);
  }
  const std::string& name() const { return name_; }
  int calls() const { return calls_; }

 private:
  // The answer waits on the peer's own loop, which takes the next call only after it.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SlowPeer*>(data);
    ++self->calls_;
    guint ms = 0;
    g_variant_get(parameters, "(u)", &ms);
    g_usleep(static_cast<gulong>(ms) * 1000);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ms));
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string name_;
  std::atomic<int> calls_{0};
  std::thread thread_;
};

class BoundedCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    ASSERT_NE(out, nullptr);
    char address[512] = {};
    int pid = 0;
    ASSERT_EQ(fscanf(out, "%511s %d", address, &pid), 2);
    pclose(out);
    daemon_pid_ = pid;
    address_ = address;
    bus_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
  }
  void TearDown() override {
    if (bus_) g_object_unref(bus_);
    if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
  }

  // The answer's number, or the error's code.
  static std::pair<int, int> delay(BoundedCalls& calls, const SlowPeer& peer, guint ms, int timeout_ms) {
    GError* error = nullptr;
    GVariant* answer = calls.call(peer.name().c_str(), "/test", "test.Slow", "Delay", g_variant_new("(u)", ms),
                                  G_VARIANT_TYPE("(u)"), timeout_ms, &error);
    if (!answer) {
      int code = error && error->domain == G_IO_ERROR ? error->code : -1;
      g_clear_error(&error);
      return {-1, code};
    }
    guint value = 0;
    g_variant_get(answer, "(u)", &value);
    g_variant_unref(answer);
    return {static_cast<int>(value), 0};
  }

  std::string address_;
  int daemon_pid_ = 0;
  GDBusConnection* bus_ = nullptr;
};

TEST_F(BoundedCallsTest, APeerIsSentNothingWhileItOwesALateAnswer) {
  SlowPeer slow(address_);
  BoundedCalls calls(bus_);
  EXPECT_EQ(delay(calls, slow, 0, 5000), std::make_pair(0, 0));

  // Busy for 1.5 s: the call times out, and the answer is owed.
  EXPECT_EQ(delay(calls, slow, 1500, 100), std::make_pair(-1, int(G_IO_ERROR_TIMED_OUT)));
  EXPECT_EQ(calls.owed(slow.name()), 1);
  // Polled meanwhile, it is sent nothing: each call waits its bound for the late answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(delay(calls, slow, 0, 100), std::make_pair(-1, int(G_IO_ERROR_BUSY)));
  EXPECT_EQ(slow.calls(), 2);

  // A call whose bound outlasts the late answer waits for it, then is answered itself.
  EXPECT_EQ(delay(calls, slow, 7, 5000), std::make_pair(7, 0));
  EXPECT_EQ(calls.owed(slow.name()), 0);
  EXPECT_EQ(slow.calls(), 3);
}

TEST_F(BoundedCallsTest, APeerThatOwesHoldsUpNoOther) {
  SlowPeer slow(address_);
  SlowPeer quick(address_);
  BoundedCalls calls(bus_);
  EXPECT_EQ(delay(calls, slow, 1000, 50), std::make_pair(-1, int(G_IO_ERROR_TIMED_OUT)));
  EXPECT_EQ(delay(calls, quick, 3, 5000), std::make_pair(3, 0));
  EXPECT_EQ(calls.owed(quick.name()), 0);
  EXPECT_EQ(calls.owed(slow.name()), 1);
}

// An owed answer holds its call, and the call holds the connection, until the answer is dispatched
// where the calls wait; destroyed calls let go of both, whether the peer is still at work or its
// answer is already in but not yet read.
TEST_F(BoundedCallsTest, DestroyedCallsLetGoOfTheAnswersTheyAreOwed) {
  struct Case {
    const char* name;
    guint peer_ms;   // how long the peer takes for the call that times out
    int settle_ms;   // how long after the time-out the calls are destroyed
  };
  for (const Case& c : {Case{"the peer still works", 1500, 0}, Case{"the answer is in", 150, 600}}) {
    SCOPED_TRACE(c.name);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GDBusConnection* alive = bus;
    g_object_add_weak_pointer(G_OBJECT(bus), reinterpret_cast<gpointer*>(&alive));
    SlowPeer slow(address_);
    {
      BoundedCalls calls(bus);
      EXPECT_EQ(delay(calls, slow, c.peer_ms, 50), std::make_pair(-1, int(G_IO_ERROR_TIMED_OUT)));
      EXPECT_EQ(calls.owed(slow.name()), 1);
      g_usleep(static_cast<gulong>(c.settle_ms) * 1000);
    }
    // The only reference left is this one: the connection goes with it.
    g_object_unref(bus);
    EXPECT_EQ(alive, nullptr) << "a call the calls gave up still holds the connection";
    if (alive) g_object_remove_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer*>(&alive));
  }
}

}  // namespace
