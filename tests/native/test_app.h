/*
 * Test code builds an app, hands it to the code under test and then reads what was recorded in its
 * public fields. Events and windows are guarded by one mutex, the queue of main-thread tasks by
 * another, so a running task can emit events or look up windows. Work posted from other threads
 * waits until the test runs the loop.
 */
#pragma once
// An in-memory application handle for native tests: records events and scripts, runs main-thread
// work on an explicit loop, and keeps its directories in a temporary folder.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backends.h"
#include "shell/app.h"

namespace app_lib::test {

struct EmittedEvent {
  std::string target;  // "" for all windows
  std::string event;
  Json payload;
};

// Installs the current record with some pieces replaced by the test's own.
template <class Change>
void replace_backends(Change change) {
  // Pieces that the change does not touch are carried over from the current record.
  auto record = platform::backends();
  change(record);
  platform::install_backends(std::move(record));
}

// Setters only write the fields and getters only read them. There is no lock, so a test should
// read them once the code that sets them has finished.
class TestWindow : public shell::Window {
 public:
  explicit TestWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  VoidResult show() override { visible = true; return {}; }
  VoidResult hide() override { visible = false; return {}; }
  VoidResult set_focus() override { focused = true; return {}; }
  VoidResult unminimize() override { return {}; }
  VoidResult close() override { closed = true; return {}; }
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_focused() override { return focused; }
  VoidResult set_position(shell::Point p) override { position = p; return {}; }
  VoidResult set_size(shell::Size s) override { size = s; return {}; }
  Result<shell::Point> outer_position() override { return position; }
  Result<shell::Size> inner_size() override { return size; }
  // The window has no frame, so its inner and outer size are the same.
  Result<shell::Size> outer_size() override { return size; }
  Result<double> scale_factor() override { return scale; }
  Result<std::string> title() override { return std::string("VUMO Razuv"); }
  VoidResult set_ignore_cursor_events(bool ignore) override { ignores_cursor = ignore; return {}; }
  VoidResult eval(std::string_view script) override { scripts.emplace_back(script); return {}; }
  void* native_window() override { return nullptr; }
  void* native_webview() override { return nullptr; }

  std::string label_;
  bool visible = false;
  bool focused = false;
  bool closed = false;
  bool ignores_cursor = false;
  shell::Point position;
  shell::Size size{360, 120};
  double scale = 1.0;
  std::vector<std::string> scripts;
};

class TestApp : public shell::AppHandle {
 public:
  // The thread that builds the app counts as its main thread, so run_loop() belongs on that
  // thread. The process id and a counter in the folder name keep parallel test programs and
  // several apps in one program apart.
  TestApp() : main_thread_(std::this_thread::get_id()) {
    root_ = std::filesystem::temp_directory_path() /
            ("vumo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_);
  }
  ~TestApp() override {
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.push_back({"", std::string(event), payload});
  }
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events.push_back({std::string(label), std::string(event), payload});
  }
  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) if (w->label() == label) return w;
    return nullptr;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can go through the windows without holding the lock.
    return {windows_.begin(), windows_.end()};
  }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowOptions& options) override {
    // Refused before anything is recorded, so a failed window shows up neither in the list nor in
    // created_options.
    if (fail_window_label == options.label) return fail("failed to create window " + options.label);
    auto w = std::make_shared<TestWindow>(options.label);
    w->visible = options.visible;
    w->size = {options.width, options.height};
    std::lock_guard lock(mutex_);
    windows_.push_back(w);
    created_options.push_back(options);
    return std::shared_ptr<shell::Window>(w);
  }
  std::shared_ptr<TestWindow> test_window(std::string_view label) {
    // The cast holds because create_window() puts nothing but TestWindow objects in the list. An
    // unknown label stays null.
    return std::static_pointer_cast<TestWindow>(get_window(label));
  }
  std::vector<shell::Monitor> monitors() override { return monitor_list; }
  std::optional<shell::Monitor> primary_monitor() override {
    // Takes the first monitor marked as primary, else the first in the list, else none.
    for (auto& m : monitor_list) if (m.primary) return m;
    if (!monitor_list.empty()) return monitor_list.front();
    return std::nullopt;
  }
  Result<shell::Point> cursor_position() override {
    // A test makes the query fail by resetting `cursor`.
    if (!cursor) return fail(cursor_error);
    return *cursor;
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  VoidResult post_to_main(std::function<void()> task) override {
    // On the main thread the task runs at once, inside this call, ahead of queued tasks and even
    // after close_loop(). Only other threads use the queue.
    if (is_main_thread()) {
      task();
      return {};
    }
    std::lock_guard lock(loop_mutex_);
    if (loop_closed_) return fail("event loop closed");
    tasks_.push_back(std::move(task));
    loop_cv_.notify_all();
    return {};
  }
  // Nothing here waits for the detached thread, so a test must wait for the task itself before the
  // app goes away.
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }

  // Shares its folder with app_config_dir(). Only root_ is created in advance; "data" and "logs"
  // are left to the code that needs them.
  Result<std::filesystem::path> app_data_dir() override { return root_ / "data"; }
  Result<std::filesystem::path> app_log_dir() override { return root_ / "logs"; }
  Result<std::filesystem::path> app_config_dir() override { return root_ / "data"; }
  std::string product_name() const override { return "VUMO Razuv"; }
  std::string version() const override { return "1.3.3"; }
  std::string identifier() const override { return "com.vumo.voice"; }
  void exit(int code) override { exit_code = code; }
  VoidResult restart() override {
    restarted = true;
    return {};
  }

  // Runs posted main-thread tasks until stop_loop() (or until the queue is empty, once stopped).
  void run_loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(loop_mutex_);
        loop_cv_.wait(lock, [&] { return !tasks_.empty() || stop_; });
        // Reached with an empty queue only after a stop. Clearing the flag lets the loop be run
        // again later.
        if (tasks_.empty()) { stop_ = false; return; }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs with the lock released, so other threads can go on posting meanwhile.
      task();
    }
  }
  void stop_loop() {
    std::lock_guard lock(loop_mutex_);
    stop_ = true;
    loop_cv_.notify_all();
  }
  void close_loop() {
    std::lock_guard lock(loop_mutex_);
    // Turns away new tasks from other threads; those already queued still run.
    loop_closed_ = true;
  }
  // Copies under the lock. Reading `events` directly is fine only while no other thread emits.
  std::vector<EmittedEvent> emitted() {
    std::lock_guard lock(mutex_);
    return events;
  }

  std::vector<EmittedEvent> events;
  std::vector<shell::WindowOptions> created_options;
  // The second rectangle leaves out a strip of 25 at the top: 25 + 875 = 900, the full height. The
  // default pointer at 720, 450 is the middle of this monitor.
  std::vector<shell::Monitor> monitor_list{{"test", {0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0, true}};
  std::optional<shell::Point> cursor{{720, 450}};
  // What a failed pointer query answers (no cursor).
  std::string cursor_error = "pointer query failed";
  std::string fail_window_label;
  std::optional<int> exit_code;
  bool restarted = false;
  std::filesystem::path root_;

 private:
  static int& counter() { static int c = 0; return c; }
  std::thread::id main_thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<TestWindow>> windows_;
  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  bool loop_closed_ = false;
};

}  // namespace app_lib::test
