#pragma once
// One instance per user: the application id is owned on the session bus. A second start finds it
// owned, asks the owner to show its main window and exits; two instances would paste every
// dictation twice and write the same store files.
//
// The id is never given up while this program runs: it is owned without allowing replacement, so
// no other process can take it over. A restart re-executes the program in the same process; the
// bus frees the id when the old image's connection closes, and the new image, told by the restart
// marker that it is that restart, waits in the bus's queue for it instead of acting as a second
// start.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;

namespace app_lib::shell {

class SingleInstance {
 public:
  enum class Outcome {
    Primary,       // this start owns the id and runs
    ShownRunning,  // the running instance showed its main window; exit 0
    Refused,       // the id is held by a process that did not answer or is not this program; exit non-zero
  };
  struct Claim {
    Outcome outcome = Outcome::Primary;
    // ShownRunning: the line for standard output; Refused: the line for standard error.
    std::string message;
    std::unique_ptr<SingleInstance> instance;  // Primary only
  };

  // Claims `app_id` for `product`. Without a session bus there is nothing to claim and the start
  // goes on as the only instance. Waits a few seconds at most for the running instance's answer.
  static Claim claim(const std::string& app_id, const std::string& product);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // What a later start's request does (runs on the main thread).
  void on_activate(std::function<void()> handler);

  // Called by the restart path right before it re-executes the program.
  static void mark_restart();

  // The marker names the process that restarts; it holds only for that same process (a restart
  // keeps its process id), never for a marker copied into another start's environment.
  static constexpr const char* kRestartVariable = "VUMO_RESTARTING_PID";
  static bool restart_marker_holds(std::optional<std::string_view> marker, pid_t self);

 private:
  SingleInstance() = default;
  GDBusConnection* bus_ = nullptr;
  unsigned registration_ = 0;
  std::function<void()> handler_;
};

}  // namespace app_lib::shell
