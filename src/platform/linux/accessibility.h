#pragma once
#include <memory>

#include "platform/accessibility.h"

namespace app_lib::platform::linux {
// AT-SPI 2, initialised on its own worker thread, which runs all accessibility work of the process.
std::shared_ptr<Accessibility> atspi_accessibility();
}  // namespace app_lib::platform::linux
