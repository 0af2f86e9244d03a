#pragma once
// Keyboard input sources: keyboard layouts and input methods, by id. On Linux the ids are
// "xkb:<layout>" or "xkb:<layout>(<variant>)" for XKB groups, and the engine names for IBus.
// Called on the main thread; each call answers within about a second, also when the input method
// framework hangs, and at once while a framework that did not answer in time has not been heard
// from again.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace app_lib::platform {

class InputSources {
 public:
  virtual ~InputSources() = default;
  // The current source's id; none when there is no current source or it has no id; an error when
  // the input method framework did not answer (its source is not known then).
  virtual Result<std::optional<std::string>> current_id() = 0;
  // Those of `wanted` that are enabled, in the sources' order (IBus: in the order asked); none
  // when they cannot be listed.
  virtual std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) = 0;
  // Selects a source; 0 on success, else a non-zero status. A source whose select failed may still
  // have been selected (the framework answered too late).
  virtual int select(const std::string& id) = 0;
  // Whether the id names an input method (a source that composes text) rather than a layout.
  virtual bool is_input_method(const std::string& id) const = 0;
};

}  // namespace app_lib::platform
