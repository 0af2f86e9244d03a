// Every test starts on a fresh sim record of the platform backends, so no test reaches a real
// display, sound server or accessibility bus through a module that reads the record.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/sim/backends.h"

namespace app_lib::test {
namespace {

class FreshSimBackends : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // Kept for the whole run: threads a test left behind may still reach the pieces.
    static std::vector<std::unique_ptr<platform::sim::SimBackends>> kept;
    kept.push_back(std::make_unique<platform::sim::SimBackends>());
    kept.back()->install();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSimBackends);
  return true;
}();

}  // namespace
}  // namespace app_lib::test
