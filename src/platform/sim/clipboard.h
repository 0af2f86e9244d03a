#pragma once
// An in-memory clipboard with scripted failures and a scripted target that reads the text.
#include <optional>

#include "platform/clipboard.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

class Clipboard : public platform::Clipboard {
 public:
  explicit Clipboard(Timeline& timeline) : timeline_(timeline) {}

  Result<ClipboardSnapshot> snapshot() override {
    timeline_.note("snapshot");
    if (snapshot_error) return fail(*snapshot_error);
    return contents;
  }
  Result<ClipboardOffer> write_text(std::string_view text) override {
    timeline_.note("write " + std::string(text));
    if (write_error) return fail(*write_error);
    contents = {{"UTF8_STRING", {text.begin(), text.end()}, "UTF8_STRING", 8}};
    return current = ++last;
  }
  VoidResult restore(const ClipboardSnapshot& snapshot) override {
    timeline_.note("restore " + std::to_string(snapshot.size()));
    if (restore_error) return fail(*restore_error);
    contents = snapshot;
    current = 0;
    return {};
  }
  bool holds(ClipboardOffer offer) override { return offer == current; }
  std::uint64_t text_reads(ClipboardOffer) override { return reads; }
  bool wait_for_text_read(ClipboardOffer, std::uint64_t reads_before, std::chrono::milliseconds timeout) override {
    if (!observe) return false;
    if (read_after && *read_after <= timeout) {
      timeline_.advance(*read_after);
      timeline_.note("read after " + std::to_string(read_after->count()) + "ms");
      reads = reads_before + 1;
      return true;
    }
    timeline_.advance(timeout);
    timeline_.note("no read within " + std::to_string(timeout.count()) + "ms");
    return false;
  }
  bool observes_reads() const override { return observe; }

  // Another program takes the clipboard.
  void taken_by_other(ClipboardSnapshot other) {
    contents = std::move(other);
    current = 0;
  }

  ClipboardSnapshot contents;
  std::optional<std::string> snapshot_error, write_error, restore_error;
  bool observe = true;
  std::optional<std::chrono::milliseconds> read_after;  // when the target reads the pasted text
  ClipboardOffer current = 0;
  ClipboardOffer last = 0;
  std::uint64_t reads = 0;

 private:
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
