#pragma once
// What the desktop grants this process: the microphone and the access the global hotkeys, the
// synthetic paste and the text around the caret need. Both answers are read from the system on
// every call; no call shows anything to the user.
namespace app_lib::platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // The microphone authorisation in raw form: 0 not determined, 1 restricted, 2 denied,
  // 3 authorised. The linux backend answers 3 when a sound server answers and 2 when none does.
  virtual int microphone_authorization() = 0;
  // Linux: the display takes synthetic key events (XTest) and the accessibility bus answers.
  virtual bool accessibility_trusted() = 0;
};

}  // namespace app_lib::platform
