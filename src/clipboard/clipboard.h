#pragma once
// The clipboard module's entry points for the rest of the program.
#include <memory>
#include <string_view>

#include "clipboard/input_source_plan.h"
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
};

PastePlatform& system_paste_platform();

// Clears the clipboard and writes the text as plain text (also an empty one). The clipboard work
// runs on the main thread; a paste still running is abandoned so it cannot bring back the old
// contents over this text.
VoidResult copy_to_clipboard_impl(shell::AppHandle& app, std::string_view text);
VoidResult copy_to_clipboard_with(shell::AppHandle& app, platform::Clipboard& clipboard, std::string_view text);

// The whole paste; `trace` (when given) gets what it saw, for the paste's log line.
VoidResult paste_at_cursor_with(shell::AppHandle& app, PastePlatform& platform, std::string_view text,
                                PasteTrace* trace = nullptr);
Result<PasteDiagnostics> paste_diagnostics_with(shell::AppHandle& app, PastePlatform& platform);

}  // namespace app_lib::clipboard
