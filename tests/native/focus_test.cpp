#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/sim/accessibility.h"
#include "platform/sim/frontmost.h"
#include "surrounding_text/focus.h"
#include "surrounding_text/tree_search.h"

using namespace app_lib;
using namespace app_lib::surrounding_text;
using namespace std::chrono_literals;
using platform::sim::Accessibility;
using platform::sim::AxNode;

namespace {

struct FocusRig {
  platform::sim::Timeline timeline;
  platform::sim::Frontmost frontmost{timeline};
  Accessibility ax{timeline};
  std::chrono::steady_clock::time_point start{};
  FocusPlatform platform{&frontmost, &ax, [this] { return start + timeline.now(); }};
  std::shared_ptr<AxNode> app = Accessibility::make("app");

  FocusRig(std::string app_id) {
    frontmost.app = platform::FrontmostApp{77, 1, std::move(app_id), "X", "X", {}};
    ax.apps[77] = app;
  }
};

const platform::AxElementInfo kFocusedEntry{"entry", true, true, true};

}  // namespace

TEST(FocusChecks, EditableRule) {
  struct Case {
    platform::AxElementInfo info;
    bool editable;
  };
  const std::vector<Case> cases{
      {{"push button", false, false, true}, false}, {{"push button", true, false, true}, true},
      {{"label", false, true, true}, true},          {{"entry", false, false, false}, true},
      {{"combo box", false, false, false}, true},   {{"panel", false, false, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ax_element_is_editable(c.info), c.editable) << c.info.role;
}

TEST(FocusChecks, NativeFieldNeedsNoSearchAndNonChromiumNeverSearches) {
  FocusRig native("org.gnome.gedit");
  auto entry = Accessibility::make("entry", kFocusedEntry);
  Accessibility::add(native.app, entry);
  native.ax.focus["app"] = entry;
  EXPECT_TRUE(is_focused_on_input_field(native.platform));
  EXPECT_EQ(native.ax.children_calls, 0);

  FocusRig nothing("org.gnome.gedit");
  Accessibility::add(nothing.app, Accessibility::make("hidden-entry", kFocusedEntry));
  EXPECT_FALSE(is_focused_on_input_field(nothing.platform));
  EXPECT_EQ(nothing.ax.children_calls, 0);

  // A terminal takes text at its prompt, also one that shows nothing on the accessibility bus.
  FocusRig xterm("XTerm");
  xterm.ax.apps.clear();
  EXPECT_TRUE(is_focused_on_input_field(xterm.platform));
}

TEST(FocusChecks, ChromiumBrowserFoundByTheTreeSearch) {
  FocusRig rig("Google-chrome");
  auto doc = Accessibility::make("doc", {"document web", false, true, false});
  auto field = Accessibility::make("field", kFocusedEntry);
  Accessibility::add(rig.app, doc);
  Accessibility::add(doc, field);
  EXPECT_TRUE(is_focused_on_input_field(rig.platform));
}

TEST(FocusChecks, SearchBounds) {
  // A wide tree of 5000 plain elements with a focused field at the very end.
  auto root = Accessibility::make("root");
  for (int i = 0; i < 5000; ++i) Accessibility::add(root, Accessibility::make("n" + std::to_string(i)));
  Accessibility::add(root, Accessibility::make("late", kFocusedEntry));
  root->children.push_back(root->children[0]);  // reachable twice

  platform::sim::Timeline timeline;
  Accessibility ax(timeline);
  std::set<std::string> examined;
  auto search = [&](std::chrono::milliseconds per_call, std::size_t budget) {
    examined.clear();
    ax.per_call = per_call;
    auto start = std::chrono::steady_clock::time_point{} + timeline.now();
    std::vector<platform::AxElement> roots{{std::shared_ptr<void>(root, root.get()), "root"}};
    return tree_has_focused_editable<platform::AxElement, std::string>(
        roots, budget, start + kFocusSearchTime, [](const platform::AxElement& e) { return e.identity; },
        [&](const platform::AxElement& e, std::size_t max) { return ax.children(e, max); },
        [&](const platform::AxElement& e) {
          EXPECT_TRUE(examined.insert(e.identity).second) << "examined twice: " << e.identity;
          auto info = ax.describe(e);
          return info.focused && ax_element_is_editable(info);
        },
        [&] { return std::chrono::steady_clock::time_point{} + timeline.now(); });
  };
  EXPECT_FALSE(search(0ms, kFocusSearchBudget));
  EXPECT_EQ(examined.size(), kFocusSearchBudget);
  EXPECT_TRUE(search(0ms, 6000));
  // A slow application: the deadline ends the search.
  auto slow = Accessibility::make("slow");
  std::shared_ptr<AxNode> tip = slow;
  for (int i = 0; i < 100; ++i) {
    auto next = Accessibility::make("s" + std::to_string(i));
    Accessibility::add(tip, next);
    tip = next;
  }
  Accessibility::add(tip, Accessibility::make("deep", kFocusedEntry));
  root = slow;
  EXPECT_FALSE(search(10ms, kFocusSearchBudget));
  EXPECT_LE(examined.size(), 76u);
}

TEST(FocusChecks, ChromiumTables) {
  EXPECT_TRUE(is_chromium_browser_bundle_id("com.google.Chrome"));
  EXPECT_TRUE(is_chromium_browser_bundle_id("Chromium"));
  EXPECT_FALSE(is_chromium_browser_bundle_id("com.google.chrome"));
  EXPECT_FALSE(is_chromium_browser_bundle_id("firefox"));
  platform::sim::Timeline timeline;
  platform::sim::Frontmost frontmost(timeline);
  Accessibility ax(timeline);
  FocusPlatform platform{&frontmost, &ax};
  frontmost.app = platform::FrontmostApp{5, 1, "Brave-browser", "Brave-browser", "Brave", {}};
  EXPECT_TRUE(frontmost_app_is_chromium_based(platform));
  EXPECT_TRUE(frontmost_app_is_chromium_browser(platform));
  frontmost.app.reset();
  EXPECT_FALSE(frontmost_app_is_chromium_based(platform));
}

// Program folders as packages lay them out: only a program whose own folder holds Chromium's
// runtime files counts, never one that shares a folder with a program named after Chromium.
TEST(FocusChecks, ChromiumBasedFromTheProgramsOwnFolder) {
  auto root = std::filesystem::temp_directory_path() / ("chromium-layouts-" + std::to_string(::getpid()));
  auto make = [&](const std::string& folder, std::vector<std::string> files) {
    std::filesystem::create_directories(root / folder);
    for (const auto& f : files) std::ofstream(root / folder / f) << "x";
  };
  make("usr/bin", {"chromium", "chromium-driver", "electron-builder", "gedit", "xclock", "xterm"});
  make("usr/lib/chromium", {"chromium", "chrome_100_percent.pak", "chrome_200_percent.pak", "resources.pak",
                            "snapshot_blob.bin", "v8_context_snapshot.bin", "chrome_crashpad_handler"});
  make("opt/Signal", {"signal-desktop", "chrome_100_percent.pak", "icudtl.dat", "libffmpeg.so", "resources.pak",
                      "snapshot_blob.bin", "v8_context_snapshot.bin"});
  make("opt/cefclient", {"cefclient", "libcef.so"});
  make("opt/tool", {"tool", "libtool-core.so", "chromium-notes.txt"});
  // A folder named like a runtime file is no runtime file.
  std::filesystem::create_directories(root / "opt/odd/resources.pak");
  make("opt/odd", {"odd"});

  platform::sim::Timeline timeline;
  platform::sim::Frontmost frontmost(timeline);
  Accessibility ax(timeline);
  FocusPlatform platform{&frontmost, &ax};
  struct Case {
    std::string app_id;
    std::string executable;
    bool based;
    bool browser = false;
  };
  const std::vector<Case> cases{
      {"Xclock", "usr/bin/xclock", false},
      {"Gedit", "usr/bin/gedit", false},
      {"chromium", "usr/lib/chromium/chromium", true},
      {"Signal", "opt/Signal/signal-desktop", true},
      {"cefclient", "opt/cefclient/cefclient", true},
      {"Tool", "opt/tool/tool", false},
      {"Odd", "opt/odd/odd", false},
      {"Gone", "opt/missing/gone", false},
      {"NoProcess", "", false},
      // A browser whose program cannot be read: a sandbox's own process id (flatpak), another
      // user's process. Its window class still names it.
      {"Chromium", "", true, true},
      {"Google-chrome", "opt/missing/chrome", true, true},
  };
  for (const auto& c : cases) {
    auto exe = c.executable.empty() ? std::filesystem::path{} : root / c.executable;
    frontmost.app = platform::FrontmostApp{5, 1, c.app_id, c.app_id, c.app_id, exe};
    EXPECT_EQ(frontmost_app_is_chromium_based(platform), c.based) << c.app_id;
    EXPECT_EQ(frontmost_app_is_chromium_browser(platform), c.browser) << c.app_id;
  }
  std::filesystem::remove_all(root);
}
