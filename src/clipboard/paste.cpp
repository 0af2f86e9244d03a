/*
 * Pastes by lending the clipboard to the target: save the contents, offer the text, send the keys,
 * wait for the text to be read, then put the contents back. The registry keeps pastes and copies
 * in one line under a mutex, so that work waits until it is at the front before it uses the
 * clipboard. A paste goes through `begin`, `wait_for_turn` and `end`; a copy goes through
 * `copy_turn` and `leave`. Each place in the line is a shared atomic flag, which serves both as
 * the identity of the work and as the signal to abandon it.
 */
#include "clipboard/paste.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"

namespace app_lib::clipboard {

void SystemDelay::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The predicate is always false, so a spurious wake-up does not end the wait: it lasts the full
// duration or until a stop is requested. The mutex can be local because nothing else notifies.
bool SystemDelay::sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

namespace {

// A null flag means the work cannot be abandoned.
bool is_set(const AbandonFlag& flag) { return flag && flag->load(); }

long long ms_after(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Waits until the target has finished reading the text offered before the keys went out at
// `keys_at`, collecting the reads made since then into `reads`: until the restore delay has passed
// and no read has come for the quiet time, or until the cap. Answers false when the clipboard no
// longer holds the offer, so nothing can read it any more.
bool wait_for_reading_to_end(ClipboardControl& clipboard, ClipboardOffer offer, std::size_t reads_before,
                             Clock::time_point keys_at, std::chrono::milliseconds restore_delay, PasteDelay& clock,
                             std::vector<TextRead>& reads) {
  const auto earliest = keys_at + restore_delay;
  // Taking the larger value keeps `latest` from falling before `earliest`, which `std::clamp`
  // below requires.
  const auto latest = keys_at + std::max(kTextReadCap, restore_delay);
  // When the offer is lost, the loop runs once more to collect the reads made just before the
  // loss, and then answers false.
  for (bool offered = true;;) {
    auto all = clipboard.text_reads(offer);
    // Skips the reads from before the keys: with 2 before and 3 in all, one is kept. The `min`
    // keeps the start inside the list should it be shorter than `reads_before`.
    reads.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(reads_before, all.size())), all.end());
    if (!offered) return false;
    // Without a read the wait runs to the cap. Otherwise each new read moves the end, within the
    // bounds: with a 250 ms restore delay, a quiet time ending at +200 ms still waits until +250
    // ms.
    auto due = reads.empty() ? latest : std::clamp(reads.back().at + kReadQuietTime, earliest, latest);
    if (clock.now() >= due) return true;
    offered = clipboard.wait_for_text_read(offer, all.size(), due);
  }
}

}  // namespace

std::string not_read_text(std::chrono::milliseconds cap) {
  return fmt::format("Paste not taken: the application did not read the text within {}ms", cap.count());
}

// Times count from the keys, for example "reads editor +12ms, editor +15ms; clipboard restored
// +262ms".
std::string describe(const PasteTrace& trace) {
  if (!trace.keys_at) return "no keys sent";
  std::string text;
  if (!trace.observed_reads) {
    text = "reads not observable";
  } else if (trace.reads.empty()) {
    text = "no reads";
  } else {
    text = "reads";
    for (std::size_t i = 0; i < trace.reads.size(); ++i) {
      text += fmt::format("{} {} +{}ms", i ? "," : "", trace.reads[i].target, ms_after(*trace.keys_at, trace.reads[i].at));
    }
  }
  if (trace.restored_at) return text + fmt::format("; clipboard restored +{}ms", ms_after(*trace.keys_at, *trace.restored_at));
  return text + "; clipboard not restored";
}

