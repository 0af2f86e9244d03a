#pragma once
// The clipboard module's entry points for the rest of the program.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/input_source_plan.h"
#include "clipboard/owed_put_back.h"
#include "clipboard/paste.h"
#include "platform/clipboard.h"
#include "platform/frontmost.h"
#include "platform/input_source.h"
#include "platform/paste.h"
#include "shell/app.h"

namespace app_lib::clipboard {

// The facilities a paste works with; `system_paste_platform` holds the desktop's own.
struct PastePlatform {
  std::shared_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::PasteKeys> keys;
  std::shared_ptr<platform::InputSources> input_sources;
  std::shared_ptr<platform::Frontmost> frontmost;
  const LayoutTable* layouts = nullptr;
  std::shared_ptr<PasteDelay> delay;
  // The primary selection, for terminals that paste it with Shift+Insert; without one those
  // terminals get their text through the clipboard.
  std::shared_ptr<platform::Clipboard> primary;
  // What a put-back that did not go through still owes the input sources.
  std::shared_ptr<OwedPutBack> owed_put_back = std::make_shared<OwedPutBack>();
};

// The keys that paste into the application: Ctrl+Shift+V for terminals, Shift+Insert for xterm
// and rxvt (after a focus change for rxvt), Ctrl+V for everything else.
platform::PasteChord paste_chord_for(const platform::FrontmostApp& app);

PastePlatform& system_paste_platform();

// Clears the clipboard and writes the text as plain text (also an empty one). The clipboard work
// runs on the main thread; a paste still running is abandoned so it cannot bring back the old
// contents over this text.
VoidResult copy_to_clipboard_impl(shell::AppHandle& app, std::string_view text);
VoidResult copy_to_clipboard_with(shell::AppHandle& app, platform::Clipboard& clipboard, std::string_view text);

// How long a copy from the page waits for a paste still running to give the clipboard back: longer
// than any paste takes while its target and the clipboard's owner answer.
inline constexpr std::chrono::milliseconds kCopyWaitsForPaste{10000};

enum class CopyOutcome { Copied, AlreadyPasted };

// The page's copy: it waits for a paste still running to end (restore included), so that paste's
// restore cannot overwrite the copy, and the copy cannot take the clipboard from a paste the target
// still reads. `after_paste`: the copy stands in for the paste before it, and `paste_id` names that
// paste: the copy then waits for that very paste, queued or running, and for nothing queued behind
// it; without an id it follows whichever paste ended last. When that paste delivered this very text
// after all, nothing is copied (`AlreadyPasted`) and the user's clipboard stays as the paste
// restored it.
Result<CopyOutcome> copy_after_pastes_with(shell::AppHandle& app, PastePlatform& platform, std::string_view text,
                                           bool after_paste, const std::optional<std::string>& paste_id = std::nullopt);

// How the page asked for a paste.
struct PasteRequest {
  // The output decision pastes only because a Chromium-based application is in front (no editable
  // field was seen); it goes into the paste's log line.
  bool chromium_only = false;
  // The page's name for this paste, which a copy after it gives.
  std::optional<std::string> id;
};

// `trace` (when given) gets what the paste saw.
VoidResult paste_at_cursor_with(shell::AppHandle& app, PastePlatform& platform, std::string_view text,
                                const PasteRequest& request = {}, PasteTrace* trace = nullptr);
// Logs why the output decision copies instead of pasting, with the application in front.
void log_copy_branch(PastePlatform& platform, std::string_view reason);
Result<PasteDiagnostics> paste_diagnostics_with(shell::AppHandle& app, PastePlatform& platform);

}  // namespace app_lib::clipboard
