#pragma once
// Key events a test hands over, delivered on the test's thread to every listener.
#include <string>

#include "platform/key_monitor.h"

namespace app_lib::platform::sim {

class SimKeyMonitor : public KeyMonitor {
 public:
  void key(keyboard::KeyCode code, bool pressed) { deliver({code, pressed}); }
  void down(keyboard::KeyCode code) { key(code, true); }
  void up(keyboard::KeyCode code) { key(code, false); }
  using KeyMonitor::listener_count;

  std::string start_error;  // non-empty: starting fails with it
  int start_calls = 0;

 protected:
  VoidResult start() override {
    ++start_calls;
    if (!start_error.empty()) return fail(start_error);
    return {};
  }
};

}  // namespace app_lib::platform::sim
