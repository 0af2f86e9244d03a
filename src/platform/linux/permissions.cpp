/*
 * Answers whether the sound server and the desktop's accessibility switch are available, and turns
 * that switch on. The switch is read over the session bus alone but written in two places, the bus
 * property and the GNOME setting, and one successful write is enough. The bus calls block the
 * calling thread until they are answered or time out.
 */
#include "platform/linux/permissions.h"

#include <gio/gio.h>

#include <optional>

#include "base/logging.h"
#include "platform/linux/audio_pulse.h"

namespace app_lib::platform::linux {
namespace {

constexpr const char* kTarget = "app_lib::permissions";
constexpr int kBusTimeoutMs = 1000;

// The accessibility bus launcher's own object on the session bus, which holds the switch.
constexpr const char* kA11yBusName = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";
constexpr const char* kA11yStatus = "org.a11y.Status";

// Returns null when there is no session bus; otherwise the caller must unref the result.
GDBusConnection* session_bus() {
  GError* error = nullptr;
  // GIO keeps one shared connection per process; this takes a reference on it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

// Three outcomes: on, off, or nullopt when the bus, the service or a boolean answer is missing.
// `accessibility_switch_on` counts nullopt as off.
std::optional<bool> read_switch() {
  GDBusConnection* bus = session_bus();
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  // The call takes over the floating parameter tuple, so only the reply and the error are left to
  // free.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kA11yBusName, kA11yBusPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kA11yStatus, "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
      nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  // Unpacking `v` yields a new reference to the inner value, so it is released separately from the
  // reply.
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> on;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) on = g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return on;
}

// Sets the same property that `read_switch` reads; on failure the error carries the bus's own
// message.
VoidResult write_switch() {
  GDBusConnection* bus = session_bus();
  if (!bus) return fail("no session bus");
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kA11yBusName, kA11yBusPath, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", kA11yStatus, "IsEnabled", g_variant_new_boolean(TRUE)), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kBusTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    // Copied before `g_error_free`, which frees the text it comes from.
    std::string message = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return fail(message);
  }
  g_variant_unref(reply);
  return {};
}

// GNOME's own setting, read by GTK and Qt programs and by the bus launcher at their start.
bool write_gnome_setting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  // `g_settings_new` aborts the program when the schema is not installed, so the schema is looked
  // up first, parent sources included. The key is checked for the same reason: setting an unknown
  // one is a fatal error too.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool has_key = g_settings_schema_has_key(schema, "toolkit-accessibility");
  g_settings_schema_unref(schema);
  if (!has_key) return false;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  // False when the key is not writable, for example when an administrator has locked it.
  bool written = g_settings_set_boolean(settings, "toolkit-accessibility", TRUE);
  // GSettings writes asynchronously; this waits until the change has been handed to its backend.
  g_settings_sync();
  g_object_unref(settings);
  return written;
}

class DesktopPermissions : public Permissions {
 public:
  DesktopPermissions(std::shared_ptr<PasteKeys> paste_keys, std::shared_ptr<Accessibility> accessibility)
      : Permissions(std::move(paste_keys), std::move(accessibility)) {}

  int microphone_authorization() override { return pulse_server_available() ? 3 : 2; }

  // Both ways are tried whatever the first one gives. With the GNOME setting written and no bus
  // answer the result is still success; it fails only when neither worked, with the bus's error as
  // the reason.
  VoidResult enable_accessibility() override {
    bool gnome = write_gnome_setting();
    auto bus = write_switch();
    logging::info(kTarget, "accessibility switch turned on: bus {}, GNOME setting {}", bus ? "set" : bus.error(),
                  gnome ? "set" : "not present");
    if (!bus && !gnome) return fail("Failed to turn on the desktop's accessibility switch: " + bus.error());
    return {};
  }

 protected:
  // Programs such as Firefox, Chromium and Qt ones show their fields on the accessibility bus only
  // while the desktop's accessibility switch is on.
  bool accessibility_switch_on() override { return read_switch().value_or(false); }
};

}  // namespace

std::shared_ptr<Permissions> make_permissions(std::shared_ptr<PasteKeys> paste_keys,
                                              std::shared_ptr<Accessibility> accessibility) {
  return std::make_shared<DesktopPermissions>(std::move(paste_keys), std::move(accessibility));
}

}  // namespace app_lib::platform::linux
