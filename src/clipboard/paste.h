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
using platform::TextRead;
using Clock = std::chrono::steady_clock;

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
  // The reads of the offer's text so far, and the wait for the next one (see platform::Clipboard).
  virtual std::vector<TextRead> text_reads(ClipboardOffer offer) = 0;
  virtual bool wait_for_text_read(ClipboardOffer offer, std::size_t seen, Clock::time_point deadline) = 0;
  virtual bool observes_reads() = 0;
};

class PasteShortcut {
 public:
  virtual ~PasteShortcut() = default;
  // Sends the paste keystroke; `before_keys` runs right before the keys go out, and a failure it
  // answers stops the paste there with that error. `keys_sent` runs once they went out: the target
  // reads the text from then on, also when a step after the keys fails.
  virtual VoidResult paste(const std::function<VoidResult()>& before_keys, const std::function<void()>& keys_sent) = 0;
};

class PasteDelay {
 public:
  virtual ~PasteDelay() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // The clock the waits run on; the times of the clipboard's reads are on the same one.
  virtual Clock::time_point now() { return Clock::now(); }
};

class SystemDelay : public PasteDelay {
 public:
  void sleep(std::chrono::milliseconds duration) override;
};

// How long after the keys the restore waits at most: for the target's first read of the text, and
// for reading to end. A target that has not read the text by then never took the paste.
inline constexpr std::chrono::milliseconds kTextReadCap{2000};
// Programs read the text more than once per paste (Chromium and VTE terminals twice, 20 to 40 ms
// apart): the old contents come back only once no read has come for this long.
inline constexpr std::chrono::milliseconds kReadQuietTime{200};

// The longest the snapshot waits for the clipboard's owner, well inside the 3 s the web side gives
// the whole paste; targets answered later are left out of the snapshot.
inline constexpr std::chrono::milliseconds kSnapshotDeadline{1500};

inline constexpr std::string_view kAbandonedText =
    "Paste abandoned: a newer text was copied to the clipboard meanwhile";
// Another program copied while the paste ran: no keys, no restore, and the newer copy stays.
inline constexpr std::string_view kTakenText =
    "Paste stopped: another application copied to the clipboard meanwhile";

// The paste never read: the keys went out, but the target did not ask for the text within the cap.
std::string not_read_text(std::chrono::milliseconds cap);

// What one paste saw, for its log line: when the keys went out, the reads of the text after them
// (reads are observed where `observed_reads`; elsewhere the fixed restore delay is waited), and
// when the user's clipboard was offered again (none when it was not, for example because another
// program owns the clipboard by then).
struct PasteTrace {
  std::optional<Clock::time_point> keys_at;
  bool observed_reads = false;
  std::vector<TextRead> reads;
  std::optional<Clock::time_point> restored_at;
  // The keys went out and the target read the text (or reads cannot be seen): the text landed,
  // whatever the paste answers.
  bool delivered = false;
};

// The reads and the restore in milliseconds after the keys, as in
// "reads UTF8_STRING +12ms, UTF8_STRING +41ms; clipboard restored +262ms".
std::string describe(const PasteTrace& trace);

// Saves the clipboard, offers the text, types the keys, and gives the saved contents back once the
// target has finished reading: no sooner than `restore_delay` after the keys, and only when no read
// has come for `kReadQuietTime`. Fills `trace` when given.
Result<void> paste_with_clipboard_restore(ClipboardControl& clipboard, PasteShortcut& shortcut, PasteDelay& delay,
                                          std::string_view text, std::chrono::milliseconds restore_delay,
                                          const AbandonFlag& abandoned, PasteTrace* trace = nullptr);

// Process-wide bookkeeping of the clipboard work: one paste at a time, a copy from the page after the
// paste before it, and a copy made on the main thread abandons them.
class PasteRegistry {
 public:
  static PasteRegistry& instance();
  // Held for the whole paste.
  std::unique_lock<std::timed_mutex> serialise() { return std::unique_lock(paste_mutex_); }
  // Held by a copy while it writes; waits at most `wait` for the paste before it to end, and then
  // answers a lock that does not own the mutex.
  std::unique_lock<std::timed_mutex> serialise_within(std::chrono::milliseconds wait);
  // How many copies wait for a paste to end.
  int waiting_copies() { return waiting_copies_.load(); }
  AbandonFlag begin();
  // `delivered`: the paste's text, when it landed.
  void end(const AbandonFlag& flag, std::optional<std::string> delivered = std::nullopt);
  // Whether a paste is registered (running, or waiting for the one before it).
  bool busy();
  // The text of the last paste to end, when that paste landed.
  std::optional<std::string> last_delivered();
  // Called on the main thread before a copy writes the clipboard.
  void abandon_running();

 private:
  std::timed_mutex paste_mutex_;
  std::mutex flags_mutex_;
  std::vector<AbandonFlag> running_;
  std::optional<std::string> last_delivered_;
  std::atomic<int> waiting_copies_ = 0;
};

}  // namespace app_lib::clipboard