// Once the text is written, every path runs on to the restore, so a failure is kept in `pasted`
// instead of returned at once. The trace is optional for the caller; a local one stands in, and it
// is cleared first so that a reused trace carries nothing over.
Result<void> paste_with_clipboard_restore(ClipboardControl& clipboard, PasteShortcut& shortcut, PasteDelay& delay,
                                          std::string_view text, std::chrono::milliseconds restore_delay,
                                          const AbandonFlag& abandoned, PasteTrace* trace) {
  PasteTrace own;
  PasteTrace& seen = trace ? *trace : own;
  seen = {};

  // Must come before the write, which replaces the contents. A failure in either step returns
  // without a restore and before any key is sent.
  auto snapshot = clipboard.snapshot();
  if (!snapshot) return fail(snapshot.error());

  auto offer = clipboard.write_text(text, abandoned);
  if (!offer) return fail(offer.error());

  std::size_t reads_before = 0;
  bool sent = false;
  VoidResult pasted;
  if (is_set(abandoned)) {
    pasted = fail(std::string(kAbandonedText));
  } else {
    // The first callback makes the last checks and notes the time, the second records that the
    // keys went out. The shortcut must run them in that order, because `keys_at` is dereferenced
    // below once `sent` is true.
    pasted = shortcut.paste(
        [&]() -> VoidResult {
          if (is_set(abandoned)) return fail(std::string(kAbandonedText));
          // The keys would paste whatever another program copied meanwhile.
          auto held = clipboard.holds(*offer);
          if (!held) return fail(held.error());
          if (!*held) return fail(std::string(kTakenText));
          // A clipboard manager reads every new text at once; only reads after the keys are the target's.
          reads_before = clipboard.text_reads(*offer).size();
          seen.keys_at = delay.now();
          return {};
        },
        [&] { sent = true; });
  }

  // Once the keys went out the target reads the text, even when a step after them failed: the old
  // contents come back only after that read.
  if (sent) {
    if (clipboard.observes_reads()) {
      seen.observed_reads = true;
      bool offered =
          wait_for_reading_to_end(clipboard, *offer, reads_before, *seen.keys_at, restore_delay, delay, seen.reads);
      // Delivery depends on the reads alone: a paste whose later step failed can still have
      // delivered its text.
      seen.delivered = !seen.reads.empty();
      // An error from the shortcut itself is kept; only a paste that seemed to succeed is turned
      // into a failure here.
      if (seen.reads.empty() && pasted) {
        // Nothing took the text: the target had no field to paste into, or its paste keys differ.
        // The caller copies it instead.
        if (is_set(abandoned)) {
          pasted = fail(std::string(kAbandonedText));
        } else if (!offered) {
          pasted = fail(std::string(kTakenText));
        } else {
          // The same maximum as in the wait, so the message names the time really waited.
          auto cap = std::max(kTextReadCap, restore_delay);
          logging::info("app_lib::clipboard", "No read of the pasted text within {}ms; the paste did not land",
                        cap.count());
          pasted = fail(not_read_text(cap));
        }
      }
    } else {
      // Where reads cannot be observed, sent keys count as delivery and the fixed delay is the
      // whole wait.
      seen.delivered = true;
      delay.sleep(restore_delay);
    }
  }

  // The offer goes along so that newer contents are not overwritten; the answer is then false,
  // which still counts as success below.
  auto restored = clipboard.restore(*snapshot, *offer, abandoned);
  if (restored && *restored) seen.restored_at = delay.now();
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

// `find`, `behind` and `landed` take no lock themselves; their callers hold `mutex_`.
PasteRegistry::Line::iterator PasteRegistry::find(const AbandonFlag& place) {
  return std::find_if(line_.begin(), line_.end(), [&](const Work& w) { return w.place == place; });
}

// Steps past the work at `at` and the copies directly after it, so copies keep their order and
// come before the next paste. In the line paste A, copy 1, copy 2, paste B, the place behind A is
// that of B.
PasteRegistry::Line::iterator PasteRegistry::behind(Line::iterator at) {
  if (at == line_.end()) return at;
  for (++at; at != line_.end() && at->copy; ++at) {
  }
  return at;
}

// Searched from the newest, so a reused id gives its latest outcome. No value means the paste has
// not ended or is no longer remembered.
std::optional<bool> PasteRegistry::landed(const std::string& id) const {
  auto it = std::find_if(ended_.rbegin(), ended_.rend(), [&](const auto& e) { return e.first == id; });
  if (it == ended_.rend()) return std::nullopt;
  return it->second;
}

// Null tells the caller not to paste: a copy has already replaced this id. The withdrawal is used
// up here, so it stops one paste only.
AbandonFlag PasteRegistry::begin(const std::optional<std::string>& id) {
  std::lock_guard lock(mutex_);
  if (id) {
    if (auto it = std::find(withdrawn_.begin(), withdrawn_.end(), *id); it != withdrawn_.end()) {
      withdrawn_.erase(it);
      return nullptr;
    }
  }
  auto place = std::make_shared<std::atomic<bool>>(false);
  line_.push_back({place, false, id});
  changed_.notify_all();
  return place;
}

// There is no time limit, so `paste` must be a place from `begin` that has not been ended yet.
void PasteRegistry::wait_for_turn(const AbandonFlag& paste) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !line_.empty() && line_.front().place == paste; });
}

