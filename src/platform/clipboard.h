#pragma once
// The system clipboard (on X11 the CLIPBOARD selection, or the PRIMARY selection that middle click
// and Shift+Insert paste). Every target the owner offers is kept with its data, so a snapshot given
// back to `restore` offers the same contents again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app_lib::platform {

struct ClipboardEntry {
  std::string type;  // the target name: "UTF8_STRING", "image/png", ...
  std::vector<std::uint8_t> data;
  // How X11 describes the data: its type atom name and item size (8, 16 or 32 bits).
  std::string data_type;
  int format = 8;
  bool operator==(const ClipboardEntry&) const = default;
};

using ClipboardSnapshot = std::vector<ClipboardEntry>;

// One offer of text by this process: lets the paste learn when a target read it and whether the
// clipboard still holds it.
using ClipboardOffer = std::uint64_t;

// Who owned the clipboard at one moment, and how many copies by other programs had been seen by
// then: equal marks mean nobody copied in between.
struct ClipboardMark {
  std::uint64_t owner = 0;
  std::uint64_t foreign_copies = 0;
  bool operator==(const ClipboardMark&) const = default;
};

// One read of an offered text by a program: the target it asked for ("UTF8_STRING", "STRING",
// "text/plain;charset=utf-8", ...) and when the answer went out. A large text sent in pieces
// counts once, when its first piece went out.
struct TextRead {
  std::string target;
  std::chrono::steady_clock::time_point at;
  bool operator==(const TextRead&) const = default;
};

// Called once with the entries that arrived by the deadline.
using SnapshotDone = std::function<void(Result<ClipboardSnapshot>)>;

// The linux backend must be called on the GTK main thread, except `text_reads` and
// `wait_for_text_read`, which are for the paste's own thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Asks the owner for every target at once and returns without waiting. `done` gets the entries
  // answered by the deadline, in the owner's target order; a target answered later is left out, so
  // a slow or hung owner costs at most the deadline.
  virtual void request_snapshot(std::chrono::milliseconds deadline, SnapshotDone done) = 0;
  virtual ClipboardMark mark() = 0;
  // Clears the clipboard and offers the text as plain text.
  virtual Result<ClipboardOffer> write_text(std::string_view text) = 0;
  // Offers the snapshot's entries again; an empty snapshot clears the clipboard.
  virtual VoidResult restore(const ClipboardSnapshot& snapshot) = 0;
  // True while the clipboard still holds that offer: nobody else took it since, as the display
  // server says now (a program's copy can reach the server before its notice reaches us).
  virtual bool holds(ClipboardOffer offer) = 0;
  // Every read of that offer's text so far, oldest first. Asking for the list of targets is no read.
  virtual std::vector<TextRead> text_reads(ClipboardOffer offer) = 0;
  // Waits until the offer has more than `seen` reads or the deadline has come; answers false at
  // once when this process no longer offers it (nobody can read it any more). Backends that cannot
  // observe reads set `observes_reads` to false and are never asked to wait.
  virtual bool wait_for_text_read(ClipboardOffer offer, std::size_t seen,
                                  std::chrono::steady_clock::time_point deadline) = 0;
  virtual bool observes_reads() const = 0;
  // At exit: when this process still offers the clipboard, hands the contents to a clipboard
  // manager if one runs; without one the clipboard empties when the process ends.
  virtual void hand_over_at_exit() = 0;
};

}  // namespace app_lib::platform
