#pragma once
// The application shell: windows by label, events to the pages, main-thread dispatch, the task
// runtime, managed state by type, per-user directories and exit. `AppHandle` is what commands,
// services and the setup step receive; the GTK implementation lives in gtk_app.cpp and tests use
// their own subclass.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/geometry.h"
#include "base/native_window.h"
#include "base/result.h"

namespace app_lib::shell {

// The geometry types of the whole program, under their shell names too.
using app_lib::Point;
using app_lib::Rect;
using app_lib::Size;

// One monitor in logical points, origin top-left, y downward.
struct Monitor {
  std::string name;
  Rect bounds;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
};

struct WindowOptions {
  std::string label;
  std::string url_fragment;  // "" for the main window, "recording-overlay", ...
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<Point> position;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool shadow = true;
  bool accept_first_mouse = false;
  // Opaque background shown before and behind the page (RGBA).
  std::optional<std::array<unsigned char, 4>> background;
  // Keep the page's timers at full pace while hidden.
  bool disable_background_throttling = false;
};

class Window : public NativeWindow {
 public:
  virtual VoidResult show() = 0;
  virtual VoidResult hide() = 0;
  virtual VoidResult set_focus() = 0;
  virtual VoidResult unminimize() = 0;
  virtual VoidResult close() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual VoidResult set_position(Point logical) = 0;
  virtual VoidResult set_size(Size logical) = 0;
  virtual Result<Point> outer_position() = 0;
  virtual Result<Size> inner_size() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::string> title() = 0;
  // Click-through: the window lets every pointer event pass to what lies below.
  virtual VoidResult set_ignore_cursor_events(bool ignore) = 0;
  // Runs a script in the window's page; the result is not awaited.
  virtual VoidResult eval(std::string_view script) = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: set to true by the handler to keep the window.
  bool prevent_close = false;
};

// Why main-thread work could not deliver its answer.
enum class MainThreadError { PostFailed, Timeout, Disconnected };

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Events to every window, or to the window with that label alone. Failures are dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  // Creates a window on the embedded page; must run on the main thread (use post_to_main).
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;

  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The pointer position in logical points, or why it could not be read.
  virtual Result<Point> cursor_position() = 0;

  virtual bool is_main_thread() const = 0;
  // Runs the task on the main thread: inline when already there, else posted to the loop.
  // Fails only when the loop has ended.
  virtual VoidResult post_to_main(std::function<void()> task) = 0;
  // Starts a task on the task runtime and returns at once.
  virtual void spawn(std::function<void()> task) = 0;

  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual Result<std::filesystem::path> app_log_dir() = 0;
  virtual Result<std::filesystem::path> app_config_dir() = 0;

  virtual std::string product_name() const = 0;
  virtual std::string version() const = 0;
  virtual std::string identifier() const = 0;

  // Ends the event loop and the process with the code.
  virtual void exit(int code) = 0;
  // Starts the program again with its original arguments in place of this process; when the
  // program cannot be started, this one keeps running and the failure is answered.
  virtual VoidResult restart() = 0;

  // Managed state, by type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  T* try_state() {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::mutex states_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace app_lib::shell
