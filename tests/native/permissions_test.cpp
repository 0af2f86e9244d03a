#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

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
  Records() {
    logging::set_observer([this](logging::Level, std::string_view target, std::string_view message) {
      if (target != kTarget) return;
      std::lock_guard lock(mutex_);
      lines_.emplace_back(message);
      changed_.notify_all();
    });
  }
  ~Records() { logging::set_observer({}); }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool wait_for(const std::string& line) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(Permissions, SnapshotMapsTheRawMicrophoneStatus) {
  struct Case {
    int raw;
    bool accessibility;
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
    Records records;
    platform::sim::SimPermissions system;
    system.microphone = c.raw;
    system.accessibility = c.accessibility;
    EXPECT_EQ(snapshot_json(current_permission_snapshot(system)).dump(), c.json);
    EXPECT_EQ(records.lines(), (std::vector<std::string>{"microphone authorization status raw=" + std::to_string(c.raw),
                                                         std::string("permission snapshot: ") + c.log}));
  }
}

TEST(Permissions, KindsAreReadExactly) {
  EXPECT_EQ(parse_permission_kind("microphone"), PermissionKind::Microphone);
  EXPECT_EQ(parse_permission_kind("accessibility"), PermissionKind::Accessibility);
  EXPECT_EQ(parse_permission_kind("Accessibility"), std::nullopt);
  EXPECT_EQ(parse_permission_kind(""), std::nullopt);
}

TEST(Permissions, OpenerFallsBackInOrderAndKeepsItsTwoErrorTexts) {
  struct Case {
    const char* name;
    std::vector<Result<int>> answers;  // one per program, in order
    std::optional<std::string> error;
    std::size_t tried;
  };
  const Result<int> not_found = fail("No such file or directory");
  const std::vector<Case> cases = {
      {"first one opens", {0}, std::nullopt, 1},
      {"first missing, second opens", {not_found, 0}, std::nullopt, 2},
      {"none can be started", {not_found, not_found, not_found},
       "Failed to open System Settings: No such file or directory", 3},
      {"all exit 1", {1, 1, 1}, "Failed to open System Settings", 3},
      {"one missing, the others exit 1", {not_found, 1, 1}, "Failed to open System Settings", 3},
      {"one exits 1, the next opens", {1, 0}, std::nullopt, 2},
  };
  for (auto kind : {PermissionKind::Microphone, PermissionKind::Accessibility}) {
    ASSERT_EQ(settings_programs(kind).size(), 3u);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::vector<std::string>> runs;
      auto outcome = open_settings_page(kind, [&](const std::vector<std::string>& argv) {
        runs.push_back(argv);
        return c.answers.at(runs.size() - 1);
      });
      if (c.error) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), *c.error);
      } else {
        EXPECT_TRUE(outcome);
      }
      ASSERT_EQ(runs.size(), c.tried);
      for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], settings_programs(kind)[i]);
    }
  }
}

TEST(Permissions, RealRunnerReportsAMissingProgramAndAnExitStatus) {
  auto missing = run_program({"vumo-no-such-settings-tool"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(run_program({"false"}), Result<int>(1));
  EXPECT_EQ(run_program({"true"}), Result<int>(0));
}

TEST(Permissions, AccessibilityRequestOpensSettingsOnlyWhenSomethingIsMissing) {
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    auto system = std::make_shared<platform::sim::SimPermissions>();
    system->accessibility = trusted;
    std::vector<std::vector<std::string>> runs;
    request_permission_prompt(PermissionKind::Accessibility,
                              {system, nullptr, [&](const std::vector<std::string>& argv) -> Result<int> {
                                 runs.push_back(argv);
                                 return fail("No such file or directory");
                               }});
    EXPECT_EQ(runs.size(), trusted ? 0u : settings_programs(PermissionKind::Accessibility).size());
  }
}

TEST(Permissions, MicrophoneProbeOpensTheDefaultInputOnce) {
  Records records;
  auto host = std::make_shared<platform::sim::SimAudioHost>();
  auto device = host->add_device("Virtual Microphone", {1, 44100, platform::audio::SampleFormat::I16});
  host->default_device = device;
  request_permission_prompt(PermissionKind::Microphone, {nullptr, host, {}});
  ASSERT_TRUE(records.wait_for("microphone permission probe completed"));
  ASSERT_TRUE(device->opened_config());
  EXPECT_EQ(*device->opened_config(), (platform::audio::StreamConfig{1, 44100, platform::audio::SampleFormat::F32}));
  EXPECT_FALSE(device->streaming());
}

TEST(Permissions, CommandsAnswerFromTheInstalledBackends) {
  auto previous = platform::backends();
  platform::sim::SimBackends sim;
  sim.permissions->microphone = 0;
  sim.permissions->accessibility = false;
  sim.install();
  auto statuses = get_permission_statuses();
  ASSERT_TRUE(statuses);
  EXPECT_EQ(statuses->dump(), R"({"microphone":"not_determined","accessibility":"denied"})");
  // No input device: the request still answers null at once.
  EXPECT_EQ(request_permission("microphone"), Result<Json>(nullptr));
  platform::install_backends(previous);
}
