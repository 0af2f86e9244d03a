/*
 * Creates the app's click interceptor on first request and then reuses it.
 */
#include "platform/click_intercept.h"

namespace app_lib::platform {

ClickIntercept& click_intercept(shell::AppHandle& app) {
  static std::mutex install;
  // Held across check and creation, so concurrent first calls create only one.
  std::lock_guard lock(install);
  if (auto* backend = app.try_state<ClickIntercept>()) return *backend;
  app.manage<ClickIntercept>(make_linux_click_intercept());
  return *app.try_state<ClickIntercept>();
}

}  // namespace app_lib::platform
