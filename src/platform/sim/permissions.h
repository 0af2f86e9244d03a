#pragma once
// Scripted permission answers for tests.
#include <atomic>

#include "platform/permissions.h"

namespace app_lib::platform::sim {

class SimPermissions : public Permissions {
 public:
  std::atomic<int> microphone{3};
  std::atomic<bool> accessibility{true};

  int microphone_authorization() override { return microphone.load(); }
  bool accessibility_trusted() override { return accessibility.load(); }
};

}  // namespace app_lib::platform::sim
