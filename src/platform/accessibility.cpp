#include "platform/accessibility.h"

#include <algorithm>
#include <array>

namespace app_lib::platform {

namespace {

// A view that manages its descendants can hold millions of them (a spreadsheet); only one with
// fewer children than this has them looked at.
constexpr std::size_t kManagedChildrenLooked = 256;

struct FocusFound {
  std::optional<AxElement> text;   // a focused element that takes typed text
  std::optional<AxElement> other;  // the first other focused element
};

}  // namespace

bool ax_role_takes_text(std::string_view role) {
  static constexpr std::array<std::string_view, 6> kTextRoles{"entry",     "text",    "password text",
                                                              "combo box", "editbar", "terminal"};
  return std::find(kTextRoles.begin(), kTextRoles.end(), role) != kTextRoles.end();
}

std::optional<AxElement> Accessibility::focused_element(const AxElement& application) {
  auto takes_text = [&](const AxElement& element, const AxStates& states) {
    return states.editable || ax_role_takes_text(describe(element).role);
  };

  // A focus event names an element that had the focus then: LibreOffice names its root pane again
  // each time its window is activated, and never says the paragraph kept the focus.
  std::optional<AxElement> remembered = last_focused(application);
  if (remembered) {
    auto bits = states(*remembered);
    if (!bits || !bits->focused) remembered.reset();
    else if (takes_text(*remembered, *bits)) return remembered;
  }

  std::vector<AxElement> windows = children(application, kFocusSearchBudget);
  std::vector<bool> active;
  for (const auto& window : windows) {
    auto bits = states(window);
    active.push_back(bits && bits->active);
  }

  // What the application itself finds focused in its active windows.
  FocusFound found;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!active[i]) continue;
    auto hit = first_focused(windows[i]);
    if (!hit) continue;
    auto bits = states(*hit);
    if (!bits || !bits->focused || (!bits->showing && !bits->visible)) continue;
    if (takes_text(*hit, *bits)) return hit;
    if (!found.other) found.other = hit;
  }

  // Depth first, active windows first. Below what is SHOWING, an element that is only VISIBLE is
  // entered only once everything SHOWING has been seen: closed menus are VISIBLE, and so is all of
  // a GTK 4 window below its frame. A view that manages its descendants has only its focused child
  // looked at, and stands for it when that child takes no text of its own but the view does (a
  // document whose focused paragraph sits right under it).
  auto deadline = now() + kFocusSearchTime;
  std::size_t seen = 0;
  auto consider = [&](const AxElement& element, const AxStates& bits) {
    if (!bits.focused) return false;
    if (takes_text(element, bits)) {
      found.text = element;
      return true;
    }
    if (!found.other) found.other = element;
    return false;
  };
  std::vector<AxElement> stack;  // the active windows on top
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = windows.size(); i-- > 0;) {
      if (active[i] == (pass == 1)) stack.push_back(windows[i]);
    }
  }
  std::vector<AxElement> only_visible;  // their children wait for the second pass
  std::size_t entered_later = 0;
  auto push_children = [&](const AxElement& element) {
    auto kids = children(element, kFocusSearchBudget - seen);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
  };
  while (!found.text && seen < kFocusSearchBudget && now() < deadline) {
    if (stack.empty()) {
      if (entered_later == only_visible.size()) break;
      push_children(only_visible[entered_later++]);
      continue;
    }
    AxElement element = std::move(stack.back());
    stack.pop_back();
    ++seen;
    auto bits = states(element);
    if (!bits || consider(element, *bits)) continue;
    if (bits->manages_descendants) {
      std::size_t count = child_count(element);
      if (count == 0 || count > kManagedChildrenLooked) continue;
      for (const auto& child : children(element, std::min(count, kFocusSearchBudget - seen))) {
        ++seen;
        auto child_bits = states(child);
        if (!child_bits || !child_bits->focused) continue;
        if (!consider(child, *child_bits) && bits->editable) found.text = element;
        break;
      }
      continue;
    }
    if (!bits->showing && !bits->visible) continue;
    // In the second pass everything VISIBLE is entered as it comes.
    if (!bits->showing && entered_later == 0) {
      only_visible.push_back(std::move(element));
      continue;
    }
    push_children(element);
  }
  if (found.text) return found.text;
  return remembered ? remembered : found.other;
}

}  // namespace app_lib::platform
