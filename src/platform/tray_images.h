#pragma once
// The tray's own artwork (icons/tray/*.png), compiled in.
#include <span>

namespace app_lib::platform {

enum class TrayImage { IdleDark, IdleLight, Busy };

// The PNG file of the image.
std::span<const unsigned char> image_bytes(TrayImage image);

}  // namespace app_lib::platform
