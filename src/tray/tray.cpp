/*
 * Keeps one status icon, its menu and the main window's taskbar presence in step with the
 * dictation status. The current status and its titles live in one mutex-guarded state, which
 * update_status and set_texts both change before they derive the title to show. Both of them fail
 * until initialize has created the icon. Menu choices come back through handle_menu_event, which
 * quits or brings up the main window.
 */
#include "tray/tray.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/logging.h"
#include "platform/backends.h"
#include "shell/main_thread.h"

namespace app_lib::tray {

std::optional<TrayStatus> parse_status(std::string_view text) {
  if (text == "idle") return TrayStatus::Idle;
  if (text == "recording") return TrayStatus::Recording;
  if (text == "transcribing") return TrayStatus::Transcribing;
  return std::nullopt;
}

StatusTitles english_titles(const std::string& product_name) {
  return {product_name + " is idle", product_name + " is recording", product_name + " is transcribing"};
}

// For idle the image is a placeholder: follows_panel tells update_status to choose by the panel's
// darkness. The busy image is used as it is.
StatusLook look_for(TrayStatus status, const StatusTitles& titles) {
  switch (status) {
    case TrayStatus::Idle: return {TrayImage::IdleDark, true, titles.idle};
    case TrayStatus::Recording: return {TrayImage::Busy, false, titles.recording};
    case TrayStatus::Transcribing: return {TrayImage::Busy, false, titles.transcribing};
  }
  return {TrayImage::IdleDark, true, titles.idle};
}

namespace {

// What the icon shows now and the titles it takes them from; set when the icon is created.
struct Shown {
  // Guards status and titles together, so a title is not picked from one update's status and
  // another's texts. It is released before the backend's setters are called.
  std::mutex mutex;
  TrayStatus status = TrayStatus::Idle;
  StatusTitles titles;
};
Shown& shown() {
  static Shown state;
  return state;
}

}  // namespace

TrayImage panel_image(bool dark_panel) { return dark_panel ? TrayImage::IdleLight : TrayImage::IdleDark; }

VoidResult set_activation_policy(shell::AppHandle& app, ActivationPolicy policy) {
  // Borrowing app by reference works because this call waits for the lambda's result.
  auto result = shell::call_on_main<VoidResult>(app, [&app, policy]() -> VoidResult {
    if (!app.is_main_thread()) {
      std::fputs("activation policy must run on the main thread\n", stderr);
      std::abort();
    }
    // No Dock here: the accessory policy keeps the main window out of the taskbar.
    auto main = app.get_window("main");
    if (!main) return {};
    // Accessory and Prohibited have the same effect here: both skip the taskbar.
    return platform::backends().window_hints->set_skip_taskbar(*main, policy != ActivationPolicy::Regular);
  });
  // Two results are nested: the outer one says whether the main thread ran the lambda, the inner
  // one whether the taskbar hint was applied.
  if (!result) {
    if (result.error() == shell::MainThreadError::PostFailed) return fail("The main thread is not available");
    return fail("Failed to receive a main-thread tray result: receiving on a closed channel");
  }
  return std::move(*result);
}

// The results are dropped, so a step that fails does not stop the ones after it.
void show_main_window(shell::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)set_activation_policy(app, ActivationPolicy::Regular);
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

void handle_menu_event(shell::AppHandle& app, const std::string& item_id) {
  if (item_id == kQuitItem) {
    app.exit(0);
  } else if (item_id == kOpenItem) {
    show_main_window(app);
  }
}

VoidResult update_status(shell::AppHandle& /*app*/, TrayStatus status) {
  const auto indicator = platform::backends().indicator;
  auto& backend = *indicator;
  if (!backend.exists(kIconId)) return fail("Tray icon is not initialized");
  StatusLook look;
  {
    auto& state = shown();
    std::lock_guard lock(state.mutex);
    // Stored before the backend is asked, so a later set_texts picks the title of this status even
    // if setting the image fails.
    state.status = status;
    look = look_for(status, state.titles);
  }
  // The panel is asked again at each idle update. Idle on a dark panel gives IdleLight, while
  // Recording gives Busy on either panel.
  TrayImage image = look.follows_panel ? panel_image(backend.panel_is_dark()) : look.image;
  if (auto set = backend.set_image(kIconId, image); !set) return set;
  return backend.set_title(kIconId, look.title);
}

VoidResult set_texts(const TrayTexts& texts) {
  const auto indicator = platform::backends().indicator;
  auto& backend = *indicator;
  if (!backend.exists(kIconId)) return fail("Tray icon is not initialized");
  if (auto set = backend.set_menu_text(kIconId, kOpenItem, texts.open_window); !set) return set;
  if (auto set = backend.set_menu_text(kIconId, kQuitItem, texts.quit); !set) return set;
  std::string title;
  {
    auto& state = shown();
    std::lock_guard lock(state.mutex);
    // Reached after both menu texts were accepted; a failure above keeps the old titles.
    state.titles = texts.titles;
    title = look_for(state.status, state.titles).title;
  }
  return backend.set_title(kIconId, title);
}

VoidResult initialize(shell::AppHandle& app) {
  const auto indicator = platform::backends().indicator;
  auto& backend = *indicator;
  // A repeated call skips this block and so keeps the texts set since, but still applies the
  // policy and returns to idle.
  if (!backend.exists(kIconId)) {
    platform::IconDescription description;
    description.id = kIconId;
    description.menu = {{kOpenItem, "Open " + app.product_name()}, {"", ""}, {kQuitItem, "Quit"}};
    {
      auto& state = shown();
      std::lock_guard lock(state.mutex);
      state.status = TrayStatus::Idle;
      state.titles = english_titles(app.product_name());
      description.title = state.titles.idle;
    }
    description.menu_on_left_click = true;
    shell::AppHandle* handle = &app;  // the application outlives its icon
    description.on_menu = [handle](const std::string& item_id) { handle_menu_event(*handle, item_id); };
    description.image = panel_image(backend.panel_is_dark());
    if (auto created = backend.create(description); !created) return created;
  }
  bool main_visible = false;
  if (auto main = app.get_window("main")) {
    auto visible = main->is_visible();
    // A missing main window or a failed visibility query counts as hidden, which selects the
    // accessory policy.
    main_visible = visible && *visible;
  }
  if (auto policy = set_activation_policy(app, main_visible ? ActivationPolicy::Regular : ActivationPolicy::Accessory);
      !policy) {
    return policy;
  }
  return update_status(app, TrayStatus::Idle);
}

}  // namespace app_lib::tray
