#pragma once
#include "shell/app.h"

namespace app_lib::transcription_notification {
// Creates the hidden `transcription-notification` window the first time.
VoidResult ensure_window(shell::AppHandle& app);
}
