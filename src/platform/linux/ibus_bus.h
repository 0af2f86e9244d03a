#pragma once
// The IBus daemon spoken to on its own bus, with a time-out on every step: its global engine read
// and set, and which engines it has. Starting the `ibus` command for each of these took 0.06 to
// 0.4 s a run, several runs a paste; a call here takes about a millisecond.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::platform::linux {

// After a time-out the daemon is not waited on again for this long, unless it is heard from first
// (the late answer arrives): a wedged daemon costs one time-out, not one per call.
inline constexpr std::chrono::seconds kIbusQuietFor{30};

// Every call is given the deadline of the work it serves: connecting (its Hello included) and the
// call itself end by then, and with no time left the daemon is not asked at all.
class IbusBus {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  IbusBus() = default;
  IbusBus(const IbusBus&) = delete;
  IbusBus& operator=(const IbusBus&) = delete;
  ~IbusBus();

  enum class State { NoDaemon, NoEngine, Failed, Engine };
  struct GlobalEngine {
    State state = State::NoDaemon;
    std::string name;  // with `Engine`
  };
  // NoDaemon: no IBus daemon runs for this display (none announced, or its bus refuses us);
  // NoEngine: it runs without a global engine; Failed: it did not answer in time (now, or at the
  // last time-out, and nothing has come from it since; or no time was left to ask it).
  GlobalEngine global_engine(Deadline deadline);
  // Those of `names` the daemon has, in the order given; none when it did not answer.
  std::optional<std::vector<std::string>> engines_among(const std::vector<std::string>& names, Deadline deadline);
  // Whether the daemon switched to the engine in time (it may still do so later).
  bool set_global_engine(const std::string& name, Deadline deadline);

 private:
  struct Link;
  // The connection to the daemon's current address, made again when that address changed or the
  // daemon went away; null when no daemon answers, and then `not_answering_` tells whether one is
  // there that did not answer in time. `opened`: whether this connection was made just now.
  std::shared_ptr<Link> link(Deadline deadline, bool& opened);
  GVariant* call(const char* interface, const char* method, GVariant* args, const GVariantType* reply,
                 Deadline deadline, GError** error);

  std::mutex mutex_;
  std::string address_;
  std::shared_ptr<Link> link_;
  // When connecting to `address_` last ran out of time (the link, if any, still waits for its Hello).
  std::optional<std::chrono::steady_clock::time_point> connect_timed_out_at_;
  bool not_answering_ = false;
};

}  // namespace app_lib::platform::linux
