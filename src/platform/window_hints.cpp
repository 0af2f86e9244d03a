#include "platform/window_hints.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

namespace {

// The box around the outline's rectangles; nullopt when they hold no pixel.
std::optional<Rect> bounds_of(const std::vector<Rect>& outline) {
  std::optional<Rect> box;
  for (const auto& r : outline) {
    if (!(r.width > 0 && r.height > 0)) continue;
    if (!box) {
      box = r;
      continue;
    }
    const double x0 = std::min(box->x, r.x), y0 = std::min(box->y, r.y);
    const double x1 = std::max(box->x + box->width, r.x + r.width), y1 = std::max(box->y + box->height, r.y + r.height);
    box = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  return box;
}

}  // namespace

std::vector<Point> paint_probes(const std::vector<Rect>& outline) {
  std::vector<Point> probes;
  const auto box = bounds_of(outline);
  if (!box) return probes;
  const double top = box->y, bottom = box->y + box->height;
  for (const auto& r : outline) {
    if (!(r.width > 0 && r.height > 0)) continue;
    const double middle = std::floor(r.x + r.width / 2) + 0.5;
    for (double y = std::floor(r.y) + 0.5; y < r.y + r.height; ++y) {
      // The outline's outermost rows may be drawn only partly covered, so not opaque.
      if (!(y > top + 2 && y < bottom - 2)) continue;
      probes.push_back({middle, y});
      // Its ends tell a card drawn whole from a narrower one in the same place; in the middle half
      // of its height, where even a round end is steep enough to be opaque two pixels in.
      if (r.width > 6 && std::abs(y - (top + bottom) / 2) <= (bottom - top) / 4)
        for (double x : {std::floor(r.x) + 2.5, std::floor(r.x + r.width) - 2.5}) probes.push_back({x, y});
    }
  }
  return probes;
}

std::vector<Point> beside_probes(const std::vector<Rect>& outline, Size window) {
  std::vector<Point> probes;
  const auto box = bounds_of(outline);
  if (!box) return probes;
  const double mx = std::floor(box->x + box->width / 2) + 0.5, my = std::floor(box->y + box->height / 2) + 0.5;
  for (const Point p : {Point{std::floor(box->x) - 2.5, my}, Point{std::floor(box->x + box->width) + 2.5, my},
                        Point{mx, std::floor(box->y) - 2.5}, Point{mx, std::floor(box->y + box->height) + 2.5}}) {
    if (p.x > 0 && p.y > 0 && p.x < window.width && p.y < window.height) probes.push_back(p);
  }
  return probes;
}

}  // namespace app_lib::platform
