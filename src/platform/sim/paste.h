#pragma once
// Scripted paste keys.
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
    timeline_.note(chord == PasteChord::ControlV        ? "keys ctrl+v"
                   : chord == PasteChord::ControlShiftV ? "keys ctrl+shift+v"
                                                        : "keys shift+insert");
    return {};
  }
  bool allowed = true;
  std::optional<std::string> error;

 private:
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
