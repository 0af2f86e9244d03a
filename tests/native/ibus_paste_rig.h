#pragma once
// A paste with the desktop's own input sources (IBus, else XKB) and in-memory everything else. The
// paste runs on a thread of its own while the calling thread runs the main loop, and the time the
// main thread spends on the paste's work is kept.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "clipboard/clipboard.h"
#include "platform/linux/input_source_xkb.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/frontmost.h"
#include "platform/sim/paste.h"
#include "tests/native/test_app.h"

namespace app_lib::test {

// Counts how long the main thread is held by the work posted to it.
class TimedApp : public TestApp {
 public:
  VoidResult post_to_main(std::function<void()> task) override {
    return TestApp::post_to_main([this, task = std::move(task)] {
      auto began = std::chrono::steady_clock::now();
      task();
      held += std::chrono::steady_clock::now() - began;
    });
  }
  // Added to and read on the main thread only.
  std::chrono::steady_clock::duration held{};
};

struct IbusPasteRig {
  TimedApp app;
  platform::sim::Timeline timeline;
  std::shared_ptr<platform::sim::Clipboard> clipboard = std::make_shared<platform::sim::Clipboard>(timeline);
  std::shared_ptr<platform::sim::PasteKeys> keys = std::make_shared<platform::sim::PasteKeys>(timeline);
  std::shared_ptr<platform::sim::Frontmost> frontmost = std::make_shared<platform::sim::Frontmost>(timeline);
  clipboard::PastePlatform platform{clipboard, keys, platform::linux::make_input_sources(), frontmost,
                                    &clipboard::linux_layout_table(), std::make_shared<clipboard::SystemDelay>(), nullptr};

  IbusPasteRig() {
    frontmost->app = platform::FrontmostApp{4242, 7, "org.example.Editor", "Editor", "Editor", {}};
    clipboard->contents = before();
    // Reads are not seen: the fixed restore delay is waited after the keys.
    clipboard->observe = false;
    keys->typed = [c = clipboard.get()] { c->keys_sent(); };
  }
  static platform::ClipboardSnapshot before() { return {{"UTF8_STRING", {'b', 'e', 'f', 'o', 'r', 'e'}, "UTF8_STRING", 8}}; }
  // Pastes on a thread of its own while this one runs the main loop; `then` runs on the paste's
  // thread before the loop is let go.
  VoidResult paste(std::function<void()> then = {}) {
    VoidResult result;
    std::thread paste([&] {
      result = clipboard::paste_at_cursor_with(app, platform, "hello");
      if (then) then();
      app.stop_loop();
    });
    app.run_loop();
    paste.join();
    return result;
  }
  bool keys_sent() {
    auto log = timeline.log();
    return std::any_of(log.begin(), log.end(), [](const std::string& step) { return step.starts_with("keys "); });
  }
};

}  // namespace app_lib::test
