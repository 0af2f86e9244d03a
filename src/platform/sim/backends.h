#pragma once
// The sim record for tests: every facility scriptable and in memory, on one timeline. Tests that
// script a facility keep the pieces they need and install the record.
#include <memory>

#include "platform/backends.h"
#include "platform/sim/accessibility.h"
#include "platform/sim/audio_sim.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/frontmost.h"
#include "platform/sim/global_shortcut_sim.h"
#include "platform/sim/indicator.h"
#include "platform/sim/input_source.h"
#include "platform/sim/key_monitor_sim.h"
#include "platform/sim/paste.h"
#include "platform/sim/paste_timeline.h"
#include "platform/sim/permissions.h"
#include "platform/sim/window_hints.h"

namespace app_lib::platform::sim {

struct SimBackends {
  std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
  std::shared_ptr<SimAudioHost> audio_host = std::make_shared<SimAudioHost>();
  std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>(*timeline);
  std::shared_ptr<Clipboard> primary_selection = std::make_shared<Clipboard>(*timeline, "primary ");
  std::shared_ptr<PasteKeys> paste_keys = std::make_shared<PasteKeys>(*timeline);
  std::shared_ptr<InputSources> input_sources = std::make_shared<InputSources>(*timeline);
  std::shared_ptr<Frontmost> frontmost = std::make_shared<Frontmost>(*timeline);
  std::shared_ptr<Accessibility> accessibility = std::make_shared<Accessibility>(*timeline);
  std::shared_ptr<SimGlobalShortcutService> global_shortcuts = std::make_shared<SimGlobalShortcutService>();
  std::shared_ptr<SimKeyMonitor> key_monitor = std::make_shared<SimKeyMonitor>();
  std::shared_ptr<SimWindowHints> window_hints = std::make_shared<SimWindowHints>();
  std::shared_ptr<SimClickIntercept> click_intercept = std::make_shared<SimClickIntercept>();
  std::shared_ptr<SimIndicator> indicator = std::make_shared<SimIndicator>();
  std::shared_ptr<SimPermissions> permissions = std::make_shared<SimPermissions>(paste_keys, accessibility);

  // The record of these pieces; the pieces keep the timeline alive through this object only, so
  // keep it for as long as the record is installed.
  Backends record() const;
  // Installs the record.
  void install() const;
};

}  // namespace app_lib::platform::sim
