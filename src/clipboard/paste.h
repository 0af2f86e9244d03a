#pragma once
// The paste sequence: save the clipboard, offer the dictated text, type the paste keys, wait until
// the target has read the text, then give the user's clipboard back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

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
  // Sleeps unless `stop` is requested first, which ends the sleep at once; answers whether it slept
  // the whole time. This one suits delays that do not wait on the real clock.
  virtual bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    sleep(duration);
    return !stop.stop_requested();
  }
  // The clock the waits run on; the times of the clipboard's reads are on the same one.
  virtual Clock::time_point now() { return Clock::now(); }
};

class SystemDelay : public PasteDelay {
 public:
  void sleep(std::chrono::milliseconds duration) override;
  bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) override;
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

// A paste that a copy from the page already stood in for, before the paste could start.
inline constexpr std::string_view kWithdrawnText =
    "Paste not made: its text was copied instead before the paste could start";

// Process-wide bookkeeping of the clipboard work: one piece at a time, in a line. Pastes queue in
// the order they came; a copy from the page goes right behind the paste it follows, or behind the
// work under way, so it never takes the clipboard from a paste, never waits for a paste that came
// after the one it follows, and a paste it stands in for cannot still run after it. A copy made on
// the main thread (the note's) cannot wait: it abandons the pastes instead.
class PasteRegistry {
 public:
  static PasteRegistry& instance();

  // A paste joins the back of the line; `id` is the page's name for it, which a copy after it
  // gives. Answers none, and the paste is not made, when a copy already stood in for that id.
  AbandonFlag begin(const std::optional<std::string>& id = std::nullopt);
  // Waits until the work ahead of the paste has ended; every step of a paste has its own bound.
  void wait_for_turn(const AbandonFlag& paste);
  // The paste leaves the line. `delivered`: its text, when it landed.
  void end(const AbandonFlag& paste, std::optional<std::string> delivered = std::nullopt);

  // A copy from the page, standing in for the paste named `follows` when given.
  struct CopyTurn {
    // The copy's place in the line, to `leave` once it has written; none when it needs no turn.
    AbandonFlag place;
    // False when the wait ran out: the work ahead is stuck past its own time-outs.
    bool taken = false;
    // How much work was ahead of the copy when it came, and whether the paste it follows was.
    std::size_t ahead = 0;
    bool behind_its_paste = false;
    // The paste it follows landed: its text is where the user wanted it, and nothing is copied.
    bool followed_landed = false;
  };
  // Finds the copy's place (behind the paste it follows while that paste is in line, else behind
  // the work under way) and waits at most `wait` for its turn. A paste it follows that has not come
  // yet is withdrawn: it will not be made.
  CopyTurn copy_turn(const std::optional<std::string>& follows, std::chrono::milliseconds wait);
  void leave(const AbandonFlag& place);

  // How many pieces of work wait for their turn.
  std::size_t waiting();
  // The text of the last paste to end, when that paste landed.
  std::optional<std::string> last_delivered();
  // Called on the main thread before a copy writes the clipboard.
  void abandon_running();

 private:
  struct Work {
    AbandonFlag place;
    bool copy = false;
    std::optional<std::string> id;
  };
  // Enough for every paste a copy can still follow: a copy comes within seconds of its paste.
  static constexpr std::size_t kRemembered = 64;
  using Line = std::list<Work>;
  Line::iterator find(const AbandonFlag& place);
  // Right behind `at` and the copies already queued behind it.
  Line::iterator behind(Line::iterator at);
  // Whether the paste of that id landed, once it has ended.
  std::optional<bool> landed(const std::string& id) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  Line line_;
  // The ids of pastes that ended, with whether each landed, and of pastes withdrawn before they came.
  std::deque<std::pair<std::string, bool>> ended_;
  std::deque<std::string> withdrawn_;
  std::optional<std::string> last_delivered_;
};

}  // namespace app_lib::clipboard
