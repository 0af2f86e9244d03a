#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/sim/accessibility.h"
#include "platform/sim/frontmost.h"
#include "surrounding_text/focus.h"
#include "surrounding_text/surrounding_text.h"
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
  std::optional<platform::AxElement> focused() {
    return ax.focused_element({std::shared_ptr<void>(app, app.get()), "app"});
  }
};

const platform::AxElementInfo kFocusedEntry{"entry", true, true, true};

// An application's windows as an outline, one element a line: leading spaces for the depth, an id,
// the role ("_" for a space) and the states it reports. Elements with a text role hold their id as
// text with the caret at its end.
void grow(const std::shared_ptr<AxNode>& app, const std::string& outline) {
  std::vector<std::shared_ptr<AxNode>> open{app};
  std::istringstream lines(outline);
  for (std::string line; std::getline(lines, line);) {
    std::size_t depth = line.find_first_not_of(' ');
    if (depth == std::string::npos) continue;
    std::istringstream words(line.substr(depth));
    std::string id, role, state;
    words >> id >> role;
    std::replace(role.begin(), role.end(), '_', ' ');
    auto node = Accessibility::make(id, {role, false, false, false});
    node->showing = node->visible = false;
    while (words >> state) {
      if (state == "focused") node->info.focused = true;
      else if (state == "editable") node->info.editable = true;
      else if (state == "showing") node->showing = true;
      else if (state == "visible") node->visible = true;
      else if (state == "active") node->active = true;
      else if (state == "manages") node->manages_descendants = true;
      else ADD_FAILURE() << "unknown state " << state;
    }
    if (platform::ax_role_takes_text(role) || role == "paragraph") {
      node->info.has_text = true;
      node->text = id;
      node->range = platform::AxTextRange{static_cast<std::int64_t>(id.size()), 0};
    }
    open.resize(depth + 1);
    Accessibility::add(open[depth], node);
    open.push_back(node);
  }
}

std::shared_ptr<AxNode> find(const std::shared_ptr<AxNode>& root, const std::string& id) {
  if (root->id == id) return root;
  for (const auto& child : root->children) {
    if (auto hit = find(child, id)) return hit;
  }
  return nullptr;
}

// A GTK 4 editor: only its window says SHOWING.
const std::string kGtk4Editor =
    "win frame active showing visible\n"
    " box panel visible\n"
    "  open push_button visible\n"
    "  scroll scroll_pane visible\n"
    "   view text focused editable visible\n";

}  // namespace

