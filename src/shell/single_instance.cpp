#include "shell/single_instance.h"

#include <cstdlib>
#include <gio/gio.h>

#include "base/logging.h"

namespace app_lib::shell {
namespace {
constexpr const char* kTarget = "app_lib::shell";
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& app_id) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  if (!g_application_id_is_valid(app_id.c_str())) return self;
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_ALLOW_REPLACEMENT);
  if (const char* replace = std::getenv(kReplaceVariable); replace && *replace) {
    unsetenv(kReplaceVariable);
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_REPLACE);
  }
  self->app_ = g_application_new(app_id.c_str(), flags);
  GError* error = nullptr;
  if (!g_application_register(self->app_, nullptr, &error)) {
    logging::warn(kTarget, "Could not claim the application id on the session bus: {}",
                  error ? error->message : "unknown error");
    g_clear_error(&error);
    g_clear_object(&self->app_);
    return self;
  }
  self->secondary_ = g_application_get_is_remote(self->app_);
  if (!self->secondary_) {
    // Keeps the id while the shell's own loop runs; GApplication's loop is never run.
    g_application_hold(self->app_);
    g_signal_connect(self->app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                       auto* instance = static_cast<SingleInstance*>(data);
                       logging::info(kTarget, "Another start asked for the main window");
                       if (instance->handler_) instance->handler_();
                     }),
                     self.get());
  }
  return self;
}

SingleInstance::~SingleInstance() {
  if (app_) {
    if (!secondary_) g_application_release(app_);
    g_object_unref(app_);
  }
}

void SingleInstance::activate_primary() {
  if (!app_ || !secondary_) return;
  g_application_activate(app_);
  // The activation is a message on the bus: deliver it before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void SingleInstance::on_activate(std::function<void()> handler) { handler_ = std::move(handler); }

}  // namespace app_lib::shell
