#include "platform/linux/job_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "base/logging.h"

namespace app_lib::platform::linux {
namespace {

constexpr std::string_view kTarget = "app_lib::platform::job_control";
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

int signal_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: the thread does the rest.
void on_stop_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(signal_pipe[1], &byte, 1);
  errno = saved;
}

struct Watch {
  std::mutex mutex;
  std::map<std::size_t, JobStopWatcher> watchers;
  std::size_t next = 1;
  bool installed = false;
};

Watch& watch() {
  static Watch* instance = new Watch;  // never destroyed: the watch thread may outlive main()
  return *instance;
}

void install(int sig) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Called without the lock: a watcher's step waits for its own thread, which may be unwatching.
void call_all(bool stopping) {
  std::map<std::size_t, JobStopWatcher> watchers;
  {
    auto& w = watch();
    std::lock_guard lock(w.mutex);
    watchers = w.watchers;
  }
  for (auto& [id, watcher] : watchers) {
    auto& step = stopping ? watcher.stopping : watcher.continued;
    if (step) step();
  }
}

// Stops the process with `sig` as its default action would, and returns once it goes on.
void stop_with(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Sent to this thread, so it takes effect before raise() returns: the whole process stops here
  // (or nothing happens, in a process group without a shell to continue it).
  raise(sig);
  install(sig);
}

void watch_loop() {
  for (;;) {
    pollfd readable{signal_pipe[0], POLLIN, 0};
    if (poll(&readable, 1, -1) < 0) continue;
    unsigned char sig = 0;
    if (read(signal_pipe[0], &sig, 1) != 1) continue;
    logging::info(kTarget, "Stopping on signal {}: the keyboard is given back first", static_cast<int>(sig));
    call_all(true);
    stop_with(sig);
    // A background job's writes each raise SIGTTOU again until it stops: what came meanwhile was
    // this one stop.
    for (unsigned char more; read(signal_pipe[0], &more, 1) == 1;) {
    }
    logging::info(kTarget, "Continued: the keyboard is taken back");
    call_all(false);
  }
}

void install_once(Watch& w) {
  if (w.installed) return;
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
    logging::warn(kTarget, "No pipe for job control: a stopped program keeps its keys");
    return;
  }
  // Neither end waits: a handler never blocks, and the drain after a stop reads what is there.
  fcntl(signal_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
  w.installed = true;
  std::thread(watch_loop).detach();
  for (int sig : kStopSignals) install(sig);
}

}  // namespace

std::size_t watch_job_stops(JobStopWatcher watcher) {
  auto& w = watch();
  std::lock_guard lock(w.mutex);
  install_once(w);
  const std::size_t id = w.next++;
  w.watchers.emplace(id, std::move(watcher));
  return id;
}

void unwatch_job_stops(std::size_t id) {
  auto& w = watch();
  std::lock_guard lock(w.mutex);
  w.watchers.erase(id);
}

void run_job_stop(const std::function<void()>& meanwhile) {
  call_all(true);
  meanwhile();
  call_all(false);
}

}  // namespace app_lib::platform::linux
