#pragma once
// Scripted permission answers for tests; the accessibility answer also asks the sim's paste keys
// and accessibility bus, as the desktop's does.
#include <atomic>
#include <optional>
#include <string>

#include "platform/permissions.h"

namespace app_lib::platform::sim {

class SimPermissions : public Permissions {
 public:
  SimPermissions(std::shared_ptr<platform::PasteKeys> paste_keys, std::shared_ptr<platform::Accessibility> accessibility)
      : Permissions(std::move(paste_keys), std::move(accessibility)) {}

  std::atomic<int> microphone{3};
  std::atomic<bool> accessibility_switch{true};

  int microphone_authorization() override { return microphone.load(); }
  VoidResult enable_accessibility() override {
    ++enable_calls;
    if (enable_error) return fail(*enable_error);
    accessibility_switch = true;
    return {};
  }
  std::atomic<int> enable_calls{0};
  std::optional<std::string> enable_error;

 protected:
  bool accessibility_switch_on() override { return accessibility_switch.load(); }
};

}  // namespace app_lib::platform::sim
