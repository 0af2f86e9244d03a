#include "platform/accessibility.h"

#include <algorithm>
#include <array>
#include <set>

namespace app_lib::platform {

namespace {

// A view that manages its descendants can hold millions of them (a spreadsheet); only one with
// fewer children than this has them looked at.
constexpr std::size_t kManagedChildrenLooked = 256;

// How far up from an element its holders are looked for.
constexpr int kAncestorsLooked = 64;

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
  auto shows = [](const AxStates& states) { return states.showing || states.visible; };

  // A focus event names an element that had the focus then, and counts only while that element
  // still says it is focused: LibreOffice names its root pane each time its window is activated,
  // after the paragraph that keeps the focus, and the pane soon says it is not focused. The newest
  // element that still says it is decides.
  std::vector<AxFocusNotice> notices = focus_notices(application);
  std::optional<AxElement> remembered;
  for (const auto& notice : notices) {
    if (!notice.gained) continue;
    auto bits = states(notice.element);
    if (!bits || !bits->focused) continue;
    if (takes_text(notice.element, *bits)) return notice.element;
    remembered = notice.element;
    break;
  }
  // The element the focus left last, when nothing gained it since.
  std::optional<AxElement> left;
  if (!notices.empty() && !notices.front().gained) left = notices.front().element;

  std::vector<AxElement> windows = children(application, kFocusSearchBudget);
  std::vector<bool> active;
  for (const auto& window : windows) {
    auto bits = states(window);
    active.push_back(bits && bits->active);
  }

  // The application is in front, yet none of its windows is active: its toolkit took a keyboard
  // grab (the hotkey's, held while it is down) for the loss of its window's focus, and its focused
  // element let go of the focus with it. The keys go back there when the grab ends: to the element
  // the focus left last, or, while the notice of that is still on its way, to those that gained it
  // since the last loss.
  if (std::find(active.begin(), active.end(), true) == active.end()) {
    std::vector<AxElement> held;
    if (left) {
      held.push_back(*left);
    } else {
      for (const auto& notice : notices) {
        if (!notice.gained) break;
        held.push_back(notice.element);
      }
    }
    std::optional<AxElement> other;
    for (const auto& element : held) {
      auto bits = states(element);
      if (!bits || !shows(*bits)) continue;
      if (takes_text(element, *bits)) return element;
      if (!other) other = element;
    }
    if (other) return other;
  }

  // Is `inner` the element `outer` or below it.
  auto within = [&](const AxElement& inner, const AxElement& outer) {
    std::optional<AxElement> current = inner;
    for (int depth = 0; current && depth < kAncestorsLooked; ++depth) {
      if (current->identity == outer.identity) return true;
      if (current->identity == application.identity) return false;
      current = parent(*current);
    }
    return false;
  };

  // What the application itself finds focused in its active windows. While the window takes the
  // focus back after a grab, the paragraph the focus left may not say it has it again yet, though
  // the application already names it or what holds it. The focus may also sit below an element it
  // names that takes no text (LibreOffice's document window holds the focused paragraph), so the
  // search looks below those first.
  FocusFound found;
  std::vector<AxElement> named;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!active[i]) continue;
    auto hit = first_focused(windows[i]);
    if (!hit) continue;
    if (left && within(*left, *hit)) {
      if (auto left_bits = states(*left); left_bits && shows(*left_bits) && takes_text(*left, *left_bits)) return left;
    }
    auto bits = states(*hit);
    if (!bits || !bits->focused || !shows(*bits)) continue;
    if (takes_text(*hit, *bits)) return hit;
    if (!found.other) found.other = hit;
    named.push_back(*hit);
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
  std::vector<AxElement> stack;  // the active windows on top, and on them what the application named
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = windows.size(); i-- > 0;) {
      if (active[i] == (pass == 1)) stack.push_back(windows[i]);
    }
  }
  for (auto it = named.rbegin(); it != named.rend(); ++it) stack.push_back(*it);
  std::set<std::string> entered;  // what was searched below the named elements is not searched again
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
    if (!entered.insert(element.identity).second) continue;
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
