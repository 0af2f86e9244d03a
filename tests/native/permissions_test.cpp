/*
 * Tests the permission module from status reading to settings tools, mostly against simulated
 * backends and scripted runners. A test sets raw state on a SimBackends, takes a snapshot and
 * compares its JSON and the log lines gathered by Records. The settings side is tested in layers:
 * the fallback order with a fake runner, the polling of a started tool with a fake waitpid, and
 * the one-tool-per-kind rule with ToolScript, which holds watches and close callbacks until the
 * test releases them. Some tests start real processes to check the real runner. The log observer,
 * the installed backends and PATH are process-wide, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/logging.h"
#include "permissions/commands.h"
#include "permissions/permissions.h"
#include "platform/sim/backends.h"
#include "platform/sim/audio_sim.h"
#include "platform/sim/permissions.h"

using namespace app_lib;
using namespace app_lib::permissions;

namespace {

// Collects the module's log records; waits for one to arrive.
class Records {
 public:
  // The observer captures this, so the object must stay where it is while it is registered.
  // Records from other targets are dropped, which lets tests compare the whole list exactly.
  Records() {
    logging::set_observer([this](logging::Level, std::string_view target, std::string_view message) {
      if (target != kTarget) return;
      std::lock_guard lock(mutex_);
      lines_.emplace_back(message);
      changed_.notify_all();
    });
  }
  // Unregisters before the members are destroyed, so that a later log record does not reach a dead
  // object.
  ~Records() { logging::set_observer({}); }

  // Returns a copy taken under the lock, so the caller can compare it while other threads go on
  // logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The predicate is checked before sleeping, so a line that arrived before the call counts too.
  // Returns false if the line has not come within 30 seconds.
  bool wait_for(const std::string& line) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }

 private:
  // Guards lines_, because a record may be logged on a thread other than the test's, as with the
  // microphone probe.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace

// Raw values 0 to 3 have their own status; the values just outside, 4 and -1, must come out as
// denied rather than as authorized or undetermined. Raw 4 with the switch off, for example, gives
// "denied" for both fields.
TEST(Permissions, SnapshotMapsTheRawMicrophoneStatus) {
  struct Case {
    int raw;
    bool accessibility;
    // The same snapshot is spelled two ways: snake_case in the JSON and the enumerator's name in
    // the log.
    const char* json;
    const char* log;
  };
  const Case cases[] = {
      {0, false, R"({"microphone":"not_determined","accessibility":"denied"})", "microphone=NotDetermined, accessibility=Denied"},
      {1, true, R"({"microphone":"restricted","accessibility":"authorized"})", "microphone=Restricted, accessibility=Authorized"},
      {2, true, R"({"microphone":"denied","accessibility":"authorized"})", "microphone=Denied, accessibility=Authorized"},
      {3, true, R"({"microphone":"authorized","accessibility":"authorized"})", "microphone=Authorized, accessibility=Authorized"},
      {4, false, R"({"microphone":"denied","accessibility":"denied"})", "microphone=Denied, accessibility=Denied"},
      {-1, true, R"({"microphone":"denied","accessibility":"authorized"})", "microphone=Denied, accessibility=Authorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // Built anew for each case, so the expected list holds just this case's two lines.
    Records records;
    platform::sim::SimBackends sim;
    auto& system = *sim.permissions;
    system.microphone = c.raw;
    system.accessibility_switch = c.accessibility;
    // A fresh SnapshotLog makes this reading a first one, which is logged. Sharing one across
    // cases would make the log depend on the case before.
    SnapshotLog log;
    EXPECT_EQ(snapshot_json(current_permission_snapshot(system, log)).dump(), c.json);
    // The order matters: the raw number is logged before the snapshot derived from it.
    EXPECT_EQ(records.lines(), (std::vector<std::string>{"microphone authorization status raw=" + std::to_string(c.raw),
                                                         std::string("permission snapshot: ") + c.log}));
  }
}

// The wizard reads the statuses twice a second while it waits: only the first reading and each
// change reach the log (a repeat is a debug record, which the log leaves out).
TEST(Permissions, OnlyAChangedSnapshotIsLogged) {
  platform::sim::SimBackends sim;
  auto& system = *sim.permissions;
  system.microphone = 0;
  system.accessibility_switch = false;
  Records records;
  SnapshotLog log;
  const std::vector<std::string> first{"microphone authorization status raw=0",
                                       "permission snapshot: microphone=NotDetermined, accessibility=Denied"};
  // Three equal readings through one SnapshotLog leave a single pair of lines.
  for (int i = 0; i < 3; ++i) (void)current_permission_snapshot(system, log);
  EXPECT_EQ(records.lines(), first);
  // Only accessibility changes here, yet the raw microphone line is expected again: a change in
  // either field logs the pair.
  system.accessibility_switch = true;
  for (int i = 0; i < 3; ++i) (void)current_permission_snapshot(system, log);
  system.microphone = 3;
  (void)current_permission_snapshot(system, log);
  // Back to what it was: a change too.
  system.microphone = 0;
  // Both fields change before the next reading, so this step adds one pair and not two.
  system.accessibility_switch = false;
  (void)current_permission_snapshot(system, log);
  // The full log is eight lines: the first pair, a pair for the switch, a pair for the microphone,
  // and the first pair again for the return to the starting state.
  auto expected = first;
  for (const char* line : {"microphone authorization status raw=0",
                           "permission snapshot: microphone=NotDetermined, accessibility=Authorized",
                           "microphone authorization status raw=3",
                           "permission snapshot: microphone=Authorized, accessibility=Authorized"})
    expected.emplace_back(line);
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(records.lines(), expected);
}

// Each of the three is needed: synthetic keys paste, the switch makes programs show their fields,
// and the bus is where the fields are read.
TEST(Permissions, AccessibilityNeedsTheKeysTheSwitchAndTheBus) {
  struct Case {
    bool keys, on, bus, trusted;
  };
  // One row with everything on, then one row for each condition switched off alone, so a condition
  // that is no longer checked makes its own row fail.
  for (const auto& c : std::vector<Case>{{true, true, true, true},
                                         {false, true, true, false},
                                         {true, false, true, false},
                                         {true, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "keys " << c.keys << ", switch " << c.on << ", bus " << c.bus);
    platform::sim::SimBackends sim;
    sim.paste_keys->allowed = c.keys;
    sim.permissions->accessibility_switch = c.on;
    sim.accessibility->bus = c.bus;
    EXPECT_EQ(sim.permissions->accessibility_trusted(), c.trusted);
    // The snapshot must agree with the direct query above; here it is taken without a SnapshotLog.
    EXPECT_EQ(current_permission_snapshot(*sim.permissions).accessibility,
              c.trusted ? PermissionAuthorizationStatus::Authorized : PermissionAuthorizationStatus::Denied);
  }
}

// The main thread reads the accessibility permission while the accessibility thread is held up (a
// focus search, its first connection): the answer comes from what that thread last found, at once.
// The held work lets go by itself only after half a minute, so a read that waited for it shows up
// as one that came after it.
TEST(Permissions, AccessibilityReadDoesNotWaitForTheAccessibilityThread) {
  // Both bus states are tried, so a read that gave a fixed answer instead of the last known one
  // would fail one of the rounds.
  for (bool bus : {true, false}) {
    SCOPED_TRACE(bus ? "the bus answers" : "the bus is silent");
    platform::sim::SimBackends sim;
    sim.accessibility->bus = bus;
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future();
    // Turns true only once the held work has finished waiting, so reading it as false proves that
    // the work was still running.
    std::atomic<bool> busy_done{false};
    std::thread accessibility_thread([&] {
      // Occupies the accessibility backend's serial work until release is set or 30 seconds have
      // passed.
      sim.accessibility->run_serial([&] {
        started.set_value();
        released.wait_for(std::chrono::seconds(30));
        busy_done = true;
      });
    });
    // Without this wait the reads could run before the work is held, and the test would pass
    // without showing anything.
    started.get_future().wait();
    bool trusted = sim.permissions->accessibility_trusted();
    auto snapshot = current_permission_snapshot(*sim.permissions);
    // Must be sampled before the release below; afterwards the work may finish at any moment and
    // the flag would say nothing about the reads.
    bool answered_while_busy = !busy_done;
    release.set_value();
    // The thread uses locals of this loop body by reference, so it has to end before they go out
    // of scope.
    accessibility_thread.join();
    EXPECT_TRUE(answered_while_busy);
    EXPECT_EQ(trusted, bus);
    EXPECT_EQ(snapshot.accessibility,
              bus ? PermissionAuthorizationStatus::Authorized : PermissionAuthorizationStatus::Denied);
  }
}

// Matching is case-sensitive, and an empty name is no kind.
TEST(Permissions, KindsAreReadExactly) {
  EXPECT_EQ(parse_permission_kind("microphone"), PermissionKind::Microphone);
  EXPECT_EQ(parse_permission_kind("accessibility"), PermissionKind::Accessibility);
  EXPECT_EQ(parse_permission_kind("Accessibility"), std::nullopt);
  EXPECT_EQ(parse_permission_kind(""), std::nullopt);
}

// A missing program or a non-zero exit moves on to the next program; an exit with 0, an open tool
// or a failed wait stops the search. The reason is added to the error text only when no program
// could be started: {not_found, exit_1, exit_1} tries three programs and ends with the short text.
TEST(Permissions, OpenerFallsBackInOrderAndKeepsItsTwoErrorTexts) {
  using State = ToolRun::State;
  struct Case {
    const char* name;
    std::vector<Result<ToolRun>> answers;  // one per program, in order
    Result<bool> outcome;                  // true: the tool is still open
    // How many programs must have been started or attempted when the search stops.
    std::size_t tried;
  };
  const Result<ToolRun> not_found = fail("No such file or directory");
  const ToolRun ok{State::Ended, 0}, exit_1{State::Ended, 1}, open{State::Open, 0}, lost{State::WaitFailed, 0};
  const std::vector<Case> cases = {
      {"first one shows its page and ends", {ok}, false, 1},
      {"first one stays open", {open}, true, 1},
      {"first missing, second opens", {not_found, open}, true, 2},
      {"none can be started", {not_found, not_found, not_found},
       fail("Failed to open System Settings: No such file or directory"), 3},
      {"all exit 1", {exit_1, exit_1, exit_1}, fail("Failed to open System Settings"), 3},
      {"one missing, the others exit 1", {not_found, exit_1, exit_1}, fail("Failed to open System Settings"), 3},
      {"one exits 1, the next opens", {exit_1, ok}, false, 2},
      // How the tool went is unknown: not a success, and no second tool beside it.
      {"waiting for the first fails", {lost}, fail("Failed to open System Settings"), 1},
      {"first missing, waiting for the second fails", {not_found, lost}, fail("Failed to open System Settings"), 2},
  };
  for (auto kind : {PermissionKind::Microphone, PermissionKind::Accessibility}) {
    // The longest scripts hold three answers, and the comparison below indexes the program list by
    // run.
    ASSERT_EQ(settings_programs(kind).size(), 3u);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::vector<std::string>> runs;
      auto outcome = open_settings_page(kind, [&](const std::vector<std::string>& argv) {
        // The argv is stored first, so runs.size() - 1 is the index of this run's answer. at()
        // throws if the opener goes on past the scripted answers.
        runs.push_back(argv);
        return c.answers.at(runs.size() - 1);
      });
      EXPECT_EQ(outcome, c.outcome);
      ASSERT_EQ(runs.size(), c.tried);
      for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], settings_programs(kind)[i]);
    }
  }
}

TEST(Permissions, StartedToolIsWatchedThroughItsWait) {
  using State = ToolRun::State;
  // One answer of waitpid per poll: the pid with an exit status, 0 while it runs, -1 with errno.
  struct Answer {
    pid_t value;
    // A wait status keeps the exit code in its second byte and a signal in the low bits. So 3 << 8
    // is an exit with 3, while a bare SIGKILL is a death by signal, which has no exit code and is
    // reported as -1.
    int status_or_errno;
  };
  constexpr pid_t kPid = 4242;
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    ToolRun expected;
    // Number of waitpid calls expected. An interrupted call is asked again, so EINTR followed by
    // an exit makes 2, whereas ECHILD ends the watch at once.
    std::size_t asked;
  } cases[] = {
      {"ends at once with 0", {{kPid, 0}}, {State::Ended, 0}, 1},
      {"ends a little later with 3", {{0, 0}, {0, 0}, {kPid, 3 << 8}}, {State::Ended, 3}, 3},
      {"ended by a signal", {{kPid, SIGKILL}}, {State::Ended, -1}, 1},
      {"still running after every poll", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {State::Open, 0}, 4},
      {"interrupted, then ends", {{-1, EINTR}, {kPid, 0}}, {State::Ended, 0}, 2},
      {"already reaped elsewhere", {{-1, ECHILD}}, {State::WaitFailed, 0}, 1},
      {"running, then the wait fails", {{0, 0}, {-1, ECHILD}}, {State::WaitFailed, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    // Allows four polls with no delay between them, so a tool that runs through all four is
    // reported as open without slowing the test.
    auto run = watch_started_tool(
        kPid,
        [&](pid_t pid, int* status, int options) -> pid_t {
          EXPECT_EQ(pid, kPid);
          // WNOHANG makes waitpid return 0 for a running child; a blocking wait would hold the
          // caller until the user closed the tool.
          EXPECT_EQ(options, WNOHANG);
          const Answer& a = c.answers.at(asked++);
          // Mirrors waitpid: a failure sets errno and leaves the status alone, any other result
          // writes the status.
          if (a.value < 0) errno = a.status_or_errno;
          else *status = a.status_or_errno;
          return a.value;
        },
        4, std::chrono::milliseconds(0));
    EXPECT_EQ(run, c.expected);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(Permissions, RealRunnerReportsAMissingProgramAnExitStatusAndALostChild) {
  auto missing = run_program({"vumo-no-such-settings-tool"}, {});
  // Stops here on an unexpected success, since error() is read next.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(run_program({"false"}, {}), Result<ToolRun>(ToolRun{ToolRun::State::Ended, 1}));
  EXPECT_EQ(run_program({"true"}, {}), Result<ToolRun>(ToolRun{ToolRun::State::Ended, 0}));

  // A tool that stays open is reaped when it ends, and says so. It stays open until the test ends
  // it, however long the watch of its first moments takes on a busy machine: cat waits for a
  // writer on the named pipe, and ends once the writer closes it.
  char dir_template[] = "/tmp/permissions-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so the template has to be a writable array and not
  // a string literal.
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const auto pipe = dir / "held";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::promise<void> closed;
  // Opening a named pipe for reading blocks until a writer appears, so cat cannot end during the
  // watch and the result must be Open.
  auto open = run_program({"cat", pipe.string()}, [&] { closed.set_value(); });
  ASSERT_EQ(open, Result<ToolRun>(ToolRun{ToolRun::State::Open, 0}));
  // Opening the pipe for writing lets cat's own open return, and closing it without writing gives
  // cat end of file, so it exits.
  std::ofstream(pipe).close();
  // The callback comes when the child has been reaped, some time after the pipe closes, so the
  // test waits for it instead of checking at once.
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  std::filesystem::remove_all(dir);
}

namespace {

// Scripted settings tools: the runner answers what the test says for each kind's first tool and
// keeps the tool's close callback; the opener's watches run when the test lets them.
struct ToolScript {
  std::mutex mutex;
  std::vector<std::vector<std::string>> started;
  // Close callbacks in the order the tools were started; calling one plays the user closing that
  // tool.
  std::vector<std::function<void()>> close;
  std::map<PermissionKind, ToolRun> outcome;  // Open when not given
  std::vector<std::function<void()>> watches;
  bool close_during_watch = false;  // the tool ends right after it was found open

  // The opener's callbacks capture this script, so the script must outlive the opener and stay in
  // place. The tests declare it first for that reason.
  SettingsOpener opener() {
    return SettingsOpener(
        [this](const std::vector<std::string>& argv, std::function<void()> on_close) -> Result<ToolRun> {
          std::lock_guard lock(mutex);
          started.push_back(argv);
          // Has to come before the move on the next line, which leaves on_close unusable.
          if (close_during_watch) on_close();
          close.push_back(std::move(on_close));
          // The outcome is looked up by command line: only a kind's first program gets the
          // scripted result, anything else is reported as open.
          for (auto [kind, run] : outcome)
            if (argv == settings_programs(kind).front()) return run;
          return ToolRun{ToolRun::State::Open, 0};
        },
        [this](std::function<void()> work) { watches.push_back(std::move(work)); });
  }
  // Takes the list out before running it, so a watch that queues another does not change the
  // vector being looped over. The new one waits for the next call.
  void run_watches() {
    for (auto& watch : std::exchange(watches, {})) watch();
  }
};

const ToolRun kOpen{ToolRun::State::Open, 0};
const ToolRun kHandedOver{ToolRun::State::Ended, 0};
const ToolRun kLost{ToolRun::State::WaitFailed, 0};
const VoidResult kOk{};
const VoidResult kAlreadyOpen = fail(std::string(kSettingsAlreadyOpen));
const VoidResult kFailed = fail("Failed to open System Settings");

}  // namespace

TEST(Permissions, OneSettingsToolAtATimeForEachKind) {
  using K = PermissionKind;
  // The moment of the second request: before the first tool's watch has run, after it has run, or
  // after the tool's close callback as well.
  enum class When { DuringWatch, WhileOpen, AfterClose };
  struct Case {
    const char* name;
    K first;
    ToolRun first_tool;
    K second;
    When when;
    VoidResult first_answer, second_answer;
    std::size_t tools_started;
  };
  const Case cases[] = {
      {"same kind during the watch shares its answer", K::Microphone, kOpen, K::Microphone, When::DuringWatch, kOk, kOk, 1},
      {"same kind during a failing watch shares its failure", K::Microphone, kLost, K::Microphone, When::DuringWatch,
       kFailed, kFailed, 1},
      {"same kind while open starts nothing and says so", K::Microphone, kOpen, K::Microphone, When::WhileOpen, kOk,
       kAlreadyOpen, 1},
      {"accessibility while open says so too", K::Accessibility, kOpen, K::Accessibility, When::WhileOpen, kOk,
       kAlreadyOpen, 1},
      {"other kind while open starts its own tool", K::Microphone, kOpen, K::Accessibility, When::WhileOpen, kOk, kOk, 2},
      {"other kind during a failing watch gets its own answer", K::Microphone, kLost, K::Accessibility,
       When::DuringWatch, kFailed, kOk, 2},
      {"other kind during a watch gets its own answer", K::Accessibility, kOpen, K::Microphone, When::DuringWatch, kOk,
       kOk, 2},
      {"same kind after the user closed the tool starts again", K::Microphone, kOpen, K::Microphone, When::AfterClose,
       kOk, kOk, 2},
      {"a tool that handed over to a running one is not open", K::Microphone, kHandedOver, K::Microphone,
       When::WhileOpen, kOk, kOk, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolScript tools;
    // Only the first kind is scripted, so a second request for the other kind meets the default
    // open tool. That is why a lost microphone tool gives kFailed while accessibility still gets
    // kOk.
    tools.outcome[c.first] = c.first_tool;
    auto opener = tools.opener();
    // Lists rather than single values, so a callback answered twice would show up as a size of 2.
    std::vector<VoidResult> first, second;
    opener.open(c.first, [&](VoidResult r) { first.push_back(r); });
    EXPECT_TRUE(first.empty()) << "nobody is answered before the tool has shown its page";
    // For DuringWatch the first watch stays queued, so the second request arrives while the first
    // is still unanswered.
    if (c.when != When::DuringWatch) {
      tools.run_watches();
      if (c.when == When::AfterClose) tools.close.front()();
    }
    opener.open(c.second, [&](VoidResult r) { second.push_back(r); });
    // Lets what is still queued finish: both requests' work for DuringWatch, otherwise at most
    // what the second request added.
    tools.run_watches();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first.front(), c.first_answer);
    EXPECT_EQ(second.front(), c.second_answer);
    ASSERT_EQ(tools.started.size(), c.tools_started);
    EXPECT_EQ(tools.started.front(), settings_programs(c.first).front());
    if (c.tools_started == 2) {
      EXPECT_EQ(tools.started.back(), settings_programs(c.second).front());
    }
  }
}

// The requests that arrive during the watch join it: one watch is queued and one tool started, yet
// every caller gets its own answer.
TEST(Permissions, FortyCallsDuringAWatchStartOneTool) {
  ToolScript tools;
  auto opener = tools.opener();
  std::vector<VoidResult> answers;
  for (int i = 0; i < 40; ++i) opener.open(PermissionKind::Microphone, [&](VoidResult r) { answers.push_back(r); });
  ASSERT_EQ(tools.watches.size(), 1u);
  tools.run_watches();
  EXPECT_EQ(tools.started.size(), 1u);
  ASSERT_EQ(answers.size(), 40u);
  for (const auto& a : answers) EXPECT_TRUE(a);
}

// The close callback fires inside the runner, before the opener learns that the tool is open. If
// the late Open result still marked the kind as open, the second request would be refused and only
// one tool would have started.
TEST(Permissions, AToolThatEndsBeforeItsWatchReportsLeavesTheOpenerFree) {
  ToolScript tools;
  tools.close_during_watch = true;
  auto opener = tools.opener();
  std::optional<VoidResult> first;
  opener.open(PermissionKind::Microphone, [&](VoidResult r) { first = r; });
  tools.run_watches();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  opener.open(PermissionKind::Microphone, [](VoidResult) {});
  tools.run_watches();
  EXPECT_EQ(tools.started.size(), 2u);
}

// The real runner with stand-in tools on the search path: a "gnome-control-center" that records
// its page and stays open until the test lets it end.
TEST(Permissions, RealToolsOfBothKindsOpenSideBySide) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vumo-settings-tools-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "started";
  {
    // The inner scope closes the script before it is run: its text must be on disk, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream tool(dir / "gnome-control-center");
    // The script appends its first argument to the log, then polls for a file named "close", so
    // one file ends the tools of both kinds.
    tool << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\nwhile [ ! -e '" << (dir / "close").string()
         << "' ]; do sleep 0.05; done\n";
  }
  std::filesystem::permissions(dir / "gnome-control-center", std::filesystem::perms::owner_all);
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

  // Outlives the test: the tools' watchers call it back when they end.
  auto& opener = *new SettingsOpener(run_program, [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
  // Turns the callback into a blocking call. The promise is shared because the callback may run on
  // the detached watch thread, and its set_value can still be finishing when get() returns here.
  auto ask = [&](PermissionKind kind) {
    auto answer = std::make_shared<std::promise<VoidResult>>();
    opener.open(kind, [answer](VoidResult r) { answer->set_value(r); });
    return answer->get_future().get();
  };
  EXPECT_EQ(ask(PermissionKind::Microphone), kOk);
  EXPECT_EQ(ask(PermissionKind::Accessibility), kOk);
  // The repeated requests are refused while both tools run, so the log read below holds one page
  // for each kind, in the order asked.
  EXPECT_EQ(ask(PermissionKind::Microphone), kAlreadyOpen);
  EXPECT_EQ(ask(PermissionKind::Accessibility), kAlreadyOpen);
  std::ifstream in(log);
  std::vector<std::string> pages;
  for (std::string line; std::getline(in, line);) pages.push_back(line);
  EXPECT_EQ(pages, (std::vector<std::string>{"sound", "universal-access"}));

  // Creating this file lets both scripts leave their loops, so no tool outlives the test for long.
  std::ofstream(dir / "close").put('\n');
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(Permissions, AccessibilityRequestTurnsTheSwitchOnAndOpensSettingsOnlyWhenThatFails) {
  struct Case {
    bool trusted;
    std::optional<std::string> enable_error;
    int enable_calls;
    bool opens_settings;
  };
  // Already trusted: the switch is not touched. Not trusted: it is turned on once, and settings
  // open only if that reports an error.
  for (const auto& c : std::vector<Case>{{true, std::nullopt, 0, false},
                                         {false, std::nullopt, 1, false},
                                         {false, "no session bus", 1, true}}) {
    SCOPED_TRACE(c.trusted);
    platform::sim::SimBackends sim;
    auto system = sim.permissions;
    system->accessibility_switch = c.trusted;
    system->enable_error = c.enable_error;
    ToolScript tools;
    auto opener = tools.opener();
    request_permission_prompt(PermissionKind::Accessibility, {system, nullptr, &opener});
    // The prompt returns before any tool is watched.
    tools.run_watches();
    EXPECT_EQ(system->enable_calls.load(), c.enable_calls);
    // Trust ends up true if it was there before or if enabling worked; only the "no session bus"
    // row stays untrusted.
    EXPECT_EQ(system->accessibility_trusted(), c.trusted || !c.enable_error);
    EXPECT_EQ(tools.started.size(), c.opens_settings ? 1u : 0u);
    if (c.opens_settings) {
      EXPECT_EQ(tools.started.front(), settings_programs(PermissionKind::Accessibility).front());
    }
  }
}

// The probe finishes in the background, so its log record is the signal that the device can be
// examined.
TEST(Permissions, MicrophoneProbeOpensTheDefaultInputOnce) {
  Records records;
  auto host = std::make_shared<platform::sim::SimAudioHost>();
  // The device offers I16, but the probe is expected to open it as F32 with the device's own
  // channel count and rate.
  auto device = host->add_device("Virtual Microphone", {1, 44100, platform::audio::SampleFormat::I16});
  host->default_device = device;
  request_permission_prompt(PermissionKind::Microphone, {nullptr, host, {}});
  ASSERT_TRUE(records.wait_for("microphone permission probe completed"));
  ASSERT_TRUE(device->opened_config());
  EXPECT_EQ(*device->opened_config(), (platform::audio::StreamConfig{1, 44100, platform::audio::SampleFormat::F32}));
  // The stream must be stopped by the time completion is logged, so the probe does not keep the
  // microphone in use.
  EXPECT_FALSE(device->streaming());
}

TEST(Permissions, CommandsAnswerFromTheInstalledBackends) {
  // The command functions take no backends and use the installed ones, so the earlier set is kept
  // here and put back at the end for the tests that follow.
  auto previous = platform::backends();
  platform::sim::SimBackends sim;
  sim.permissions->microphone = 0;
  sim.permissions->accessibility_switch = false;
  sim.install();
  auto statuses = get_permission_statuses();
  ASSERT_TRUE(statuses);
  EXPECT_EQ(statuses->dump(), R"({"microphone":"not_determined","accessibility":"denied"})");
  // No input device: the request still answers null at once.
  EXPECT_EQ(request_permission("microphone"), Result<Json>(nullptr));
  platform::install_backends(previous);
}
