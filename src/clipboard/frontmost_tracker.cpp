#include "clipboard/frontmost_tracker.h"

namespace app_lib::clipboard {
void start_frontmost_app_tracker(shell::AppHandle&) {}
}
