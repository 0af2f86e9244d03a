#pragma once
// Keyboard input sources: keyboard layouts and input methods, by id. On Linux the ids are
// "xkb:<layout>" or "xkb:<layout>(<variant>)" for XKB groups, and the engine names for IBus.
// Called on the main thread, one session per piece of work (a paste, a diagnostics read, a retry):
// the session's calls together wait at most the budget it was begun with, also when the input
// method framework is slow or hangs, and not at all while a framework that did not answer in time
// has not been heard from again.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace app_lib::platform {

class InputSourceSession {
 public:
  virtual ~InputSourceSession() = default;
  // The current source's id; none when there is no current source or it has no id; an error when
  // the input method framework did not answer (its source is not known then), also once the
  // session's budget is spent.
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

class InputSources {
 public:
  virtual ~InputSources() = default;
  // A session whose calls wait on the framework for `budget` in all.
  virtual std::shared_ptr<InputSourceSession> begin(std::chrono::milliseconds budget) = 0;
};

}  // namespace app_lib::platform
