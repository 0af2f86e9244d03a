#include "lib/run.h"

namespace app_lib {
void run() {}
}
