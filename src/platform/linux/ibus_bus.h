#pragma once
// The IBus daemon spoken to on its own bus, with a time-out on every step: its global engine read
// and set, and which engines it has. Starting the `ibus` command for each of these took 0.06 to
// 0.4 s a run, several runs a paste; a call here takes about a millisecond.
#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::platform::linux {

inline constexpr std::chrono::milliseconds kIbusCallTimeout{1000};

class IbusBus {
 public:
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
  // NoEngine: it runs without a global engine; Failed: it did not answer in time.
  GlobalEngine global_engine();
  // Those of `names` the daemon has, in the order given; none when it did not answer.
  std::optional<std::vector<std::string>> engines_among(const std::vector<std::string>& names);
  // Whether the daemon switched to the engine within the time-out (it may still do so later).
  bool set_global_engine(const std::string& name);

 private:
  // The connection to the daemon's current address, made again when that address changed or the
  // daemon went away; null when no daemon answers.
  GDBusConnection* connection();
  GVariant* call(const char* interface, const char* method, GVariant* args, const GVariantType* reply, GError** error);

  std::mutex mutex_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  bool connect_timed_out_ = false;
};

}  // namespace app_lib::platform::linux
