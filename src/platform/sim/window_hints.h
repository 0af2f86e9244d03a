#pragma once
// The recording stand-in of the display hints, for tests.
#include <map>
#include <mutex>

#include "platform/window_hints.h"

namespace app_lib::platform::sim {

struct WindowHintRecord {
  bool realized = false;
  std::optional<DisplayHintPlan> plan;
  int hint_applications = 0;
  int raises = 0;
  InputRegion input_region;  // nullopt = whole window
  InputRegion drawn;         // nullopt = whole window
  bool skip_taskbar = false;
  // Every call, in order ("realize", "hints", "raise", "shape", "skip-taskbar").
  std::vector<std::string> calls;
};

class SimWindowHints final : public WindowHints {
 public:
  VoidResult realize(NativeWindow& window) override;
  VoidResult apply_display_hints(NativeWindow& window, const DisplayHintPlan& plan) override;
  VoidResult raise(NativeWindow& window) override;
  VoidResult set_shape(NativeWindow& window, const WindowShape& shape) override;
  VoidResult set_skip_taskbar(NativeWindow& window, bool skip) override;

  WindowHintRecord record(const std::string& label);
  // Makes the next calls for that label fail with the text.
  void fail_for(const std::string& label, std::string message);

 private:
  VoidResult check(const std::string& label);
  std::mutex mutex_;
  std::map<std::string, WindowHintRecord> records_;
  std::map<std::string, std::string> failures_;
};

}  // namespace app_lib::platform::sim
