#include "platform/linux/ibus_bus.h"

#include <ibus.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>

#include "base/lazy_library.h"

namespace app_lib::platform::linux {

namespace {

// Opened when a paste first asks for the input method daemon, not with the program (see
// lazy_library.h): only the daemon's address is read through it.
struct IbusApi {
  static constexpr const char* kName = "libibus";
  static constexpr const char* kSoname = "libibus-1.0.so.5";
  decltype(&ibus_get_address) get_address = nullptr;

  void bind(LibraryBinder& b) { b(get_address, "ibus_get_address"); }
};

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";

struct Connected {
  GDBusConnection* connection = nullptr;
  bool timed_out = false;
};

// Connects and authenticates on a main context of this call's own, so the wait is bounded on any
// thread, the GTK main thread included, and nothing else runs meanwhile. Not as a message bus
// connection: GLib would then also wait for the bus's answer to its Hello, for 25 s whatever it is
// told, and a daemon that lets us in but never answers held the main thread that long.
Connected connect_within(const std::string& address, Clock::time_point deadline) {
  struct Wait {
    Connected result;
    bool done = false;
  } wait;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        w->result.connection = g_dbus_connection_new_for_address_finish(result, &error);
        if (error) {
          w->result.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
        }
        w->done = true;
      },
      &wait);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(left, 0)));
  g_source_set_callback(
      timer,
      [](gpointer c) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(c));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timer, context);
  while (!wait.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return wait.result;
}

enum class Hello { Waiting, Answered, Refused };

// What has come from the daemon on one connection, noted on GLib's message thread as it arrives.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  guint32 hello_serial = 0;
  Hello hello = Hello::Waiting;
  std::uint64_t messages = 0;
};

GDBusMessage* note_incoming(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming) return message;
  auto& heard = **static_cast<std::shared_ptr<Heard>*>(data);
  {
    std::lock_guard lock(heard.mutex);
    ++heard.messages;
    if (heard.hello == Hello::Waiting && heard.hello_serial != 0 &&
        g_dbus_message_get_reply_serial(message) == heard.hello_serial) {
      auto type = g_dbus_message_get_message_type(message);
      if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) heard.hello = Hello::Answered;
      if (type == G_DBUS_MESSAGE_TYPE_ERROR) heard.hello = Hello::Refused;
    }
  }
  heard.changed.notify_all();
  return message;
}

}  // namespace

// One connection to the daemon's bus. Its Hello goes out first; the connection serves calls once
// that has been answered, whenever that is. After a call that timed out, nothing is sent on it
// until the daemon is heard from again (the late answer), or for kIbusQuietFor.
struct IbusBus::Link {
  GDBusConnection* connection = nullptr;
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  guint filter = 0;
  std::optional<Clock::time_point> quiet_since;
  std::uint64_t heard_before_quiet = 0;

  ~Link() {
    g_dbus_connection_remove_filter(connection, filter);
    if (!g_dbus_connection_is_closed(connection)) g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
  }

  // Connects and says Hello, waiting for its answer until the deadline; a link whose Hello is not
  // answered by then is returned all the same, to be used once it is.
  static std::shared_ptr<Link> open(const std::string& address, Clock::time_point deadline, bool& timed_out) {
    auto connected = connect_within(address, deadline);
    timed_out = connected.timed_out;
    if (!connected.connection) return nullptr;
    auto link = std::make_shared<Link>();
    link->connection = connected.connection;
    link->filter = g_dbus_connection_add_filter(link->connection, note_incoming, new std::shared_ptr<Heard>(link->heard),
                                                [](gpointer data) { delete static_cast<std::shared_ptr<Heard>*>(data); });
    GDBusMessage* hello =
        g_dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    bool sent = false;
    {
      // The answer is told by its serial, known only once the message is on its way.
      std::lock_guard lock(link->heard->mutex);
      guint32 serial = 0;
      sent = g_dbus_connection_send_message(link->connection, hello, G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial, nullptr);
      link->heard->hello_serial = serial;
    }
    g_object_unref(hello);
    if (!sent) return nullptr;
    std::unique_lock lock(link->heard->mutex);
    link->heard->changed.wait_until(lock, deadline, [&] { return link->heard->hello != Hello::Waiting; });
    return link;
  }

  Hello hello() {
    std::lock_guard lock(heard->mutex);
    return heard->hello;
  }
  std::uint64_t messages() {
    std::lock_guard lock(heard->mutex);
    return heard->messages;
  }
  bool closed() const { return g_dbus_connection_is_closed(connection); }
  void went_quiet(std::uint64_t heard_before) {
    quiet_since = Clock::now();
    heard_before_quiet = heard_before;
  }
  bool quiet() {
    if (quiet_since && (messages() != heard_before_quiet || Clock::now() - *quiet_since >= kIbusQuietFor)) {
      quiet_since.reset();
    }
    return quiet_since.has_value();
  }
};

namespace {

// The engine name in a serialised engine description, ('IBusEngineDesc', a{sv}, name, ...), which
// may come wrapped in variants.
std::optional<std::string> engine_name(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  std::optional<std::string> name;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(inner) > 2) {
    GVariant* field = g_variant_get_child_value(inner, 2);
    if (g_variant_is_of_type(field, G_VARIANT_TYPE_STRING)) name = g_variant_get_string(field, nullptr);
    g_variant_unref(field);
  }
  g_variant_unref(inner);
  return name;
}

}  // namespace