// What the toolkits put on the accessibility bus, and the element taken as the one with the
// keyboard focus; the focus check and the text around the caret both read that element.
TEST(FocusChecks, FocusedElementRules) {
  struct Case {
    std::string name;
    std::string outline;
    std::string last_focus_event;  // the element the application's last focus event named
    std::string expected;          // "" for none
    bool editable;
  };
  const std::string qt =
      "win frame active showing visible\n"
      " status filler showing visible\n"
      "  line push_button focused showing visible\n"
      " tabs page_tab_list showing visible\n"
      "  tab page_tab focused showing visible\n"
      " area filler focused showing visible\n"
      "  other text editable showing visible\n"
      "  doc text focused editable showing visible\n";
  const std::vector<Case> cases{
      {"GTK 4: only the window says SHOWING", kGtk4Editor, "", "view", true},
      {"a hidden window's focused field", "win frame\n field entry focused editable\n", "", "", false},
      {"a field in a hidden part of a window",
       "win frame active showing visible\n"
       " page panel\n"
       "  field entry focused editable\n", "", "", false},
      {"Qt: a focused tab and filler beside the focused text", qt, "", "doc", true},
      {"Qt: only a tab and a filler focused",
       "win frame active showing visible\n"
       " tab page_tab focused showing visible\n"
       " area filler focused showing visible\n", "", "tab", false},
      {"a document's focused paragraph under the view that manages it",
       "win frame active showing visible\n"
       " pages document_text editable manages showing visible\n"
       "  p1 paragraph editable showing visible\n"
       "  p2 paragraph focused editable showing visible\n", "", "p2", true},
      {"a focused paragraph that says nothing of editing: its document stands for it",
       "win frame active showing visible\n"
       " pages document_text editable manages showing visible\n"
       "  p1 paragraph focused showing visible\n", "", "pages", true},
      {"a list's current item does not outweigh the focused text",
       "win frame active showing visible\n"
       " files list manages showing visible\n"
       "  item table_cell focused showing visible\n"
       " field entry focused editable showing visible\n", "", "field", true},
      {"nothing below a managed child is searched",
       "win frame active showing visible\n"
       " files list manages showing visible\n"
       "  item table_cell showing visible\n"
       "   deep entry focused editable showing visible\n", "", "", false},
      {"the active window first",
       "back frame showing visible\n"
       " b entry focused editable showing visible\n"
       "front frame active showing visible\n"
       " f entry focused editable showing visible\n", "", "f", true},
      {"the focus event comes first",
       "back frame showing visible\n"
       " b entry focused editable showing visible\n"
       "front frame active showing visible\n"
       " f entry focused editable showing visible\n", "b", "b", true},
      {"a remembered text that no longer says it is focused is passed over", qt, "other", "doc", true},
      {"the focus event on a button, no text focused",
       "win frame active showing visible\n"
       " tab page_tab focused showing visible\n"
       " ok push_button focused showing visible\n", "ok", "ok", false},
      {"the focus event on a list item, the text focused",
       "win frame active showing visible\n"
       " files list manages showing visible\n"
       "  item table_cell focused showing visible\n"
       " field entry focused editable showing visible\n", "item", "field", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusRig rig("org.example.Editor");
    grow(rig.app, c.outline);
    if (!c.last_focus_event.empty()) rig.ax.notice("app", find(rig.app, c.last_focus_event));
    auto focused = rig.focused();
    EXPECT_EQ(focused ? focused->identity : "", c.expected);
    EXPECT_EQ(is_focused_on_input_field(rig.platform), c.editable);
    auto text = get_surrounding_text(rig.platform);
    ASSERT_TRUE(text);
    auto node = c.expected.empty() ? nullptr : find(rig.app, c.expected);
    EXPECT_EQ(text->context_before, node && node->text ? *node->text : "");
  }
}

// A word processor's window as LibreOffice puts it on the bus: closed menus ahead of the document,
// their items VISIBLE but not SHOWING, and the focused paragraph under the document's view.
std::string word_processor() {
  std::string out = "frame frame active showing visible\n pane root_pane showing visible\n  bar menu_bar showing visible\n";
  for (int m = 0; m < 10; ++m) {
    out += "   m" + std::to_string(m) + " menu showing visible\n";
    for (int i = 0; i < 20; ++i) {
      std::string item = "m" + std::to_string(m) + "i" + std::to_string(i);
      out += "    " + item + " menu_item visible\n";
      for (int k = 0; k < 4; ++k) out += "     " + item + "s" + std::to_string(k) + " menu_item visible\n";
    }
  }
  return out +
         "  body panel showing visible\n"
         "   scroll scroll_pane showing visible\n"
         "    doc document_text editable manages showing visible\n"
         "     para paragraph focused editable showing visible\n";
}

// What the application says is focused now outweighs a focus event that has gone stale, and the
// search, where it still runs, spends its time on what is on screen before what is only VISIBLE.
// Every request for children takes a millisecond, so a search that enters the closed menus runs
// out of time before it reaches the document.
TEST(FocusChecks, FocusAsTheApplicationHasItNow) {
  struct Case {
    std::string name;
    std::string outline;
    std::string last_focus_event;  // "" for none
    bool collection;               // the application answers a request for its first focused element
    std::string expected;
    bool searched;  // the search went below the windows
  };
  const std::vector<Case> cases{
      {"Writer: the focus event names the root pane, the application names the paragraph", word_processor(), "pane",
       true, "para", false},
      {"Writer without the request: the search passes over the closed menus", word_processor(), "pane", false, "para",
       true},
      {"GTK 4 without the request: its text under a window that alone says SHOWING", kGtk4Editor, "", false, "view", true},
      {"a focus event still true comes first", word_processor() + "note entry focused editable showing visible\n",
       "note", true, "note", false},
      {"only the active window is asked",
       "back frame showing visible\n"
       " b entry focused editable showing visible\n"
       "front frame active showing visible\n"
       " f entry focused editable showing visible\n", "", true, "f", false},
      {"the first focused element the application names is a tab: the search goes on to the text",
       "win frame active showing visible\n"
       " tab page_tab focused showing visible\n"
       " doc text focused editable showing visible\n", "", true, "doc", true},
      {"a focused field in a hidden window is not asked about nor searched",
       "win frame\n field entry focused editable\n", "", true, "", false},
      {"the application names only a button: the search finds no text either",
       "win frame active showing visible\n"
       " ok push_button focused showing visible\n", "", true, "ok", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusRig rig("org.example.Writer");
    grow(rig.app, c.outline);
    rig.app->collection = c.collection;
    rig.ax.per_call = 1ms;
    if (!c.last_focus_event.empty()) rig.ax.notice("app", find(rig.app, c.last_focus_event));
    auto focused = rig.focused();
    EXPECT_EQ(focused ? focused->identity : "", c.expected);
    EXPECT_EQ(rig.ax.children_calls > 1, c.searched);  // the first one reads the windows
    auto text = get_surrounding_text(rig.platform);
    ASSERT_TRUE(text);
    auto node = c.expected.empty() ? nullptr : find(rig.app, c.expected);
    EXPECT_EQ(text->context_before, node && node->text ? *node->text : "");
  }
}

// Writer's window as LibreOffice puts it on the bus (the word processor above), with its document
// window saying it is focused as well as the paragraph in it, and a tool bar button beside them.
std::string writer(bool window_active, bool paragraph_focused, const std::string& before_body = "") {
  std::string out = word_processor();
  auto swap = [&](const std::string& from, const std::string& to) { out.replace(out.find(from), from.size(), to); };
  if (!window_active) swap("frame frame active", "frame frame");
  if (!paragraph_focused) swap("para paragraph focused", "para paragraph");
  swap("  body panel showing", "  tool push_button showing visible\n" + before_body + "  body panel focused showing");
  return out;
}

// The focus as Writer has it when it is asked, around the hotkey's keyboard grab: the grab makes it
// take its window for inactive and let go of the paragraph's focus, and when the grab ends it
// activates the window again, names the paragraph and then its root pane, which soon says it is
// not focused. Every request for children takes a millisecond.
TEST(FocusChecks, FocusAroundTheHotkeysGrab) {
  struct Case {
    std::string name;
    std::string outline;
    std::vector<std::pair<std::string, bool>> notices;  // the focus events, oldest first: element, gained
    std::string expected;
    bool editable;
  };
  const std::vector<std::pair<std::string, bool>> activated{{"para", true}, {"pane", true}};
  auto then = [](std::vector<std::pair<std::string, bool>> notices, std::pair<std::string, bool> last) {
    notices.push_back(std::move(last));
    return notices;
  };
  // Enough of the window on screen ahead of the document that a search through it runs out of time.
  std::string sidebar = "  side panel showing visible\n";
  for (int i = 0; i < 800; ++i) sidebar += "   s" + std::to_string(i) + " panel showing visible\n";
  const std::vector<Case> cases{
      {"active again: the paragraph named before the pane that is no longer focused", writer(true, true, sidebar),
       activated, "para", true},
      {"active, with no notices: the paragraph below the document window the application names",
       writer(true, true, sidebar), {}, "para", true},
      {"while the grab holds: the paragraph the focus left", writer(false, false), then(activated, {"para", false}),
       "para", true},
      {"while the grab holds, its notice still on its way", writer(false, false), activated, "para", true},
      {"the window active again, the paragraph not yet focused", writer(true, false),
       then(activated, {"para", false}), "para", true},
      {"while the grab holds, after the focus moved to a button", writer(false, false),
       then(then(activated, {"tool", true}), {"tool", false}), "tool", false},
      {"the focus left the paragraph for what is not around it", writer(true, false, "  tab page_tab focused showing visible\n"),
       {{"para", false}}, "tab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FocusRig rig("org.libreoffice");
    grow(rig.app, c.outline);
    rig.app->collection = true;
    rig.ax.per_call = 1ms;
    for (const auto& [id, gained] : c.notices) rig.ax.notice("app", find(rig.app, id), gained);
    auto focused = rig.focused();
    EXPECT_EQ(focused ? focused->identity : "", c.expected);
    if (c.editable) {
      EXPECT_LT(rig.timeline.now(), platform::kFocusSearchTime) << "found before the search's time was out";
    }
    EXPECT_EQ(is_focused_on_input_field(rig.platform), c.editable);
    auto text = get_surrounding_text(rig.platform);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->context_before, c.editable ? "para" : "");
  }
}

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

TEST(FocusChecks, FocusEventNeedsNoSearchAndNonChromiumSearchesOnlyWhatShows) {
  FocusRig native("org.gnome.gedit");
  auto entry = Accessibility::make("entry", kFocusedEntry);
  Accessibility::add(native.app, entry);
  native.ax.notice("app", entry);
  EXPECT_TRUE(is_focused_on_input_field(native.platform));
  EXPECT_EQ(native.ax.children_calls, 0);

  // Chromium's own search looks behind hidden windows too; nobody else's does.
  FocusRig nothing("org.gnome.gedit");
  auto hidden = Accessibility::make("hidden-window");
  hidden->showing = hidden->visible = false;
  Accessibility::add(nothing.app, hidden);
  Accessibility::add(hidden, Accessibility::make("hidden-entry", kFocusedEntry));
  EXPECT_FALSE(is_focused_on_input_field(nothing.platform));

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
        roots, budget, start + platform::kFocusSearchTime, [](const platform::AxElement& e) { return e.identity; },
        [&](const platform::AxElement& e, std::size_t max) { return ax.children(e, max); },
        [&](const platform::AxElement& e) {
          EXPECT_TRUE(examined.insert(e.identity).second) << "examined twice: " << e.identity;
          auto info = ax.describe(e);
          return info.focused && ax_element_is_editable(info);
        },
        [&] { return std::chrono::steady_clock::time_point{} + timeline.now(); });
  };
  EXPECT_FALSE(search(0ms, platform::kFocusSearchBudget));
  EXPECT_EQ(examined.size(), platform::kFocusSearchBudget);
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
  EXPECT_FALSE(search(10ms, platform::kFocusSearchBudget));
  EXPECT_LE(examined.size(), 76u);
}

