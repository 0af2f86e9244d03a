#include "clipboard/paste.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::clipboard {

void SystemDelay::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {
bool is_set(const AbandonFlag& flag) { return flag && flag->load(); }
}  // namespace

Result<void> paste_with_clipboard_restore(ClipboardControl& clipboard, PasteShortcut& shortcut, PasteDelay& delay,
                                          std::string_view text, std::chrono::milliseconds restore_delay,
                                          const AbandonFlag& abandoned, PasteOutcome* outcome) {
  auto snapshot = clipboard.snapshot();
  if (!snapshot) return fail(snapshot.error());

  auto offer = clipboard.write_text(text, abandoned);
  if (!offer) return fail(offer.error());
  if (outcome) outcome->offer = *offer;

  std::uint64_t reads_before = 0;
  VoidResult pasted;
  if (is_set(abandoned)) {
    pasted = fail(std::string(kAbandonedText));
  } else {
    pasted = shortcut.paste([&]() -> VoidResult {
      if (is_set(abandoned)) return fail(std::string(kAbandonedText));
      // The keys would paste whatever another program copied meanwhile.
      auto held = clipboard.holds(*offer);
      if (!held) return fail(held.error());
      if (!*held) return fail(std::string(kTakenText));
      reads_before = clipboard.text_reads(*offer);
      if (outcome) outcome->keys_at = std::chrono::steady_clock::now();
      return {};
    });
  }

  if (pasted) {
    if (clipboard.observes_reads()) {
      // A slow target must read the dictated text before the old contents come back; a target
      // that never asks for it gets the old contents back once the cap has passed.
      auto cap = std::max(kTextReadCap, restore_delay);
      if (!clipboard.wait_for_text_read(*offer, reads_before, cap)) {
        logging::info("app_lib::clipboard", "No read of the pasted text within {}ms; restoring the clipboard",
                      cap.count());
      }
    } else {
      delay.sleep(restore_delay);
    }
  }

  auto restored = clipboard.restore(*snapshot, *offer, abandoned);
  if (outcome && restored && *restored) outcome->restored_at = std::chrono::steady_clock::now();
  if (restored && !*restored) {
    logging::info("app_lib::clipboard", "Clipboard left as it is: it holds newer contents than the paste");
  }

  if (pasted && restored) return {};
  if (pasted) return fail(fmt::format("Text pasted, but clipboard restore failed: {}", restored.error()));
  if (restored) return fail(pasted.error());
  return fail(fmt::format("{}; clipboard restore also failed: {}", pasted.error(), restored.error()));
}

PasteRegistry& PasteRegistry::instance() {
  static PasteRegistry registry;
  return registry;
}

AbandonFlag PasteRegistry::begin() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(flags_mutex_);
  running_.push_back(flag);
  return flag;
}

void PasteRegistry::end(const AbandonFlag& flag) {
  std::lock_guard lock(flags_mutex_);
  std::erase(running_, flag);
}

void PasteRegistry::abandon_running() {
  std::lock_guard lock(flags_mutex_);
  for (auto& flag : running_) flag->store(true);
}

}  // namespace app_lib::clipboard
