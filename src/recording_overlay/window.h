#pragma once
#include "shell/app.h"

namespace app_lib::recording_overlay {
// Creates the hidden `recording-overlay` window the first time.
VoidResult ensure_recording_overlay_window(shell::AppHandle& app);
}
