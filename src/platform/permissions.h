#pragma once
// What the desktop grants this process: the microphone and the access the global hotkeys, the
// synthetic paste and the text around the caret need. Both answers are read from the system on
// every call; no call shows anything to the user.
#include "base/result.h"

namespace app_lib::platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // The microphone authorisation in raw form: 0 not determined, 1 restricted, 2 denied,
  // 3 authorised. The linux backend answers 3 when a sound server answers and 2 when none does.
  virtual int microphone_authorization() = 0;
  // Linux: the display takes synthetic key events (XTest) and the desktop's accessibility switch
  // (org.a11y.Status IsEnabled on the session bus) is on.
  virtual bool accessibility_trusted() = 0;
  // Turns the accessibility switch on: the bus property, and GNOME's toolkit-accessibility setting
  // where the desktop has it. Programs started before keep their fields hidden until restarted.
  virtual VoidResult enable_accessibility() = 0;
};

}  // namespace app_lib::platform
