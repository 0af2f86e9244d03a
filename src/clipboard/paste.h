#pragma once
// The paste sequence: save the clipboard, offer the dictated text, type the paste keys, wait until
// the target has read the text, then give the user's clipboard back.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "base/result.h"

namespace app_lib::clipboard {

using platform::ClipboardEntry;
using platform::ClipboardOffer;
using platform::ClipboardSnapshot;

// Set when a newer copy took the clipboard while this paste was still running: the paste then
// neither writes, types nor restores any more, so the newer clipboard stays.
using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

class ClipboardControl {
 public:
  virtual ~ClipboardControl() = default;
  // Saves what the clipboard holds, waiting at most `kSnapshotDeadline` for its owner.
  virtual Result<ClipboardSnapshot> snapshot() = 0;
  // Writes unless the paste was abandoned first or another program copied since the snapshot
  // (then fails with `kTakenText`, so that newer copy stays).
  virtual Result<ClipboardOffer> write_text(std::string_view text, const AbandonFlag& abandoned) = 0;
  // Whether the clipboard still holds the offer, asked right before the keys go out.
  virtual Result<bool> holds(ClipboardOffer offer) = 0;
  // Puts the snapshot back unless the paste was abandoned or another program took the clipboard
  // since the offer; answers whether it restored.
  virtual Result<bool> restore(const ClipboardSnapshot& snapshot, ClipboardOffer offer, const AbandonFlag& abandoned) = 0;
  virtual std::uint64_t text_reads(ClipboardOffer offer) = 0;
  virtual bool wait_for_text_read(ClipboardOffer offer, std::uint64_t reads_before, std::chrono::milliseconds timeout) = 0;
  virtual bool observes_reads() = 0;
};

class PasteShortcut {
 public:
  virtual ~PasteShortcut() = default;
  // Sends the paste keystroke; `before_keys` runs right before the keys go out, and a failure it
  // answers stops the paste there with that error.
  virtual VoidResult paste(const std::function<VoidResult()>& before_keys) = 0;
};

class PasteDelay {
 public:
  virtual ~PasteDelay() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemDelay : public PasteDelay {
 public:
  void sleep(std::chrono::milliseconds duration) override;
};

// How long the restore waits for the target to read the text before it goes ahead anyway.
inline constexpr std::chrono::milliseconds kTextReadCap{2000};

// The longest the snapshot waits for the clipboard's owner, well inside the 3 s the web side gives
// the whole paste; targets answered later are left out of the snapshot.
inline constexpr std::chrono::milliseconds kSnapshotDeadline{1500};

inline constexpr std::string_view kAbandonedText =
    "Paste abandoned: a newer text was copied to the clipboard meanwhile";
// Another program copied while the paste ran: no keys, no restore, and the newer copy stays.
inline constexpr std::string_view kTakenText =
    "Paste stopped: another application copied to the clipboard meanwhile";

// What one paste did, for its log line.
struct PasteOutcome {
  std::optional<ClipboardOffer> offer;
  std::optional<std::chrono::steady_clock::time_point> keys_at;      // right before the keys went out
  std::optional<std::chrono::steady_clock::time_point> restored_at;  // when the old contents were back
};

Result<void> paste_with_clipboard_restore(ClipboardControl& clipboard, PasteShortcut& shortcut, PasteDelay& delay,
                                          std::string_view text, std::chrono::milliseconds restore_delay,
                                          const AbandonFlag& abandoned, PasteOutcome* outcome = nullptr);

// Process-wide bookkeeping of running pastes: one at a time, and a newer copy abandons them.
class PasteRegistry {
 public:
  static PasteRegistry& instance();
  // Held for the whole paste.
  std::unique_lock<std::mutex> serialise() { return std::unique_lock(paste_mutex_); }
  AbandonFlag begin();
  void end(const AbandonFlag& flag);
  // Called on the main thread before a copy writes the clipboard.
  void abandon_running();

 private:
  std::mutex paste_mutex_;
  std::mutex flags_mutex_;
  std::vector<AbandonFlag> running_;
};

}  // namespace app_lib::clipboard
