#pragma once
// The paste sequence's clipboard and keystroke on the desktop: every clipboard, input-source and
// activation step goes to the main thread; the waits and the keys stay on the paste's own thread.
#include "clipboard/clipboard.h"
#include "clipboard/frontmost_tracker.h"

#include <optional>

namespace app_lib::clipboard {

class SystemClipboard : public ClipboardControl {
 public:
  SystemClipboard(shell::AppHandle& app, std::shared_ptr<platform::Clipboard> clipboard)
      : app_(app), clipboard_(std::move(clipboard)) {}
  Result<ClipboardSnapshot> snapshot() override;
  Result<ClipboardOffer> write_text(std::string_view text, const AbandonFlag& abandoned) override;
  Result<bool> holds(ClipboardOffer offer) override;
  Result<bool> restore(const ClipboardSnapshot& snapshot, ClipboardOffer offer, const AbandonFlag& abandoned) override;
  std::vector<TextRead> text_reads(ClipboardOffer offer) override { return clipboard_->text_reads(offer); }
  bool wait_for_text_read(ClipboardOffer offer, std::size_t seen, Clock::time_point deadline) override {
    return clipboard_->wait_for_text_read(offer, seen, deadline);
  }
  bool observes_reads() override { return clipboard_->observes_reads(); }

 private:
  shell::AppHandle& app_;
  std::shared_ptr<platform::Clipboard> clipboard_;
  // Who owned the clipboard when the snapshot was asked for.
  std::optional<platform::ClipboardMark> mark_;
};

class SystemPasteShortcut : public PasteShortcut {
 public:
  // `session`: the paste's input-source work, shared with its other steps. `chord`: the keys chosen
  // for the application in front when the paste began; without one (this application was in front)
  // they are chosen once the user's application is back in front.
  SystemPasteShortcut(shell::AppHandle& app, PastePlatform& platform,
                      std::shared_ptr<platform::InputSourceSession> session, std::shared_ptr<FrontmostCell> cell,
                      std::optional<platform::PasteChord> chord)
      : app_(app), platform_(platform), session_(std::move(session)), cell_(std::move(cell)), chord_(chord) {}
  VoidResult paste(const std::function<VoidResult()>& before_keys, const std::function<void()>& keys_sent) override;
  // The keys sent, once they went out.
  std::optional<platform::PasteChord> sent_chord() const { return sent_; }

 private:
  shell::AppHandle& app_;
  PastePlatform& platform_;
  std::shared_ptr<platform::InputSourceSession> session_;
  std::shared_ptr<FrontmostCell> cell_;
  std::optional<platform::PasteChord> chord_;
  std::optional<platform::PasteChord> sent_;
};

}  // namespace app_lib::clipboard
