// Which offered versions count as newer than the running one.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "shell/plugins/updater/update_version.h"

namespace {

using app_lib::shell::plugins::updater::is_newer_version;
using app_lib::shell::plugins::updater::is_update;
using app_lib::shell::plugins::updater::parse_update_version;

TEST(UpdaterVersion, NewerByVersionPrecedence) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  } cases[] = {
      {"1.3.4", "1.3.3", true},
      {"1.3.3", "1.3.3", false},
      {"1.3.2", "1.3.3", false},
      {"1.10.0", "1.9.9", true},    // numbers, not text
      {"2.0.0", "1.99.99", true},
      {"1.3.10", "1.3.9", true},
      {"v1.3.4", "1.3.3", true},    // one leading "v"
      {"1.3.3", "v1.3.3", false},
      {"1.3.4-rc.1", "1.3.3", true},
      {"1.3.4-rc.1", "1.3.4", false},  // a pre-release ranks below its release
      {"1.3.4", "1.3.4-rc.1", true},
      {"1.3.4-rc.2", "1.3.4-rc.1", true},
      {"1.3.4-rc.10", "1.3.4-rc.9", true},
      {"1.3.4-beta", "1.3.4-alpha", true},
      {"1.3.4-alpha", "1.3.4-1", true},  // identifiers with letters rank above numbers
      {"1.3.4-rc.1.1", "1.3.4-rc.1", true},
      {"1.3.4+build.7", "1.3.4", false},  // build data does not count
      {"1.3.4", "", false},
      {"", "1.3.3", false},
      {"1.3", "1.2.9", false},
      {"1.3.4.1", "1.3.3", false},
      {"01.3.4", "1.3.3", false},
      {"vv1.3.4", "1.3.3", false},
      {"1.3.x", "1.3.3", false},
      {"1.3.4-", "1.3.3", false},
      {"1.3.4-rc..1", "1.3.3", false},
      {"99999999999999999999.0.0", "1.0.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer) << c.offered << " vs " << c.running;
}

// The newest of the running version and the one installed on disk (not yet restarted into).
TEST(UpdaterVersion, AnUpdateIsNewerThanWhatRunsAndWhatIsInstalled) {
  struct Case {
    const char* offered;
    const char* running;
    std::optional<const char*> installed;
    bool update;
  } cases[] = {
      {"1.3.4", "1.3.3", std::nullopt, true},
      {"1.3.4", "1.3.3", "1.3.3", true},
      {"1.3.4", "1.3.3", "1.3.5", false},  // the replayed downgrade
      {"1.3.4", "1.3.3", "1.3.4", false},  // the same package again
      {"1.3.6", "1.3.3", "1.3.5", true},
      {"1.3.4", "1.3.4", "1.3.3", false},  // never older than what runs
      {"1.3.4", "1.3.3", "1.3.4-rc.1", true},
      {"1.3.4", "1.3.3", "garbage", true},  // an unreadable version on disk counts as none
  };
  for (const auto& c : cases) {
    auto installed = c.installed ? std::optional<std::string_view>(*c.installed) : std::nullopt;
    EXPECT_EQ(is_update(c.offered, c.running, installed), c.update)
        << c.offered << " running " << c.running << " installed " << c.installed.value_or("none");
  }
}

TEST(UpdaterVersion, ParsesTheParts) {
  auto v = parse_update_version("v2.10.3-rc.4+abc");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "4"}));
}

}  // namespace
