#include "platform/window_hints.h"

#include <algorithm>
#include <cmath>

namespace app_lib::platform {

DisplayHintPlan overlay_display_hint_plan(std::optional<Size> fixed_size) {
  DisplayHintPlan plan;
  plan.fixed_size = fixed_size;
  return plan;
}

std::vector<Rect> common_rects(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  std::vector<Rect> out;
  for (const auto& p : a) {
    for (const auto& q : b) {
      const double x0 = std::max(p.x, q.x), y0 = std::max(p.y, q.y);
      const double x1 = std::min(p.x + p.width, q.x + q.width), y1 = std::min(p.y + p.height, q.y + q.height);
      if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  }
  return out;
}

double area_of(const std::vector<Rect>& rects) {
  double area = 0;
  for (const auto& r : rects) area += std::max(0.0, r.width) * std::max(0.0, r.height);
  return area;
}

std::vector<Point> paint_probes(const std::vector<Rect>& outline) {
  double top = 0, bottom = 0;
  bool any = false;
  for (const auto& r : outline) {
    if (!(r.width > 0 && r.height > 0)) continue;
    top = any ? std::min(top, r.y) : r.y;
    bottom = any ? std::max(bottom, r.y + r.height) : r.y + r.height;
    any = true;
  }
  std::vector<Point> probes;
  for (const auto& r : outline) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const double x = std::floor(r.x + r.width / 2) + 0.5;
    for (double y = std::floor(r.y) + 0.5; y < r.y + r.height; ++y) {
      // The outline's outermost rows may be drawn only partly covered, so not opaque.
      if (y > top + 2 && y < bottom - 2) probes.push_back({x, y});
    }
  }
  return probes;
}

}  // namespace app_lib::platform
