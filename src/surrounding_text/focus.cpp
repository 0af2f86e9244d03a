/*
 * Tells what kind of application is in front and whether its focus is in a field that takes text.
 * Browsers are recognised by their id, other Chromium-based programs by the files beside their
 * executable. The focus question goes from cheap to costly: a terminal by name, then the
 * application's focused element, then a bounded search of the accessibility tree for
 * Chromium-based programs only. Each step asks the platform for the frontmost application anew, so
 * a switch in between can change the answer.
 */
#include "surrounding_text/focus.h"

#include <array>

#include "base/logging.h"
#include "platform/backends.h"
#include "surrounding_text/text_ops.h"
#include "surrounding_text/tree_search.h"

namespace app_lib::surrounding_text {

namespace {

constexpr std::string_view kTarget = "app_lib::surrounding_text::linux";

// Changes only A to Z, whatever the locale; the bytes of multi-byte characters stay as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace

FocusPlatform& system_focus_platform() {
  // The platform below keeps plain pointers into these backends, so they are static too and are
  // built before it.
  static const auto b = platform::backends();
  static FocusPlatform platform{b.frontmost.get(), b.accessibility.get()};
  return platform;
}

// The whole id has to match, including case: "Google-chrome" is known, "google-chrome" is not.
bool is_chromium_browser_bundle_id(std::string_view id) {
  static constexpr std::array<std::string_view, 18> kAppleIds{
      "com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.dev", "com.google.Chrome.canary",
      "com.brave.Browser", "com.brave.Browser.beta", "com.brave.Browser.dev", "com.brave.Browser.nightly",
      "com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev", "com.vivaldi.Vivaldi",
      "org.chromium.Chromium", "com.operasoftware.Opera", "com.operasoftware.OperaGX",
      "company.thebrowser.Browser", "company.thebrowser.dia", "ru.yandex.desktop.yandex-browser"};
  // The window classes these browsers set on Linux.
  static constexpr std::array<std::string_view, 17> kLinuxIds{
      "Google-chrome", "Google-chrome-beta", "Google-chrome-unstable", "Chromium", "Chromium-browser",
      "Brave-browser", "Brave-browser-beta", "Brave-browser-nightly", "Microsoft-edge", "Microsoft-edge-beta",
      "Microsoft-edge-dev", "Vivaldi-stable", "Vivaldi-snapshot", "Opera", "Yandex-browser",
      "Yandex-browser-beta", "org.chromium.Chromium"};
  for (auto known : kAppleIds) {
    if (id == known) return true;
  }
  for (auto known : kLinuxIds) {
    if (id == known) return true;
  }
  return false;
}

bool frameworks_dir_is_chromium_based(const std::vector<std::string>& names) {
  // Files only a program that ships Chromium (Electron, CEF or the browser itself) keeps beside its
  // executable. Other programs' names say nothing: /usr/bin holds a chromium launcher next to every
  // program on the system.
  static constexpr std::array<std::string_view, 6> kRuntimeFiles{"chrome_100_percent.pak", "resources.pak",
                                                                 "snapshot_blob.bin",      "v8_context_snapshot.bin",
                                                                 "icudtl.dat",             "libcef.so"};
  // Names are lowered before comparing, so the entries of the list must be lower case.
  // "ICUDTL.DAT" matches, "libcef.so.1" does not.
  for (const auto& name : names) {
    std::string low = lower(name);
    for (auto file : kRuntimeFiles) {
      if (low == file) return true;
    }
  }
  return false;
}

// Looks only at the files directly in `folder`. One that cannot be opened gives false, not an
// error.
bool bundle_path_is_chromium_based(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A failure midway ends the listing, but the names gathered so far are still judged.
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    // Names that are not valid UTF-8 still compare fine byte-wise for the ASCII names looked for.
    names.push_back(it->path().filename().string());
  }
  return frameworks_dir_is_chromium_based(names);
}

// One sign is enough, since an element may have a text role without being marked editable, or the
// reverse.
bool ax_element_is_editable(const platform::AxElementInfo& info) {
  return info.editable || info.has_text || platform::ax_role_takes_text(info.role);
}

std::optional<std::int32_t> frontmost_app_pid(FocusPlatform& platform) {
  auto app = platform.frontmost->frontmost();
  // A process id of zero or below names no single process, so it counts as unknown.
  if (!app || app->pid <= 0) return std::nullopt;
  return app->pid;
}

bool frontmost_app_is_chromium_browser(FocusPlatform& platform) {
  auto app = platform.frontmost->frontmost();
  return app && !app->app_id.empty() && is_chromium_browser_bundle_id(app->app_id);
}

bool frontmost_app_is_chromium_based(FocusPlatform& platform) {
  auto app = platform.frontmost->frontmost();
  if (!app) return false;
  // The known browsers by name too: a browser's program folder cannot always be read (a flatpak's
  // window names its process by the sandbox's own id; another user's process is closed to us).
  if (is_chromium_browser_bundle_id(app->app_id) || app->app_id == "com.openai.codex") return true;
  // Without a path there is no folder to look in. For "/opt/app/app" the folder searched is
  // "/opt/app".
  if (app->executable.empty()) return false;
  return bundle_path_is_chromium_based(app->executable.parent_path());
}

bool frontmost_tree_has_focused_editable_descendant(FocusPlatform& platform) {
  if (!frontmost_app_is_chromium_based(platform)) return false;
  auto pid = frontmost_app_pid(platform);
  if (!pid) return false;
  bool found = false;
  auto& ax = *platform.accessibility;
  // The lambda reports through `found`, a local captured by reference, so this relies on
  // run_serial returning only after the lambda has run.
  ax.run_serial([&] {
    auto application = ax.application(*pid);
    if (!application) return;
    // When the application names its focused element and that is editable, the tree need not be
    // walked. Otherwise the search goes on, as the field may lie deeper than the element reported.
    if (auto focused = ax.focused_element(*application); focused && ax_element_is_editable(ax.describe(*focused))) {
      logging::info(kTarget, "[surrounding_text] app-level focused element fast path: pid={}, found=true", *pid);
      found = true;
      return;
    }
    // Taken after the fast path, so the search has its full time whatever the queries above took.
    auto deadline = platform.now() + platform::kFocusSearchTime;
    // Starts at the application element and is bounded by both an element budget and the deadline,
    // so a huge page cannot hold up the caller; running out counts as not found.
    found = tree_has_focused_editable<platform::AxElement, std::string>(
        {*application}, platform::kFocusSearchBudget, deadline, [](const platform::AxElement& e) { return e.identity; },
        [&](const platform::AxElement& e, std::size_t max) { return ax.children(e, max); },
        [&](const platform::AxElement& e) {
          auto info = ax.describe(e);
          // Focus is tested here as well, unlike in the fast path: the search visits elements of
          // any state, and an editable field without the focus must not count.
          return info.focused && ax_element_is_editable(info);
        },
        platform.now);
    logging::info(kTarget, "[surrounding_text] focused editable descendant fallback: pid={}, found={}", *pid, found);
  });
  return found;
}

bool is_focused_on_input_field(FocusPlatform& platform) {
  // A terminal takes typed text wherever its caret is, also one (xterm, rxvt) that exposes nothing
  // on the accessibility bus.
  if (auto app = platform.frontmost->frontmost();
      app && (is_terminal_bundle_id(app->wm_class) || is_terminal_bundle_id(app->app_id))) {
    return true;
  }
  if (auto pid = frontmost_app_pid(platform)) {
    bool editable = false;
    auto& ax = *platform.accessibility;
    ax.run_serial([&] {
      auto application = ax.application(*pid);
      if (!application) return;
      auto focused = ax.focused_element(*application);
      editable = focused && ax_element_is_editable(ax.describe(*focused));
    });
    // Only a yes is final here. After a no, the tree search decides for Chromium-based programs
    // and returns false at once for others.
    if (editable) return true;
  }
  return frontmost_tree_has_focused_editable_descendant(platform);
}

}  // namespace app_lib::surrounding_text
