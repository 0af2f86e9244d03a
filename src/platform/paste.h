#pragma once
// Synthetic paste keystroke into the frontmost application.
#include <string>

#include "base/result.h"

namespace app_lib::platform {

enum class PasteChord { ControlV, ControlShiftV };

class PasteKeys {
 public:
  virtual ~PasteKeys() = default;
  // Whether this process may send synthetic key events at all.
  virtual bool can_send_keys() = 0;
  // Releases modifiers the user still holds, then types the chord with the current layout.
  // Fails when no key of the current layout types "v".
  virtual VoidResult send_paste(PasteChord chord) = 0;
};

}  // namespace app_lib::platform
