/*
 * Sends note text to a replaceable writer if one is set, else to the desktop clipboard.
 */
#include "clipboard/clipboard.h"
#include "transcription_notification/interceptor.h"

namespace app_lib::transcription_notification {

namespace {
std::mutex& writer_mutex() {
  static std::mutex m;
  return m;
}
ClipboardWriter& writer_slot() {
  static ClipboardWriter w;
  return w;
}
}  // namespace

void set_clipboard_writer(ClipboardWriter writer) {
  std::lock_guard lock(writer_mutex());
  writer_slot() = std::move(writer);
}

VoidResult write_clipboard(shell::AppHandle& app, const std::string& text) {
  ClipboardWriter writer;
  {
    // Copies the writer under the lock and calls it after release, so a slow writer, or one that
    // calls set_clipboard_writer, cannot block on this mutex.
    std::lock_guard lock(writer_mutex());
    writer = writer_slot();
  }
  if (writer) return writer(app, text);
  return clipboard::copy_to_clipboard_impl(app, text);
}

}  // namespace app_lib::transcription_notification
