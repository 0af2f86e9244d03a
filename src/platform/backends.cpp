/*
 * Holds the process's single backend record behind a mutex, so installing and reading may happen
 * on different threads.
 */
#include "platform/backends.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace app_lib::platform {
namespace {

std::mutex g_mutex;
std::optional<Backends> g_backends;

}  // namespace

void install_backends(Backends backends) {
  std::lock_guard lock(g_mutex);
  g_backends = std::move(backends);
}

Backends backends() {
  std::lock_guard lock(g_mutex);
  if (!g_backends) {
    std::fputs("the platform backends were used before start-up installed them\n", stderr);
    std::abort();
  }
  // The copy shares ownership, so backends a caller holds outlive a later install.
  return *g_backends;
}

}  // namespace app_lib::platform
