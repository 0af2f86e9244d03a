// The update endpoints and key come from the configuration; only a program started for tests
// takes the test's own.
#include <gtest/gtest.h>

#include <map>

#include "shell/plugins/updater/updater_plugin.h"

namespace {

using app_lib::shell::plugins::updater_settings;

TEST(UpdaterSettings, TestOverridesOnlyWhenStartedForTests) {
  auto config = app_lib::config::build_config();
  ASSERT_TRUE(config) << config.error();
  // All four variables are set from the start, so the first call shows that they are ignored
  // unless the test flag is true.
  std::map<std::string, std::string> env = {
      {"VUMO_TEST_UPDATE_ENDPOINTS", "http://127.0.0.1:1/a/{{target}} http://127.0.0.1:2/b"},
      {"VUMO_TEST_UPDATE_PUBKEY", "test-key"},
      {"VUMO_TEST_UPDATE_CHECK_MS", "400"},
      {"VUMO_TEST_UPDATE_STALL_MS", "250"}};
  // Behaves like getenv: null for a name that is not set. The pointer goes into the map's string,
  // so it holds until env changes; the capture by reference lets env.clear() below take effect.
  auto getenv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };

  auto normal = updater_settings(*config, false, getenv);
  EXPECT_EQ(normal.endpoints, config->updater.endpoints);
  EXPECT_EQ(normal.pubkey, config->updater.pubkey);
  EXPECT_EQ(normal.current_version, "1.3.3");
  EXPECT_EQ(normal.target, "linux");
  EXPECT_FALSE(normal.arch.empty());
  EXPECT_EQ(normal.endpoints.size(), 2u);
  EXPECT_EQ(normal.check_time_limit, std::chrono::milliseconds(30'000));
  EXPECT_EQ(normal.download_floor_rate, 1024u);
  EXPECT_EQ(normal.download_stall_time, std::chrono::milliseconds(30'000));
  for (const auto& e : normal.endpoints)
    EXPECT_TRUE(e.starts_with("https://") && e.ends_with("/api/v1/updates/check/{{target}}/{{arch}}/{{current_version}}"))
        << e;

  auto for_tests = updater_settings(*config, true, getenv);
  // The variable is cut at the space into two endpoints, and {{target}} is still unfilled at this
  // stage.
  EXPECT_EQ(for_tests.endpoints, (std::vector<std::string>{"http://127.0.0.1:1/a/{{target}}", "http://127.0.0.1:2/b"}));
  EXPECT_EQ(for_tests.pubkey, "test-key");
  // Both variables are read as milliseconds: "400" limits the check and "250" the stall time, in
  // place of the 30 seconds above.
  EXPECT_EQ(for_tests.check_time_limit, std::chrono::milliseconds(400));
  EXPECT_EQ(for_tests.download_stall_time, std::chrono::milliseconds(250));

  // The flag alone changes nothing: with no variables set, the endpoints and key are the
  // configured ones and the stall time is 30 seconds again.
  env.clear();
  auto tests_without_overrides = updater_settings(*config, true, getenv);
  EXPECT_EQ(tests_without_overrides.endpoints, config->updater.endpoints);
  EXPECT_EQ(tests_without_overrides.pubkey, config->updater.pubkey);
  EXPECT_EQ(tests_without_overrides.download_stall_time, std::chrono::milliseconds(30'000));
}

}  // namespace
