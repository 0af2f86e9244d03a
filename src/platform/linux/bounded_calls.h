#pragma once
// Method calls with a short time-out to peers that answer in order, one request at a time: a
// toolkit's accessibility bridge answers on its application's main loop. A request that timed out
// is still answered later, so each further one would wait behind it; sent on a poll, they pile up
// faster than a busy application works them off, and its own lower-priority work (the focus
// notices it sends when idle, its redraws) never gets a turn. So a peer that still owes the answer
// to a call that timed out is sent nothing more until that answer arrives.
#include <gio/gio.h>

#include <map>
#include <set>
#include <string>

namespace app_lib::platform::linux {

class BoundedCalls {
 public:
  // The connection is borrowed; calls are made from one thread only, and the calls are destroyed on
  // that thread too.
  explicit BoundedCalls(GDBusConnection* bus);
  // Answers still owed are given up: their calls are cancelled and let go of here, so nothing
  // waits on the connection for a reader that is gone.
  ~BoundedCalls();
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  // The answer, or null with `error` set: G_IO_ERROR_TIMED_OUT when none came within `timeout_ms`,
  // G_IO_ERROR_BUSY when the peer still owed an earlier answer after waiting for it that long,
  // so nothing was sent. Takes `args` (floating) in every case.
  GVariant* call(const char* peer, const char* path, const char* interface, const char* method, GVariant* args,
                 const GVariantType* reply_type, int timeout_ms, GError** error);

  // How many answers the peer owes to calls that timed out.
  int owed(const std::string& peer) const;

 private:
  struct Pending;
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data);
  // Dispatches answers until `done` holds or the monotonic `deadline` (µs) passes.
  template <typename Done>
  void wait(gint64 deadline, Done done);

  GDBusConnection* bus_;
  GMainContext* context_;  // where answers are dispatched: only while a call waits
  std::map<std::string, int> owed_;
  std::set<Pending*> abandoned_;  // calls that timed out, until their answers come
};

}  // namespace app_lib::platform::linux