TEST(FocusChecks, FocusedElementSearchBounds) {
  // More elements than the search looks at, with the focused field last.
  FocusRig wide("org.example.Wide");
  grow(wide.app, "win frame active showing visible\n");
  auto window = wide.app->children[0];
  for (int i = 0; i < 5000; ++i) Accessibility::add(window, Accessibility::make("n" + std::to_string(i)));
  grow(window, "late entry focused editable showing visible\n");
  EXPECT_FALSE(wide.focused());

  // A slow application: the deadline ends the search.
  FocusRig slow("org.example.Slow");
  std::string chain;
  for (int depth = 0; depth < 100; ++depth) {
    chain += std::string(depth, ' ') + "s" + std::to_string(depth) + " panel visible\n";
  }
  grow(slow.app, chain + std::string(100, ' ') + "deep entry focused editable visible\n");
  slow.ax.per_call = 10ms;
  EXPECT_FALSE(slow.focused());
  EXPECT_LE(slow.timeline.now(), platform::kFocusSearchTime + 20ms);

  // A view with too many children to look at keeps them unread.
  FocusRig sheet("org.example.Sheet");
  grow(sheet.app, "win frame active showing visible\n cells table manages showing visible\n");
  auto cells = sheet.app->children[0]->children[0];
  for (int i = 0; i < 300; ++i) Accessibility::add(cells, Accessibility::make("c" + std::to_string(i), kFocusedEntry));
  EXPECT_FALSE(sheet.focused());
  EXPECT_EQ(sheet.ax.children_calls, 2);  // the application and the window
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
