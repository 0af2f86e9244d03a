#pragma once
// The platform backends of the running program in one record. Start-up builds the linux record
// once and installs it before anything runs; tests install the sim record, or their own pieces in
// it. Modules read the record where they need a facility and never choose a backend themselves.
#include <memory>

#include "base/result.h"
#include "platform/accessibility.h"
#include "platform/audio.h"
#include "platform/click_intercept.h"
#include "platform/clipboard.h"
#include "platform/frontmost.h"
#include "platform/global_shortcut.h"
#include "platform/indicator.h"
#include "platform/input_source.h"
#include "platform/key_monitor.h"
#include "platform/paste.h"
#include "platform/permissions.h"
#include "platform/window_hints.h"

namespace app_lib::platform {

struct Backends {
  std::shared_ptr<audio::AudioHost> audio_host;
  std::shared_ptr<Clipboard> clipboard;
  // The X11 PRIMARY selection, pasted by terminals with Shift+Insert.
  std::shared_ptr<Clipboard> primary_selection;
  std::shared_ptr<PasteKeys> paste_keys;
  std::shared_ptr<InputSources> input_sources;
  // The one frontmost-application tracker: the paste, the focus checks and the tracker share it.
  std::shared_ptr<Frontmost> frontmost;
  std::shared_ptr<Accessibility> accessibility;
  // The service, or why there is none (no X display).
  Result<std::shared_ptr<GlobalShortcutService>> global_shortcuts;
  std::shared_ptr<KeyMonitor> key_monitor;
  std::shared_ptr<WindowHints> window_hints;
  std::shared_ptr<ClickIntercept> click_intercept;
  std::shared_ptr<IndicatorBackend> indicator;
  std::shared_ptr<Permissions> permissions;
};

void install_backends(Backends backends);
// A copy of the installed record. Reading it before anything was installed is a fault of the
// program: it ends the process with a message.
Backends backends();

}  // namespace app_lib::platform
