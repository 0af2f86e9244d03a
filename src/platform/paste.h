#pragma once
// Synthetic paste keystroke into the frontmost application.
#include <string>

#include "base/result.h"

namespace app_lib::platform {

// Control+V for most programs; Control+Shift+V for terminals that paste the clipboard with it;
// Shift+Insert for xterm and rxvt, which paste the primary selection with it. rxvt-unicode takes
// Control and Shift pressed and let go with no key between (a shortcut's own modifiers, its key
// grabbed) as the start of its keycap-picture mode, where Shift+Insert types a picture of Insert; a
// change of focus ends that mode without a sound or a character, so rxvt gets one first.
enum class PasteChord { ControlV, ControlShiftV, ShiftInsert, FocusChangeShiftInsert };

// Whether the chord pastes the primary selection.
inline bool pastes_primary_selection(PasteChord chord) {
  return chord == PasteChord::ShiftInsert || chord == PasteChord::FocusChangeShiftInsert;
}

// How the chord reads in the log.
inline const char* paste_chord_name(PasteChord chord) {
  switch (chord) {
    case PasteChord::ControlShiftV: return "Ctrl+Shift+V";
    case PasteChord::ShiftInsert: return "Shift+Insert";
    case PasteChord::FocusChangeShiftInsert: return "focus change, Shift+Insert";
    case PasteChord::ControlV: break;
  }
  return "Ctrl+V";
}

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
