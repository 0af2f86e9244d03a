#pragma once
#include <memory>
#include <string>

#include "platform/indicator.h"

namespace app_lib::platform::linux {

// The AppIndicator status icon; its images are written under the user's runtime folder / identifier.
std::shared_ptr<IndicatorBackend> make_indicator(MainThreadRunner run_on_main, std::string identifier);

}  // namespace app_lib::platform::linux
