/*
 * Claims the application id as a name on the session bus, or asks the process that holds it to
 * show its window. claim() connects, registers the object with the Show method, then requests the
 * name in up to three rounds; what the bus and the current owner answer decides the outcome. The
 * object registered on the bus calls the handler that on_activate() stores, so the returned
 * instance has to live as long as later starts are to be answered. The destructor takes the object
 * off the bus before it drops the connection.
 */
#include "shell/single_instance.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::shell {
namespace {

constexpr const char* kTarget = "app_lib::shell";

// How long a start waits for the running instance to answer, and a restart for the bus to hand
// it the id its old image held.
constexpr int kAnswerTimeoutMs = 3000;
constexpr auto kRestartWait = std::chrono::seconds(5);
constexpr int kBusTimeoutMs = 5000;

// The bus's name flags and RequestName replies.
constexpr guint32 kDoNotQueue = 4;
// A request with kDoNotQueue for a name that another connection holds gets none of these but 3,
// "exists"; claim() treats whatever is not ownership as held by another.
constexpr guint32 kPrimaryOwner = 1, kInQueue = 2, kAlreadyOwner = 4;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, GErrorFree>;
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, GVariantUnref>;

// The object a running instance offers later starts: its path follows the id.
std::string object_path(const std::string& app_id) {
  // Object paths allow only letters, digits and underscores between slashes, so
  // "org.example.my-app" becomes "/org/example/my_app". Both starts must derive the same path, or
  // the Show call misses the object.
  std::string path = "/" + app_id;
  for (char& c : path)
    if (c == '.' || c == '-') c = c == '.' ? '/' : '_';
  return path;
}
std::string interface_name(const std::string& app_id) { return app_id + ".Instance"; }

// Returns null with `error` set when the call fails. A reply of a shape other than `reply_type` is
// a failure too, so callers unpack without checking. The floating `parameters` are consumed by the
// call.
Variant call_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type,
                 Error& error) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                                                nullptr, &raw);
  error.reset(raw);
  return Variant(reply);
}

