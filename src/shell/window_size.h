#pragma once
// The sizes a page may give its window. A size far beyond the screen (16384 x 16384) held the
// window system and the web process for up to a minute; one below a few points leaves nothing to
// grab. Sizes are kept within the work area of the window's monitor and above a small minimum.
#include <optional>

#include "base/geometry.h"

namespace app_lib::shell {

inline constexpr Size kMinimumWindowSize{200, 150};
// The bound when no monitor is known.
inline constexpr Size kWindowSizeWithoutMonitor{3840, 2160};

// Each side at least the minimum and at most the work area's side (when the work area is smaller
// than the minimum, the minimum); a side that is not a finite number takes the minimum.
Size clamp_window_size(Size requested, std::optional<Rect> work_area);

}  // namespace app_lib::shell
