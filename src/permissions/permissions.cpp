/*
 * Reads what the desktop grants, asks for permissions and opens the desktop's settings tools. A
 * reading goes from raw backend values through the status mapping into a snapshot, with
 * SnapshotLog choosing the log level. SettingsOpener::open queues the callback, a spawned watch
 * tries the tools through open_settings_page, and finish answers those waiting; tool_closed may
 * arrive from another thread. Slots are therefore touched only under the opener's mutex, and
 * callbacks run outside it, so they may call open again.
 */
#include "permissions/permissions.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/logging.h"

extern char** environ;

namespace app_lib::permissions {

using Status = PermissionAuthorizationStatus;

std::optional<PermissionKind> parse_permission_kind(std::string_view text) {
  if (text == "microphone") return PermissionKind::Microphone;
  if (text == "accessibility") return PermissionKind::Accessibility;
  return std::nullopt;
}

Status map_microphone_status(int raw) {
  switch (raw) {
    case 0: return Status::NotDetermined;
    case 1: return Status::Restricted;
    case 2: return Status::Denied;
    case 3: return Status::Authorized;
    default: return Status::Denied;
  }
}

std::string_view status_text(Status status) {
  switch (status) {
    case Status::Authorized: return "authorized";
    case Status::Denied: return "denied";
    case Status::NotDetermined: return "not_determined";
    case Status::Restricted: return "restricted";
  }
  // Only a value from outside the enum gets here; it reads as denied, like an unknown raw value.
  return "denied";
}

std::string_view status_debug_name(Status status) {
  switch (status) {
    case Status::Authorized: return "Authorized";
    case Status::Denied: return "Denied";
    case Status::NotDetermined: return "NotDetermined";
    case Status::Restricted: return "Restricted";
  }
  return "Denied";
}

Json snapshot_json(const PermissionSnapshot& snapshot) {
  Json out = Json::object();
  out["microphone"] = status_text(snapshot.microphone);
  out["accessibility"] = status_text(snapshot.accessibility);
  return out;
}

bool SnapshotLog::changed(int raw_microphone, const PermissionSnapshot& snapshot) {
  std::lock_guard lock(mutex_);
  // The raw number is compared as well: a change from 2 to 7 is news although both map to Denied.
  // An empty last_ equals no reading, which makes the first one news. Comparing and storing under
  // one lock keeps two threads from both reporting the same change.
  auto reading = std::make_pair(raw_microphone, snapshot);
  if (last_ == reading) return false;
  last_ = reading;
  return true;
}

PermissionSnapshot current_permission_snapshot(platform::Permissions& system, SnapshotLog& log) {
  const int raw = system.microphone_authorization();
  PermissionSnapshot snapshot;
  snapshot.microphone = map_microphone_status(raw);
  // The backend answers only yes or no here, so accessibility is never Restricted or
  // NotDetermined.
  snapshot.accessibility = system.accessibility_trusted() ? Status::Authorized : Status::Denied;
  const auto microphone = status_debug_name(snapshot.microphone);
  const auto accessibility = status_debug_name(snapshot.accessibility);
  if (log.changed(raw, snapshot)) {
    logging::info(kTarget, "microphone authorization status raw={}", raw);
    logging::info(kTarget, "permission snapshot: microphone={}, accessibility={}", microphone, accessibility);
  } else {
    logging::debug(kTarget, "microphone authorization status raw={}", raw);
    logging::debug(kTarget, "permission snapshot: microphone={}, accessibility={}", microphone, accessibility);
  }
  return snapshot;
}

PermissionSnapshot current_permission_snapshot(platform::Permissions& system) {
  static SnapshotLog log;
  return current_permission_snapshot(system, log);
}

// ---- the settings opener ----

const std::vector<std::vector<std::string>>& settings_programs(PermissionKind kind) {
  static const std::vector<std::vector<std::string>> microphone{
      {"gnome-control-center", "sound"},
      {"pavucontrol", "--tab=4"},
      {"xfce4-settings-manager"},
  };
  static const std::vector<std::vector<std::string>> accessibility{
      {"gnome-control-center", "universal-access"},
      {"xfce4-accessibility-settings"},
      {"xfce4-settings-manager"},
  };
  return kind == PermissionKind::Microphone ? microphone : accessibility;
}

Result<bool> open_settings_page(PermissionKind kind,
                                const std::function<Result<ToolRun>(const std::vector<std::string>&)>& run) {
  std::optional<std::string> start_error;
  bool started = false;
  for (const auto& argv : settings_programs(kind)) {
    auto outcome = run(argv);
    if (!outcome) {
      // Only the first start error is kept, for the case where no tool could be started.
      if (!start_error) start_error = outcome.error();
      continue;
    }
    switch (outcome->state) {
      case ToolRun::State::Open: return true;
      case ToolRun::State::WaitFailed: return fail("Failed to open System Settings");
      case ToolRun::State::Ended:
        // Exit status 0 counts as success with nothing left open, so no further tool is tried.
        if (outcome->status == 0) return false;
        started = true;
        break;
    }
  }
  // If the first tool is missing, the second exits with 1 and the third is missing, started is
  // true and the plain message is returned without the first tool's reason.
  if (started || !start_error) return fail("Failed to open System Settings");
  return fail("Failed to open System Settings: " + *start_error);
}

ToolRun watch_started_tool(pid_t pid, const ChildWaiter& wait, int polls, std::chrono::milliseconds pause) {
  // The counter moves only after a real answer from wait, so an interrupted call is repeated
  // without using up a poll. With polls at 0 the tool is reported as open without being asked.
  for (int poll = 0; poll < polls;) {
    int status = 0;
    const pid_t done = wait(pid, &status, WNOHANG);
    if (done == pid) return {ToolRun::State::Ended, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    if (done < 0) {
      if (errno == EINTR) continue;
      // Someone else reaped it, or children are not kept for waiting: how it went is lost.
      logging::warn(kTarget, "waiting for the settings tool failed: {}",
                    std::error_code(errno, std::generic_category()).message());
      return {ToolRun::State::WaitFailed, 0};
    }
    // No pause follows the last poll, since nothing would be checked after it.
    if (++poll < polls) std::this_thread::sleep_for(pause);
  }
  return {ToolRun::State::Open, 0};
}

Result<ToolRun> run_program(const std::vector<std::string>& argv, std::function<void()> on_close) {
  // An empty command gets the same error text as a program that does not exist.
  if (argv.empty()) return fail(std::error_code(ENOENT, std::generic_category()).message());
  std::vector<char*> args;
  // The cast only fits the spawn call's signature, which does not modify the strings. The pointers
  // borrow from argv, which outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked, whatever this process set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the default set above take effect only with these two flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns its error number, so rc is used here and not errno.
  if (rc != 0) return fail(std::error_code(rc, std::generic_category()).message());

  // A tool that cannot show its page gives up at once; one that shows it stays open for as long
  // as the user keeps the window.
  using namespace std::chrono_literals;
  // Twenty polls with nineteen pauses of 20 ms watch the tool for about 380 ms, and this thread is
  // blocked meanwhile.
  const ToolRun run = watch_started_tool(pid, ::waitpid, 20, 20ms);
  if (run.state == ToolRun::State::Open) {
    // A tool that is still open has not been reaped, so this thread waits for its end and leaves
    // no zombie behind. Interrupted waits are repeated; any other failure also leaves the loop, so
    // on_close still runs and the slot can be freed. For the other outcomes on_close is not
    // called.
    std::thread([pid, on_close = std::move(on_close)] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (on_close) on_close();
    }).detach();
  }
  return run;
}

void SettingsOpener::open(PermissionKind kind, Done done) {
  std::uint64_t run = 0;
  {
    std::unique_lock lock(mutex_);
    Slot& own = slot(kind);
    if (own.state == State::Open) {
      // The mutex is not recursive, so it is released before done runs; a callback that calls open
      // again would otherwise deadlock.
      lock.unlock();
      logging::info(kTarget, "the {} settings are open already; not starting another tool",
                    kind == PermissionKind::Microphone ? "microphone" : "accessibility");
      done(fail(std::string(kSettingsAlreadyOpen)));
      return;
    }
    own.waiting.push_back(std::move(done));
    // The callback is already queued, so the watch in progress answers it through finish.
    if (own.state == State::Watching) return;
    own.state = State::Watching;
    // The run number ties a later close report to the watch that started the tool.
    run = ++own.current_run;
  }
  // Both lambdas hold a bare this, so the opener must outlive the watch and any tool left open.
  auto watch = [this, kind, run] {
    auto opened = open_settings_page(kind, [this, kind, run](const std::vector<std::string>& argv) {
      return run_(argv, [this, kind, run] { tool_closed(kind, run); });
    });
    finish(kind, run, opened);
  };
  try {
    spawn_(std::move(watch));
  } catch (const std::system_error& error) {
    // Starting a thread can throw. Without this call the slot would stay in Watching, and later
    // callers would queue up without an answer.
    finish(kind, run, fail(std::string("Failed to open System Settings: ") + error.what()));
  }
}

void SettingsOpener::finish(PermissionKind kind, std::uint64_t run, const Result<bool>& opened) {
  std::vector<Done> answers;
  {
    std::lock_guard lock(mutex_);
    Slot& own = slot(kind);
    // The tool may close after run_ reported it open but before this line. If run 3 closes that
    // early, closed_run is already 3 and the slot goes to Idle; without the comparison it would
    // stay Open with no close report left to free it.
    own.state = opened && *opened && own.closed_run != run ? State::Open : State::Idle;
    // The queue is taken under the same lock as the state change, so a call arriving later sees
    // the new state and cannot join a list that has already been answered.
    answers = std::exchange(own.waiting, {});
  }
  VoidResult outcome;
  if (!opened) outcome = fail(opened.error());
  for (auto& answer : answers) answer(outcome);
}

void SettingsOpener::tool_closed(PermissionKind kind, std::uint64_t run) {
  std::lock_guard lock(mutex_);
  Slot& own = slot(kind);
  own.closed_run = run;
  // While the slot is still Watching, only closed_run is recorded and finish draws the conclusion.
  // The run comparison lets a report free only its own run's slot.
  if (own.state == State::Open && own.current_run == run) own.state = State::Idle;
}

SettingsOpener& settings_opener() {
  static SettingsOpener opener(run_program, [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
  return opener;
}

// ---- asking ----

void request_microphone_access(std::shared_ptr<platform::audio::AudioHost> host) {
  // The thread owns a share of the host, which keeps it alive after the caller has returned. A
  // missing host, device, configuration or stream ends the probe quietly.
  std::thread([host = std::move(host)] {
    if (!host) return;
    auto device = host->default_input_device();
    if (!device) return;
    auto config = device->default_input_config();
    if (!config) return;
    // The probe takes channels and rate from the device's default configuration and discards the
    // samples it receives.
    platform::audio::StreamConfig probe{config->channels, config->sample_rate, platform::audio::SampleFormat::F32};
    auto stream = device->build_input_stream(
        probe, [](const void*, std::size_t) {},
        [](const std::string& error) { logging::warn(kTarget, "mic permission probe error: {}", error); });
    if (!stream) return;
    (void)(*stream)->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Releasing the stream closes the input before completion is logged.
    stream->reset();
    logging::info(kTarget, "microphone permission probe completed");
  }).detach();
}

void request_permission_prompt(PermissionKind kind, const PromptServices& services) {
  if (kind == PermissionKind::Accessibility) {
    // No consent dialog on this desktop: the request turns the desktop's accessibility switch on,
    // which the page has explained before asking. Only where that cannot be done is the user taken
    // to the accessibility settings.
    logging::info(kTarget, "requesting accessibility access (turning on the desktop's accessibility switch)");
    // Access that is already granted, or a missing backend, leaves nothing to do.
    if (!services.system || services.system->accessibility_trusted()) return;
    auto enabled = services.system->enable_accessibility();
    if (enabled) return;
    logging::warn(kTarget, "{}; opening the accessibility settings", enabled.error());
    if (!services.opener) return;
    // The prompt has no caller to answer, so a failure, including settings that are open already,
    // ends as a log record.
    services.opener->open(kind, [](VoidResult opened) {
      if (!opened) logging::warn(kTarget, "accessibility settings did not open: {}", opened.error());
    });
    return;
  }
  logging::info(kTarget, "requesting microphone access by opening the default input once");
  // Creating the probe's thread can throw; catching it here keeps the promise that asking never
  // fails.
  try {
    request_microphone_access(services.audio_host);
  } catch (const std::system_error& error) {
    logging::error(kTarget, "microphone permission probe could not start: {}", error.what());
  }
}

}  // namespace app_lib::permissions
