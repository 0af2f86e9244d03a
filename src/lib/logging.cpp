// Temporary facade body: standard output only. The rotating file sink replaces it.
#include "lib/logging.h"

#include <cstdio>
#include <mutex>

namespace app_lib::logging {
namespace {
std::mutex g_mutex;
Observer g_observer;
bool g_started = false;
}  // namespace

void init(const std::filesystem::path&, const std::string&) {
  std::lock_guard lock(g_mutex);
  g_started = true;
}

void set_observer(Observer observer) {
  std::lock_guard lock(g_mutex);
  g_observer = std::move(observer);
}

// Debug messages are dropped before the observer sees them. The observer runs ahead of the started
// check, so it also gets messages written before init. It is called with g_mutex held, so it must
// not call write or set_observer itself: the mutex is not recursive.
void write(Level level, std::string_view target, std::string_view message) {
  if (level == Level::Debug) return;
  std::lock_guard lock(g_mutex);
  if (g_observer) g_observer(level, target, message);
  if (!g_started) return;
  const char* name = level == Level::Error ? "ERROR" : level == Level::Warn ? "WARN" : "INFO";
  std::fprintf(stdout, "[%s][%.*s] %.*s\n", name, int(target.size()), target.data(), int(message.size()), message.data());
  std::fflush(stdout);
}

// Backslash is escaped too, so a literal \n in the text stays distinct from a line break. Byte
// 0x1b becomes \x1b; bytes from 0x80 up pass unchanged, keeping UTF-8 intact.
std::string escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}
}  // namespace app_lib::logging
