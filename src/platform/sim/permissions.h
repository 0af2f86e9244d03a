#pragma once
// Scripted permission answers for tests.
#include <atomic>
#include <optional>
#include <string>

#include "platform/permissions.h"

namespace app_lib::platform::sim {

class SimPermissions : public Permissions {
 public:
  std::atomic<int> microphone{3};
  std::atomic<bool> accessibility{true};

  int microphone_authorization() override { return microphone.load(); }
  bool accessibility_trusted() override { return accessibility.load(); }
  VoidResult enable_accessibility() override {
    ++enable_calls;
    if (enable_error) return fail(*enable_error);
    accessibility = true;
    return {};
  }
  std::atomic<int> enable_calls{0};
  std::optional<std::string> enable_error;
};

}  // namespace app_lib::platform::sim
