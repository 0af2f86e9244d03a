#include "platform/linux/bounded_calls.h"

namespace app_lib::platform::linux {

namespace {

// How long a late answer is waited for before the peer is asked again anyway: one that hangs for
// longer answers nothing useful to a focus check, and one that comes back is asked as before.
constexpr int kLateAnswerMs = 20000;

// A cancelled call is answered from the context at once; this only guards against a connection
// that never hands the answer over.
constexpr gint64 kCancelledAnswersUs = 5'000'000;

}  // namespace

struct BoundedCalls::Pending {
  BoundedCalls* owner;
  std::string peer;
  GCancellable* cancellable = g_cancellable_new();
  bool done = false;
  bool abandoned = false;  // timed out: the answer is only counted off when it comes
  GVariant* reply = nullptr;
  GError* error = nullptr;

  ~Pending() { g_object_unref(cancellable); }
};

BoundedCalls::BoundedCalls(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), context_(g_main_context_new()) {}

BoundedCalls::~BoundedCalls() {
  // Each call that is still owed holds the connection and this context until its answer has been
  // dispatched here; nobody would dispatch it after this.
  for (Pending* pending : abandoned_) g_cancellable_cancel(pending->cancellable);
  g_main_context_push_thread_default(context_);
  wait(g_get_monotonic_time() + kCancelledAnswersUs, [&] { return abandoned_.empty(); });
  g_main_context_pop_thread_default(context_);
  // Left only when the connection never answered: their records then stay, and are never touched.
  for (Pending* pending : abandoned_) pending->owner = nullptr;
  g_main_context_unref(context_);
  g_object_unref(bus_);
}

int BoundedCalls::owed(const std::string& peer) const {
  auto it = owed_.find(peer);
  return it == owed_.end() ? 0 : it->second;
}

void BoundedCalls::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (pending->abandoned) {
    if (BoundedCalls* owner = pending->owner) {
      owner->abandoned_.erase(pending);
      if (auto it = owner->owed_.find(pending->peer); it != owner->owed_.end() && --it->second <= 0) {
        owner->owed_.erase(it);
      }
    }
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    delete pending;
    return;
  }
  pending->reply = reply;
  pending->error = error;
  pending->done = true;
}

template <typename Done>
void BoundedCalls::wait(gint64 deadline, Done done) {
  while (g_main_context_iteration(context_, FALSE)) {
  }
  while (!done()) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return;
    GSource* timer = g_timeout_source_new(static_cast<guint>((left + 999) / 1000));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

GVariant* BoundedCalls::call(const char* peer, const char* path, const char* interface, const char* method,
                             GVariant* args, const GVariantType* reply_type, int timeout_ms, GError** error) {
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  g_main_context_push_thread_default(context_);
  std::string name(peer);
  wait(deadline, [&] { return owed(name) == 0; });
  if (owed(name) > 0) {
    g_main_context_pop_thread_default(context_);
    if (args) g_variant_unref(g_variant_ref_sink(args));
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_BUSY, "%s still owes the answer to a request that timed out", peer);
    return nullptr;
  }
  auto* pending = new Pending{this, name};
  g_dbus_connection_call(bus_, peer, path, interface, method, args, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kLateAnswerMs, pending->cancellable, on_reply, pending);
  wait(deadline, [&] { return pending->done; });
  g_main_context_pop_thread_default(context_);
  if (!pending->done) {
    pending->abandoned = true;
    abandoned_.insert(pending);
    ++owed_[name];
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "%s did not answer %s within %d ms", peer, method,
                timeout_ms);
    return nullptr;
  }
  GVariant* reply = pending->reply;
  if (pending->error) g_propagate_error(error, pending->error);
  delete pending;
  return reply;
}

}  // namespace app_lib::platform::linux
