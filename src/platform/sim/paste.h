#pragma once
// Scripted paste keys.
#include <functional>
#include <optional>

#include "platform/paste.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

class PasteKeys : public platform::PasteKeys {
 public:
  explicit PasteKeys(Timeline& timeline) : timeline_(timeline) {}
  bool can_send_keys() override { return allowed; }
  VoidResult send_paste(PasteChord chord) override {
    if (error) return fail(*error);
    timeline_.note(chord == PasteChord::ControlV                 ? "keys ctrl+v"
                   : chord == PasteChord::ControlShiftV          ? "keys ctrl+shift+v"
                   : chord == PasteChord::FocusChangeShiftInsert ? "keys focus change, shift+insert"
                                                                 : "keys shift+insert");
    if (typed) typed();
    return {};
  }
  bool allowed = true;
  std::optional<std::string> error;
  // What the keys set off in the target, such as its reads of the clipboard.
  std::function<void()> typed;

 private:
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
