#pragma once
// The clipboard commands, called by the command table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace app_lib::clipboard {

using shell::AppHandle;

// `reason`: given when the output decision copies instead of pasting; it goes into the log.
// `afterPaste`: the copy stands in for the paste before it, which the page gave up waiting for; when
// that paste delivered the text after all, nothing is copied and the answer is
// {"alreadyPasted": true}. Otherwise null, as for every other copy. `pasteId` (only with
// `afterPaste`): the id that paste was given, so the copy waits for that very paste.
Result<Json> copy_to_clipboard(AppHandle& app, const std::string& text, const std::optional<std::string>& reason,
                               const std::optional<bool>& after_paste, const std::optional<std::string>& paste_id);
Result<Json> get_paste_diagnostics(AppHandle& app);
// `chromiumOnly`: the paste goes ahead only because a Chromium-based application is in front.
// `pasteId`: the page's name for this paste, which a copy standing in for it gives.
Result<Json> paste_at_cursor(AppHandle& app, const std::string& text, const std::optional<bool>& chromium_only,
                             const std::optional<std::string>& paste_id);

}  // namespace app_lib::clipboard