IbusBus::~IbusBus() = default;

std::shared_ptr<IbusBus::Link> IbusBus::link(Deadline deadline, bool& opened) {
  opened = false;
  // The daemon writes its address into a file of the user's for this display, or the session sets
  // IBUS_ADDRESS; a daemon that has gone counts as none.
  // Without the library there is no daemon this program could speak to.
  auto ibus = lazy_library<IbusApi>();
  const gchar* found = ibus ? (*ibus)->get_address() : nullptr;
  std::string address = found ? found : "";
  not_answering_ = false;
  if (address != address_ || (link_ && link_->closed())) {
    link_.reset();
    connect_timed_out_at_.reset();
  }
  if (link_) {
    auto hello = link_->hello();
    if (hello == Hello::Answered) return link_;
    if (hello == Hello::Refused) {
      link_.reset();
      return nullptr;
    }
  }
  auto now = Clock::now();
  if (connect_timed_out_at_ && now - *connect_timed_out_at_ < kIbusQuietFor) {
    not_answering_ = true;
    return nullptr;
  }
  // Out of time before connecting: the daemon is not tried, nor taken for one that did not answer.
  if (!address.empty() && now >= deadline) {
    not_answering_ = true;
    return nullptr;
  }
  link_.reset();
  connect_timed_out_at_.reset();
  address_ = address;
  if (address.empty()) return nullptr;
  bool timed_out = false;
  link_ = Link::open(address, deadline, timed_out);
  opened = true;
  auto hello = link_ ? link_->hello() : Hello::Refused;
  if (hello == Hello::Answered) return link_;
  if (hello == Hello::Refused) link_.reset();
  if (timed_out || link_) {
    // Let in but not answered, or not even let in, in time: there, but not answering.
    connect_timed_out_at_ = now;
    not_answering_ = true;
  }
  return nullptr;
}

GVariant* IbusBus::call(const char* interface, const char* method, GVariant* args, const GVariantType* reply,
                        Deadline deadline, GError** error) {
  auto usable = [&](bool& opened) -> std::shared_ptr<Link> {
    auto bus = link(deadline, opened);
    if (bus && bus->quiet()) {
      not_answering_ = true;
      return nullptr;
    }
    return bus;
  };
  auto send = [&](Link& bus) -> GVariant* {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      // Our time is up, not the daemon's: it is not waited on, and not taken for quiet.
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "No time left to ask IBus");
      return nullptr;
    }
    auto heard_before = bus.messages();
    GVariant* answer = g_dbus_connection_call_sync(bus.connection, kService, kPath, interface, method, args, reply,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(left), nullptr, error);
    if (!answer && g_error_matches(*error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) bus.went_quiet(heard_before);
    return answer;
  };
  if (args) g_variant_ref_sink(args);
  GVariant* answer = nullptr;
  bool opened = false;
  auto bus = usable(opened);
  if (bus) {
    answer = send(*bus);
    // A daemon that went away (or was restarted) since the last call shows as a closed bus: asked
    // once more on a new connection, which finds the new daemon or none. One that closes the
    // connection this call has just made is not connected to again.
    if (!answer && bus->closed() && !opened) {
      g_clear_error(error);
      bus = usable(opened);
      if (bus) answer = send(*bus);
    }
  }
  if (!bus && not_answering_) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "IBus did not answer");
  if (args) g_variant_unref(args);
  return answer;
}

IbusBus::GlobalEngine IbusBus::global_engine(Deadline deadline) {
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kService, "GlobalEngine"),
                         G_VARIANT_TYPE("(v)"), deadline, &error);
  if (!reply && !error) return {State::NoDaemon, {}};
  if (!reply) {
    // An answer of the daemon's own ("No global engine.") is one; a time-out or a closed bus is not.
    bool answered = g_dbus_error_is_remote_error(error);
    g_error_free(error);
    return {answered ? State::NoEngine : State::Failed, {}};
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  auto name = engine_name(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  if (!name || name->empty()) return {State::NoEngine, {}};
  return {State::Engine, *name};
}

std::optional<std::vector<std::string>> IbusBus::engines_among(const std::vector<std::string>& names,
                                                               Deadline deadline) {
  std::lock_guard lock(mutex_);
  GVariantBuilder wanted;
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("as"));
  for (const auto& name : names) g_variant_builder_add(&wanted, "s", name.c_str());
  GError* error = nullptr;
  GVariant* reply =
      call(kService, "GetEnginesByNames", g_variant_new("(as)", &wanted), G_VARIANT_TYPE("(av)"), deadline, &error);
  if (error) g_error_free(error);
  if (!reply) return std::nullopt;
  std::vector<std::string> found;
  GVariant* engines = g_variant_get_child_value(reply, 0);
  for (gsize i = 0, n = g_variant_n_children(engines); i < n; ++i) {
    GVariant* engine = g_variant_get_child_value(engines, i);
    if (auto name = engine_name(engine)) found.push_back(*name);
    g_variant_unref(engine);
  }
  g_variant_unref(engines);
  g_variant_unref(reply);
  return found;
}

bool IbusBus::set_global_engine(const std::string& name, Deadline deadline) {
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  GVariant* reply = call(kService, "SetGlobalEngine", g_variant_new("(s)", name.c_str()), nullptr, deadline, &error);
  if (error) g_error_free(error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace app_lib::platform::linux
