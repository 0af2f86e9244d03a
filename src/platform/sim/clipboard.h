#pragma once
// An in-memory clipboard with scripted failures, a scripted target that reads the text, an owner
// whose targets answer late, and another program that copies (at a chosen time on the timeline).
#include <algorithm>
#include <map>
#include <optional>

#include "platform/clipboard.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

class Clipboard : public platform::Clipboard {
 public:
  // `name` starts each note of this clipboard ("primary " for the primary selection).
  explicit Clipboard(Timeline& timeline, std::string name = "") : timeline_(timeline), name_(std::move(name)) {}

  void request_snapshot(std::chrono::milliseconds deadline, SnapshotDone done) override {
    timeline_.note(name_ + "snapshot");
    if (snapshot_error) return done(fail(*snapshot_error));
    // Every target is asked for at once: the snapshot takes its slowest answer, or the deadline.
    ClipboardSnapshot asked = contents, answered;
    std::chrono::milliseconds slowest{0};
    for (const auto& entry : asked) {
      auto it = latency.find(entry.type);
      auto late = it == latency.end() ? std::chrono::milliseconds{0} : it->second;
      if (late <= deadline) answered.push_back(entry);
      slowest = std::max(slowest, std::min(late, deadline));
    }
    timeline_.advance(slowest);
    if (answered.size() != asked.size()) {
      timeline_.note(name_ + "snapshot left out " + std::to_string(asked.size() - answered.size()));
    }
    done(std::move(answered));
  }
  // Every copy by another program comes from another owner.
  ClipboardMark mark() override { return {current ? 1u : 2u + foreign_copies, foreign_copies}; }
  Result<ClipboardOffer> write_text(std::string_view text) override {
    timeline_.note(name_ + "write " + std::string(text));
    if (write_error) return fail(*write_error);
    contents = {{"UTF8_STRING", {text.begin(), text.end()}, "UTF8_STRING", 8}};
    return current = ++last;
  }
  VoidResult restore(const ClipboardSnapshot& snapshot) override {
    timeline_.note(name_ + "restore " + std::to_string(snapshot.size()));
    if (restore_error) return fail(*restore_error);
    contents = snapshot;
    current = 0;
    return {};
  }
  bool holds(ClipboardOffer offer) override { return offer == current; }
  std::uint64_t text_reads(ClipboardOffer) override { return reads; }
  std::vector<std::chrono::steady_clock::time_point> text_read_times(ClipboardOffer) override { return {}; }
  bool wait_for_text_read(ClipboardOffer, std::uint64_t reads_before, std::chrono::milliseconds timeout) override {
    if (!observe) return false;
    if (read_after && *read_after <= timeout) {
      timeline_.advance(*read_after);
      timeline_.note(name_ + "read after " + std::to_string(read_after->count()) + "ms");
      reads = reads_before + 1;
      return true;
    }
    timeline_.advance(timeout);
    timeline_.note(name_ + "no read within " + std::to_string(timeout.count()) + "ms");
    return false;
  }
  bool observes_reads() const override { return observe; }
  void hand_over_at_exit() override {
    if (current) timeline_.note(name_ + "hand over");
  }

  // Another program takes the clipboard.
  void taken_by_other(ClipboardSnapshot other) {
    timeline_.note(name_ + "taken by other");
    contents = std::move(other);
    current = 0;
    ++foreign_copies;
  }

  ClipboardSnapshot contents;
  std::optional<std::string> snapshot_error, write_error, restore_error;
  bool observe = true;
  std::optional<std::chrono::milliseconds> read_after;  // when the target reads the pasted text
  std::map<std::string, std::chrono::milliseconds> latency;  // by target: when its answer comes
  ClipboardOffer current = 0;
  ClipboardOffer last = 0;
  std::uint64_t reads = 0;
  std::uint64_t foreign_copies = 0;

 private:
  Timeline& timeline_;
  std::string name_;
};

}  // namespace app_lib::platform::sim
