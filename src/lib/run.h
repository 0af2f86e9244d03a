#pragma once

namespace app_lib {
// Assembles and starts the application; ends in the event loop and does not return while it runs.
void run();
}