std::optional<std::string> name_owner(GDBusConnection* bus, const std::string& app_id) {
  Error error;
  auto reply = call_bus(bus, "GetNameOwner", g_variant_new("(s)", app_id.c_str()), "(s)", error);
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  // "&s" borrows the text from the reply, so it is copied before the reply is freed.
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

// The owner left between the look-up and the call: the claim is tried again.
bool owner_went_away(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

}  // namespace

// The whole text has to be the number: for process 123 the marker "123" holds, while "123x", "124"
// and an empty one do not.
bool SingleInstance::restart_marker_holds(std::optional<std::string_view> marker, pid_t self) {
  if (!marker || marker->empty()) return false;
  long long pid = 0;
  auto [end, ec] = std::from_chars(marker->data(), marker->data() + marker->size(), pid);
  return ec == std::errc() && end == marker->data() + marker->size() && pid == self;
}

// Executing a new image keeps the process id, so the number written here equals the getpid() that
// claim() compares it with.
void SingleInstance::mark_restart() { setenv(kRestartVariable, std::to_string(::getpid()).c_str(), 1); }

SingleInstance::Claim SingleInstance::claim(const std::string& app_id, const std::string& product) {
  // Read once and removed, so nothing this program starts inherits it.
  std::optional<std::string> marker;
  // Copied into a string first, because the pointer from getenv may not be used after unsetenv.
  if (const char* value = std::getenv(kRestartVariable)) marker = value;
  unsetenv(kRestartVariable);
  const bool restarting = restart_marker_holds(marker, ::getpid());

  Claim result;
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  auto refuse = [&result](std::string message) {
    result.outcome = Outcome::Refused;
    result.message = std::move(message);
    return std::move(result);
  };
  // An id that cannot be a well-known bus name, such as one without a dot, cannot be claimed; the
  // start goes on as Primary, the default outcome, with an instance that has no bus.
  if (!g_dbus_is_name(app_id.c_str()) || g_dbus_is_unique_name(app_id.c_str())) {
    result.instance = std::move(self);
    return result;
  }
  {
    GError* raw = nullptr;
    self->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    Error error(raw);
    if (!self->bus_) {
      logging::warn(kTarget, "No session bus ({}); running without the one-instance check",
                    error ? error->message : "unknown error");
      result.instance = std::move(self);
      return result;
    }
  }
  // Compared with GetNameOwner's answer below to tell whether the queue has handed the id to this
  // connection.
  const char* own_name = g_dbus_connection_get_unique_name(self->bus_);

  // Offered before the id is owned, so a start that finds the id owned also finds the object.
  {
    const std::string xml =
        fmt::format("<node><interface name='{}'><method name='Show'/></interface></node>", interface_name(app_id));
    GError* raw = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), &raw);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* instance = static_cast<SingleInstance*>(data);
          logging::info(kTarget, "Another start asked for the main window");
          // Before on_activate() has stored a handler the call is still answered, so the other
          // start does not wait for its timeout.
          if (instance->handler_) instance->handler_();
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    // The callback gets the raw pointer; moving the unique_ptr into the result leaves the object
    // at the same address. Calls arrive through the main context of the registering thread, so
    // they are answered only while that thread runs its loop.
    if (node)
      self->registration_ = g_dbus_connection_register_object(self->bus_, object_path(app_id).c_str(),
                                                              node->interfaces[0], &vtable, self.get(), nullptr, &raw);
    Error error(raw);
    if (node) g_dbus_node_info_unref(node);
    if (!self->registration_)
      return refuse(fmt::format("Could not offer {} on the session bus: {}", product,
                                error ? error->message : "unknown error"));
  }

  // A new round is needed when the owner disappears between the bus's refusal and the Show call;
  // the bound keeps a changing owner from holding the start here for good.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Owned without allowing replacement: no other process can take the id over. Only the
    // program's own restart waits in the queue for it.
    Error error;
    auto reply = call_bus(self->bus_, "RequestName",
                          g_variant_new("(su)", app_id.c_str(), restarting ? 0u : kDoNotQueue), "(u)", error);
    if (!reply)
      return refuse(fmt::format("Could not claim the application id {} on the session bus: {}", app_id,
                                error ? error->message : "unknown error"));
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    // Only a restart gets here, as other starts ask not to be queued. The owner is polled every 20
    // ms for up to 5 seconds, until it is this connection.
    if (answer == kInQueue) {
      const auto deadline = std::chrono::steady_clock::now() + kRestartWait;
      while (std::chrono::steady_clock::now() < deadline && name_owner(self->bus_, app_id) != own_name)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // One last look after the deadline. If the id has still not come, the place in the queue is
      // given up, so that the bus cannot hand it over later; `answer` stays kInQueue and the
      // holder is asked like any other owner.
      if (name_owner(self->bus_, app_id) == own_name) answer = kPrimaryOwner;
      else call_bus(self->bus_, "ReleaseName", g_variant_new("(s)", app_id.c_str()), "(u)", error);
    }
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      result.instance = std::move(self);
      return result;
    }

    // Held by another connection: ask it, by its own bus name, to show its main window.
    auto owner = name_owner(self->bus_, app_id);
    // The id has become free since the request, so it is requested again.
    if (!owner) continue;
    GError* raw = nullptr;
    // Addressed to the owner's own bus name, so the call cannot reach a process that takes the id
    // in the meantime, and nothing is launched to answer it.
    Variant shown(g_dbus_connection_call_sync(self->bus_, owner->c_str(), object_path(app_id).c_str(),
                                              interface_name(app_id).c_str(), "Show", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr, &raw));
    Error failure(raw);
    if (shown) {
      result.outcome = Outcome::ShownRunning;
      result.message = fmt::format("{} is already running; its main window was shown.", product);
      return result;
    }
    // The kind of failure decides: a vanished owner means another round, a timeout counts as a
    // running instance that hangs, and any other error, such as an unknown object or method, as a
    // different program holding the id.
    if (owner_went_away(failure.get())) continue;
    if (g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return refuse(fmt::format("{} is already running (bus name {}) but did not answer within {} seconds; "
                                "not starting a second instance.",
                                product, *owner, kAnswerTimeoutMs / 1000));
    return refuse(fmt::format("The application id {} is held by another process (bus name {}), which is not {}; "
                              "not starting.",
                              app_id, *owner, product));
  }
  return refuse(fmt::format("Could not claim the application id {}: its owner kept changing.", app_id));
}

SingleInstance::~SingleInstance() {
  if (bus_) {
    // Taken off first, since the callback's data is this object and the shared connection can
    // outlive the reference dropped below.
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
  }
}

void SingleInstance::on_activate(std::function<void()> handler) { handler_ = std::move(handler); }

}  // namespace app_lib::shell