// Must be called for failed pastes too, or the line stays blocked. An absent `delivered` also
// clears the last delivered text.
void PasteRegistry::end(const AbandonFlag& paste, std::optional<std::string> delivered) {
  std::lock_guard lock(mutex_);
  if (auto it = find(paste); it != line_.end()) {
    if (it->id) {
      ended_.emplace_back(*it->id, delivered.has_value());
      if (ended_.size() > kRemembered) ended_.pop_front();
    }
    line_.erase(it);
  }
  last_delivered_ = std::move(delivered);
  changed_.notify_all();
}

// Gives a copy its place and waits for it to reach the front. A returned place must be given up
// with `leave`, even when `followed_landed` says there is nothing left to copy.
PasteRegistry::CopyTurn PasteRegistry::copy_turn(const std::optional<std::string>& follows,
                                                 std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  CopyTurn turn;
  if (follows) {
    auto outcome = landed(*follows);
    if (outcome && *outcome) {
      // The text has already arrived, so the copy does not queue: the turn counts as taken with a
      // null place, which `leave` accepts.
      turn.taken = turn.followed_landed = true;
      return turn;
    }
  }
  auto paste = std::find_if(line_.begin(), line_.end(),
                            [&](const Work& w) { return follows && !w.copy && w.id == follows; });
  if (follows && paste == line_.end() && !landed(*follows).has_value()) {
    // Its paste has not come yet, and would paste the text the copy is about to write.
    withdrawn_.push_back(*follows);
    if (withdrawn_.size() > kRemembered) withdrawn_.pop_front();
  }
  turn.behind_its_paste = paste != line_.end();
  // In a line of pastes A, B and C, a copy following B goes in before C with 2 ahead. One that
  // follows nothing goes in behind A with 1 ahead. In an empty line it is at the front and the
  // wait below ends at once.
  auto at = turn.behind_its_paste ? behind(paste) : behind(line_.begin());
  turn.ahead = static_cast<std::size_t>(std::distance(line_.begin(), at));
  turn.place = std::make_shared<std::atomic<bool>>(false);
  line_.insert(at, {turn.place, true, std::nullopt});
  changed_.notify_all();
  if (turn.ahead) {
    logging::info("app_lib::clipboard", "Copy waits for {} to give the clipboard back",
                  turn.behind_its_paste ? fmt::format("paste {}", *follows) : std::string("the running paste"));
  }
  // The wait releases the mutex, so the work ahead can end. The copy's own entry keeps the line
  // from being empty, which makes `front` valid.
  turn.taken = changed_.wait_for(lock, wait, [&] { return line_.front().place == turn.place; });
  // The copy removes itself when its time runs out; its entry would otherwise hold up everything
  // behind it.
  if (!turn.taken) {
    line_.erase(find(turn.place));
    turn.place = nullptr;
    changed_.notify_all();
    return turn;
  }
  // Looked up again because the followed paste may have ended during the wait.
  if (follows) turn.followed_landed = landed(*follows).value_or(false);
  return turn;
}

void PasteRegistry::leave(const AbandonFlag& place) {
  if (!place) return;
  std::lock_guard lock(mutex_);
  if (auto it = find(place); it != line_.end()) line_.erase(it);
  changed_.notify_all();
}

std::size_t PasteRegistry::waiting() {
  std::lock_guard lock(mutex_);
  // The work at the front has its turn and is not counted as waiting.
  return line_.empty() ? 0 : line_.size() - 1;
}

std::optional<std::string> PasteRegistry::last_delivered() {
  std::lock_guard lock(mutex_);
  return last_delivered_;
}

// Flags the pastes still waiting in line as well as the one in front; copies are left alone.
// Entries stay until their own `end`, and no waiter needs waking because the waits depend on the
// line, not on the flags.
void PasteRegistry::abandon_running() {
  std::lock_guard lock(mutex_);
  for (auto& work : line_)
    if (!work.copy) work.place->store(true);
}

}  // namespace app_lib::clipboard
