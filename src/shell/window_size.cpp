/*
 * Bounds each side of a requested window size on its own, between the minimum and the space
 * available.
 */
#include "shell/window_size.h"

#include <algorithm>
#include <cmath>

namespace app_lib::shell {
namespace {

double clamp_side(double requested, double minimum, double available) {
  // NaN would pass through std::clamp unchanged.
  if (!std::isfinite(requested)) return minimum;
  // The upper bound may not be below the lower one: with 120 available and a minimum of 150, max
  // gives 150 and so does the clamp.
  return std::clamp(requested, minimum, std::max(minimum, available));
}

}  // namespace

Size clamp_window_size(Size requested, std::optional<Rect> work_area) {
  const Size available = work_area ? Size{work_area->width, work_area->height} : kWindowSizeWithoutMonitor;
  return {clamp_side(requested.width, kMinimumWindowSize.width, available.width),
          clamp_side(requested.height, kMinimumWindowSize.height, available.height)};
}

}  // namespace app_lib::shell
