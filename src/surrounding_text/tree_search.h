#pragma once
// Bounded depth-first search of an accessibility tree for a focused editable element, generic over
// the element type so it can run on any tree.
#include <chrono>
#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

namespace app_lib::surrounding_text {

// Pre-order, children in their order; an element counts against the budget when first seen (the
// roots included), so no more than `budget` distinct elements are examined. The deadline is
// tested before each element.
template <class Element, class Identity, class IdentityOf, class Children, class IsFocusedEditable, class Now>
bool tree_has_focused_editable(const std::vector<Element>& roots, std::size_t budget,
                               std::chrono::steady_clock::time_point deadline, IdentityOf identity_of,
                               Children children, IsFocusedEditable is_focused_editable, Now now) {
  std::unordered_set<Identity> visited;
  std::vector<Element> stack;
  for (const auto& root : roots) {
    if (visited.size() < budget && visited.insert(identity_of(root)).second) stack.push_back(root);
  }
  while (!stack.empty()) {
    Element element = std::move(stack.back());
    stack.pop_back();
    if (now() >= deadline) return false;
    if (is_focused_editable(element)) return true;
    if (visited.size() >= budget) continue;
    std::vector<Element> kids = children(element, budget - visited.size());
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (visited.size() >= budget) break;
      if (visited.insert(identity_of(*it)).second) stack.push_back(std::move(*it));
    }
  }
  return false;
}

}  // namespace app_lib::surrounding_text
