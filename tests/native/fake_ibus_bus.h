#pragma once
// A stand-in for the IBus daemon's bus on a private address (IBUS_ADDRESS points at it while it
// lives). It lets every client of this user in and then answers each call, Hello included, after a
// set delay, as a daemon that is slow but answers; or never answers anything, as a daemon wedged
// after accepting. It knows a list of engines and holds the global engine, and counts the
// connections made to it (each before its authentication, so a client that is back from
// connecting has been counted) and the calls it received. It can also hang up on every call but
// the Hello, as a daemon that goes away does.
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_lib::test {

class FakeIbusBus {
 public:
  using Clock = std::chrono::steady_clock;

  // `answer_after`: none for a bus that never answers.
  explicit FakeIbusBus(std::optional<std::chrono::milliseconds> answer_after, std::vector<std::string> engines = {},
                       std::optional<std::string> global = std::nullopt)
      : answer_after_(answer_after), engines_(std::move(engines)), global_(std::move(global)) {
    root_ = std::filesystem::temp_directory_path() / ("vumo-fake-ibus-" + std::to_string(::getpid()));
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
    if (listener_) accepting_ = std::thread([this] { accept(); });
    if (listener_ && answer_after_) answering_ = std::thread([this] { answer(); });
    ::setenv("IBUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }
  FakeIbusBus(const FakeIbusBus&) = delete;
  FakeIbusBus& operator=(const FakeIbusBus&) = delete;

  ~FakeIbusBus() {
    g_cancellable_cancel(cancellable_);
    if (accepting_.joinable()) accepting_.join();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (answering_.joinable()) answering_.join();
    {
      std::lock_guard lock(mutex_);
      for (auto& call : due_) release(call);
      due_.clear();
    }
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
  // From now on a call other than the Hello closes its connection instead of being answered.
  void hang_up_on_calls() { hangs_up_ = true; }
  int connections() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<std::string> global_engine() {
    std::lock_guard lock(mutex_);
    return global_;
  }
  // Until every call received so far has had its answer sent.
  void wait_for_answers() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return due_.empty(); });
  }

 private:
  struct Call {
    GDBusConnection* connection;
    GDBusMessage* message;
    Clock::time_point due;
  };

  static void release(Call& call) {
    g_object_unref(call.message);
    g_object_unref(call.connection);
  }

  void accept() {
    gchar* guid = g_dbus_generate_guid();
    while (GSocket* peer = g_socket_accept(listener_, cancellable_, nullptr)) {
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      GSocketConnection* stream = g_socket_connection_factory_create_connection(peer);
      g_object_unref(peer);
      // A silent bus never reads its messages, so nothing is ever answered.
      auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER |
                                                     G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_REQUIRE_SAME_USER |
                                                     G_DBUS_CONNECTION_FLAGS_DELAY_MESSAGE_PROCESSING);
      GDBusConnection* bus = g_dbus_connection_new_sync(G_IO_STREAM(stream), guid, flags, nullptr, cancellable_, nullptr);
      g_object_unref(stream);
      if (!bus) continue;
      connections_.push_back(bus);
      if (answer_after_) {
        g_dbus_connection_add_filter(bus, &FakeIbusBus::note_call, this, nullptr);
        g_dbus_connection_start_message_processing(bus);
      }
    }
    g_free(guid);
  }

  // On GLib's message thread, which the client's connection in this process shares: nothing may
  // wait here, so the answer is left to the answering thread.
  static GDBusMessage* note_call(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    auto* self = static_cast<FakeIbusBus*>(data);
    bool hello = g_strcmp0(g_dbus_message_get_member(message), "Hello") == 0;
    {
      std::lock_guard lock(self->mutex_);
      if (self->closing_ || (self->hangs_up_ && !hello)) {
        if (!self->closing_) ++self->calls_;
        g_object_unref(message);
        if (self->hangs_up_) g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
        return nullptr;
      }
      ++self->calls_;
      self->due_.push_back({G_DBUS_CONNECTION(g_object_ref(connection)), message, Clock::now() + *self->answer_after_});
    }
    self->changed_.notify_all();
    return nullptr;
  }

  void answer() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return closing_ || !due_.empty(); });
      if (closing_) return;
      auto due = due_.front().due;
      if (changed_.wait_until(lock, due, [&] { return closing_; })) return;
      Call call = due_.front();
      GDBusMessage* reply = reply_to(call.message);
      lock.unlock();
      g_dbus_connection_send_message(call.connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(reply);
      lock.lock();
      release(call);
      due_.pop_front();
      changed_.notify_all();
    }
  }

  // An engine as IBus serialises it: ('IBusEngineDesc', attachments, name, long name, ...).
  static GVariant* engine(const std::string& name) {
    return g_variant_new_variant(g_variant_new("(s@a{sv}ss)", "IBusEngineDesc",
                                               g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), name.c_str(),
                                               name.c_str()));
  }

  bool knows(const std::string& name) const { return std::find(engines_.begin(), engines_.end(), name) != engines_.end(); }

  // Called with the lock held.
  GDBusMessage* reply_to(GDBusMessage* call) {
    std::string member = g_dbus_message_get_member(call) ? g_dbus_message_get_member(call) : "";
    GVariant* args = g_dbus_message_get_body(call);
    auto error = [&](const char* name, const char* text) { return g_dbus_message_new_method_error_literal(call, name, text); };
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    if (member == "Hello") {
      g_dbus_message_set_body(reply, g_variant_new("(s)", ":1.1"));
    } else if (member == "Get") {
      g_object_unref(reply);
      if (!global_) return error("org.freedesktop.DBus.Error.Failed", "No global engine.");
      reply = g_dbus_message_new_method_reply(call);
      g_dbus_message_set_body(reply, g_variant_new("(v)", engine(*global_)));
    } else if (member == "GetEnginesByNames" && args) {
      GVariantBuilder found;
      g_variant_builder_init(&found, G_VARIANT_TYPE("av"));
      GVariantIter* names = nullptr;
      const gchar* name = nullptr;
      g_variant_get(args, "(as)", &names);
      while (g_variant_iter_next(names, "&s", &name)) {
        if (knows(name)) g_variant_builder_add(&found, "v", engine(name));
      }
      g_variant_iter_free(names);
      g_dbus_message_set_body(reply, g_variant_new("(av)", &found));
    } else if (member == "SetGlobalEngine" && args) {
      const gchar* name = nullptr;
      g_variant_get(args, "(&s)", &name);
      if (!knows(name)) {
        g_object_unref(reply);
        return error("org.freedesktop.DBus.Error.Failed", "Can not find engine.");
      }
      global_ = name;
    } else {
      g_object_unref(reply);
      return error("org.freedesktop.DBus.Error.UnknownMethod", "No such method.");
    }
    return reply;
  }

  std::optional<std::chrono::milliseconds> answer_after_;
  std::atomic<bool> hangs_up_ = false;
  std::vector<std::string> engines_;
  std::filesystem::path root_;
  GSocket* listener_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::thread accepting_;
  std::thread answering_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  int accepted_ = 0;
  int calls_ = 0;
  std::optional<std::string> global_;
  std::deque<Call> due_;
  std::vector<GDBusConnection*> connections_;
};

}  // namespace app_lib::test
