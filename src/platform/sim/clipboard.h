#pragma once
// An in-memory clipboard with scripted failures, a scripted target that reads the text at chosen
// times after the paste keys, an owner whose targets answer late, and another program that copies
// (at a chosen time on the timeline).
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
  std::vector<TextRead> text_reads(ClipboardOffer offer) override {
    auto it = reads.find(offer);
    return it == reads.end() ? std::vector<TextRead>{} : it->second;
  }
  // Lets the clock run to the next thing that happens on the timeline, or to the deadline.
  bool wait_for_text_read(ClipboardOffer offer, std::size_t seen, std::chrono::steady_clock::time_point deadline) override {
    while (current == offer && text_reads(offer).size() <= seen && timeline_.clock() < deadline) {
      auto next = timeline_.next_due();
      auto until = next && *next < deadline ? *next : deadline;
      timeline_.advance(std::chrono::duration_cast<std::chrono::milliseconds>(until - timeline_.clock()));
    }
    return current == offer;
  }
  bool observes_reads() const override { return observe; }
  // The scripted target: called when the paste keys go out.
  void keys_sent() {
    auto keys = timeline_.now();
    for (const auto& [after, target] : read_after_keys) {
      timeline_.at(keys + after, [this, after, target] {
        // A reader gets whatever the clipboard holds by then; only the offer's own text counts.
        if (!current) return;
        reads[current].push_back({target, timeline_.clock()});
        timeline_.note(name_ + "read " + target + " +" + std::to_string(after.count()) + "ms");
      });
    }
  }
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
  // When, after the keys, the target reads the pasted text, and which target it asks for.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> read_after_keys;
  std::map<std::string, std::chrono::milliseconds> latency;  // by target: when its answer comes
  ClipboardOffer current = 0;
  ClipboardOffer last = 0;
  std::map<ClipboardOffer, std::vector<TextRead>> reads;
  std::uint64_t foreign_copies = 0;

 private:
  Timeline& timeline_;
  std::string name_;
};

}  // namespace app_lib::platform::sim
