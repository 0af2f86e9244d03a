/*
 * Declares the factory that gives each caller a separate click interceptor.
 */
#pragma once
#include <memory>

#include "platform/click_intercept.h"

namespace app_lib::platform::linux {

std::shared_ptr<ClickIntercept> make_click_intercept();

}  // namespace app_lib::platform::linux
