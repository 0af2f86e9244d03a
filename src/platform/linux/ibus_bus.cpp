#include "platform/linux/ibus_bus.h"

#include <ibus.h>

namespace app_lib::platform::linux {

namespace {

constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";

struct Connected {
  GDBusConnection* connection = nullptr;
  bool timed_out = false;
};

// Connects on a main context of this call's own, so the wait is bounded on any thread, the GTK main
// thread included, and nothing else runs meanwhile.
Connected connect_within(const std::string& address, std::chrono::milliseconds timeout) {
  struct Wait {
    Connected result;
    bool done = false;
  } wait;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable,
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
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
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

IbusBus::~IbusBus() {
  if (connection_) g_object_unref(connection_);
}

GDBusConnection* IbusBus::connection() {
  // The daemon writes its address into a file of the user's for this display, or the session sets
  // IBUS_ADDRESS; a daemon that has gone counts as none.
  const gchar* found = ibus_get_address();
  std::string address = found ? found : "";
  if (connection_ && (address != address_ || g_dbus_connection_is_closed(connection_))) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  connect_timed_out_ = false;
  if (connection_ || address.empty()) return connection_;
  address_ = address;
  auto connected = connect_within(address, kIbusCallTimeout);
  connection_ = connected.connection;
  connect_timed_out_ = connected.timed_out;
  return connection_;
}

GVariant* IbusBus::call(const char* interface, const char* method, GVariant* args, const GVariantType* reply,
                        GError** error) {
  GDBusConnection* bus = connection();
  if (!bus) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    // A daemon that does not let us in within the time-out is there, but not answering.
    if (connect_timed_out_) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "IBus did not answer");
    return nullptr;
  }
  if (args) g_variant_ref_sink(args);
  auto send = [&](GDBusConnection* to) {
    return g_dbus_connection_call_sync(to, kService, kPath, interface, method, args, reply,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(kIbusCallTimeout.count()),
                                       nullptr, error);
  };
  GVariant* answer = send(bus);
  // A daemon that went away (or was restarted) shows as a closed bus: asked once more on a new
  // connection, which finds the new daemon or none.
  if (!answer && g_dbus_connection_is_closed(bus)) {
    g_clear_error(error);
    if (GDBusConnection* again = connection()) {
      answer = send(again);
    } else if (connect_timed_out_) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "IBus did not answer");
    }
  }
  if (args) g_variant_unref(args);
  return answer;
}

IbusBus::GlobalEngine IbusBus::global_engine() {
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kService, "GlobalEngine"),
                         G_VARIANT_TYPE("(v)"), &error);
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

std::optional<std::vector<std::string>> IbusBus::engines_among(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  GVariantBuilder wanted;
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("as"));
  for (const auto& name : names) g_variant_builder_add(&wanted, "s", name.c_str());
  GError* error = nullptr;
  GVariant* reply = call(kService, "GetEnginesByNames", g_variant_new("(as)", &wanted), G_VARIANT_TYPE("(av)"), &error);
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

bool IbusBus::set_global_engine(const std::string& name) {
  std::lock_guard lock(mutex_);
  GError* error = nullptr;
  GVariant* reply = call(kService, "SetGlobalEngine", g_variant_new("(s)", name.c_str()), nullptr, &error);
  if (error) g_error_free(error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace app_lib::platform::linux
