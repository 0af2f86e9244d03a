#pragma once
// What the desktop grants this process: the microphone and the access the global hotkeys, the
// synthetic paste and the text around the caret need. Both answers are read from the system on
// every call; no call shows anything to the user.
#include <memory>

#include "base/result.h"
#include "platform/accessibility.h"
#include "platform/paste.h"

namespace app_lib::platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // The microphone authorisation in raw form: 0 not determined, 1 restricted, 2 denied,
  // 3 authorised. The linux backend answers 3 when a sound server answers and 2 when none does.
  virtual int microphone_authorization() = 0;
  // The display takes synthetic key events, the desktop's accessibility switch is on and the
  // accessibility bus answers: without any one of them the paste or the text around the caret
  // fails. The bus's answer is the one the accessibility thread last had, read without waiting.
  bool accessibility_trusted();
  // Turns the accessibility switch on: the bus property, and GNOME's toolkit-accessibility setting
  // where the desktop has it. Programs started before keep their fields hidden until restarted.
  virtual VoidResult enable_accessibility() = 0;

 protected:
  Permissions(std::shared_ptr<PasteKeys> paste_keys, std::shared_ptr<Accessibility> accessibility)
      : paste_keys_(std::move(paste_keys)), accessibility_(std::move(accessibility)) {}
  // Linux: org.a11y.Status IsEnabled on the session bus; false when nothing answers.
  virtual bool accessibility_switch_on() = 0;

 private:
  std::shared_ptr<PasteKeys> paste_keys_;
  std::shared_ptr<Accessibility> accessibility_;
};

}  // namespace app_lib::platform
