#pragma once
// Job control: Ctrl+Z in the program's terminal (SIGTSTP), or a background job's read or write of
// that terminal (SIGTTIN, SIGTTOU), stops the whole process. What it holds of the desktop then
// stays held: a synchronous key grab freezes every program's keyboard at the next press of its key,
// until the process goes on. So these signals are caught: each watcher gives back what it holds
// first, the process then stops with the signal it got, and once it goes on (SIGCONT) each watcher
// takes it back. SIGSTOP cannot be caught; a debugger's stop still holds the keys.
#include <cstddef>
#include <functional>

namespace app_lib::platform::linux {

struct JobStopWatcher {
  std::function<void()> stopping;   // returns once nothing of the desktop is held
  std::function<void()> continued;  // after the process goes on
};

// Installs the signal handlers with the first watcher. Watchers are called on a thread of the
// watch's own, one stop at a time; a stop under way when a watcher is unwatched may still call it
// once, so its steps must hold what they use.
std::size_t watch_job_stops(JobStopWatcher watcher);
void unwatch_job_stops(std::size_t id);

// What a stop does, without stopping: every watcher's `stopping`, then `meanwhile` (the test's
// keys while the program would be stopped), then every watcher's `continued`.
void run_job_stop(const std::function<void()>& meanwhile);

}  // namespace app_lib::platform::linux
