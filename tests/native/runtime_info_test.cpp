/*
 * Checks that the runtime info is the same on repeated calls and matches the build's constants,
 * both as a JSON value and as text.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "lib/runtime_info.h"

using namespace app_lib;

TEST(RuntimeInfo, AnswersTheBuildConstants) {
  auto first = lib::get_desktop_runtime_info();
  auto second = lib::get_desktop_runtime_info();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(*first, (Json{{"version", "1.3.3"}, {"target", lib::kBuildTarget}, {"arch", lib::kBuildArch}}));
#if defined(__linux__) && defined(__x86_64__)
  // Comparing text also fixes the key order; target and arch differ by build, hence the condition.
  EXPECT_EQ(lib::to_json_text({}), R"({"version":"1.3.3","target":"linux","arch":"x86_64"})");
#endif
}
