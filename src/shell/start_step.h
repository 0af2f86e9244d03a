#pragma once
// The first work of the event loop: the main window from the configuration, then the setup step.
// A main window that cannot be made is a failure of running the application, told apart from a
// failing setup step, which is the setup hook's.
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/plugin.h"

namespace app_lib::shell {

inline constexpr std::string_view kSetupHookFailure = "error encountered during setup hook: ";

// None when both succeeded; otherwise the error the run ends with.
inline std::optional<std::string> run_start_step(AppHandle& app, const WindowOptions& main, const SetupHook& setup) {
  if (auto created = app.create_window(main); !created) return created.error();
  if (setup) {
    if (auto ok = setup(app); !ok) return std::string(kSetupHookFailure) + ok.error();
  }
  return std::nullopt;
}

}  // namespace app_lib::shell
