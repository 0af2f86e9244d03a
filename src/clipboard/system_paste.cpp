#include "clipboard/system_paste.h"

#include <fmt/format.h>

#include "clipboard/main_thread_work.h"
#include "base/logging.h"
#include "platform/backends.h"
#include "surrounding_text/text_ops.h"

namespace app_lib::clipboard {

using namespace std::chrono_literals;

Result<ClipboardSnapshot> SystemClipboard::snapshot() {
  struct Saved {
    platform::ClipboardMark mark;
    ClipboardSnapshot entries;
  };
  auto clipboard = clipboard_;
  // The owner answers while the main loop goes on; only this thread waits, at most the deadline.
  auto saved = run_on_main_thread_with_reply<Saved>(
      app_, kClipboardCopyTimeout, [clipboard](std::function<void(Result<Saved>)> reply) {
        auto owner = clipboard->mark().owner;
        clipboard->request_snapshot(kSnapshotDeadline, [reply, owner, clipboard](Result<ClipboardSnapshot> entries) {
          if (!entries) return reply(fail(entries.error()));
          // The owner as it was when asked; the copies counted once its answers are in, so that the
          // notice of a copy made just before the snapshot does not count as one made during it.
          reply(Saved{{owner, clipboard->mark().foreign_copies}, std::move(*entries)});
        });
      });
  if (!saved) return fail(saved.error());
  mark_ = saved->mark;
  return std::move(saved->entries);
}

Result<ClipboardOffer> SystemClipboard::write_text(std::string_view text, const AbandonFlag& abandoned) {
  auto clipboard = clipboard_;
  auto mark = mark_;
  return run_on_main_thread_with_timeout<ClipboardOffer>(
      app_, kMainThreadStepTimeout, [clipboard, text = std::string(text), abandoned, mark]() -> Result<ClipboardOffer> {
        if (abandoned && abandoned->load()) return fail(std::string(kAbandonedText));
        // A copy made while the snapshot was read is newer than what the snapshot holds.
        if (mark && clipboard->mark() != *mark) return fail(std::string(kTakenText));
        auto offer = clipboard->write_text(text);
        if (!offer) return fail("Failed to write transcription text to the clipboard");
        return offer;
      });
}

Result<bool> SystemClipboard::holds(ClipboardOffer offer) {
  auto clipboard = clipboard_;
  return run_on_main_thread_with_timeout<bool>(app_, kMainThreadStepTimeout,
                                               [clipboard, offer]() -> Result<bool> { return clipboard->holds(offer); });
}

Result<bool> SystemClipboard::restore(const ClipboardSnapshot& snapshot, ClipboardOffer offer,
                                      const AbandonFlag& abandoned) {
  auto clipboard = clipboard_;
  return run_on_main_thread_with_timeout<bool>(
      app_, kClipboardCopyTimeout, [clipboard, snapshot, offer, abandoned]() -> Result<bool> {
        // A newer copy, or another program, owns the clipboard now: keep what it holds.
        if ((abandoned && abandoned->load()) || !clipboard->holds(offer)) return false;
        auto restored = clipboard->restore(snapshot);
        if (!restored) return fail(restored.error());
        return true;
      });
}

namespace {

// Each try of an owed put-back runs on the main thread with a budget of its own. A try costs
// nothing while the framework stays silent: it is not waited on again until it is heard from.
void retry_owed_put_back(shell::AppHandle& app, std::shared_ptr<PasteDelay> delay,
                         std::shared_ptr<platform::InputSources> sources, const std::shared_ptr<OwedPutBack>& owed) {
  owed->retry(std::move(delay), [&app, sources, weak = std::weak_ptr<OwedPutBack>(owed)](std::stop_token stop) {
    auto still = shell::call_on_main<bool>(
        app,
        [sources, weak] {
          auto owed = weak.lock();
          return owed && owed->settle(*sources->begin(kInputMethodBudget));
        },
        kMainThreadStepTimeout, stop);
    if (!still) return still.error() != shell::MainThreadError::PostFailed;
    return *still;
  });
}

}  // namespace

VoidResult SystemPasteShortcut::paste(const std::function<VoidResult()>& before_keys,
                                      const std::function<void()>& keys_sent) {
  auto& p = platform_;
  auto frontmost = p.frontmost;
  auto cell = cell_;
  auto activated = run_on_main_thread_with_timeout<void>(app_, kMainThreadStepTimeout, [frontmost, cell]() -> VoidResult {
    reactivate_last_external_application(*frontmost, *cell);
    return {};
  });
  if (!activated) return activated;
  p.delay->sleep(250ms);

  if (!p.keys->can_send_keys()) return fail("Accessibility permission is required to paste at the current cursor location");

  auto session = session_;
  auto sources = p.input_sources;
  const LayoutTable* layouts = p.layouts;
  // What the main thread switches away from, written there before the switch is asked for and read
  // there by the put-back: main-thread work runs in order, so a switch that answers after this
  // thread stopped waiting, or that failed half-way, is still put back.
  auto attempted = std::make_shared<AttemptedSwitch>();
  auto transition = run_on_main_thread_with_timeout<InputSourceTransition>(
      app_, kMainThreadStepTimeout,
      [session, layouts, attempted] { return prepare_input_source_for_paste(*session, *layouts, attempted.get()); });
  auto put_back = [&]() -> VoidResult {
    return run_on_main_thread_with_timeout<void>(
        app_, kMainThreadStepTimeout,
        [&app = app_, session, sources, attempted, owed = p.owed_put_back, delay = p.delay] {
          auto back = restore_input_source_after_paste(*session, attempted->transition);
          // The user's source is owed until the framework answers again.
          const auto& previous = attempted->transition.previous_id;
          if (!back && previous && owed->owe(*session, {*previous, attempted->selected_id})) {
            retry_owed_put_back(app, delay, sources, owed);
          }
          return back;
        });
  };
  auto put_back_after_failure = [&] {
    if (auto back = put_back(); !back) {
      logging::warn("app_lib::clipboard", "Failed to switch the keyboard input source back: {}", back.error());
    }
  };
  if (!transition) {
    put_back_after_failure();
    return fail(transition.error());
  }
  if (transition->switched) p.delay->sleep(30ms);
  p.delay->sleep(50ms);

  auto chord = chord_;
  VoidResult sent;
  if (!chord) {
    auto app = frontmost->frontmost();
    chord = app ? paste_chord_for(*app) : platform::PasteChord::ControlV;
    // The text waits on the clipboard, and Shift+Insert would paste the primary selection instead.
    if (platform::pastes_primary_selection(*chord))
      sent = fail("The application in front pastes the primary selection, which does not hold the text");
  }
  if (sent && before_keys) sent = before_keys();
  if (sent) sent = p.keys->send_paste(*chord);
  if (!sent) {
    // The user's layout comes back also when the keys could not be typed.
    if (transition->switched) put_back_after_failure();
    return sent;
  }
  sent_ = chord;
  if (keys_sent) keys_sent();
  if (!transition->switched) return {};
  p.delay->sleep(100ms);
  return put_back();
}

PastePlatform& system_paste_platform() {
  static PastePlatform platform = [] {
    auto b = platform::backends();
    return PastePlatform{b.clipboard,           b.paste_keys, b.input_sources, b.frontmost, &linux_layout_table(),
                         std::make_shared<SystemDelay>(), b.primary_selection};
  }();
  return platform;
}

VoidResult copy_to_clipboard_with(shell::AppHandle& app, platform::Clipboard& clipboard, std::string_view text) {
  return run_on_main_thread_with_timeout<void>(app, kMainThreadStepTimeout,
                                               [&clipboard, text = std::string(text)]() -> VoidResult {
                                                 PasteRegistry::instance().abandon_running();
                                                 if (!clipboard.write_text(text)) return fail("Failed to write text to clipboard");
                                                 return {};
                                               });
}

VoidResult copy_to_clipboard_impl(shell::AppHandle& app, std::string_view text) {
  return copy_to_clipboard_with(app, *system_paste_platform().clipboard, text);
}

Result<CopyOutcome> copy_after_pastes_with(shell::AppHandle& app, PastePlatform& platform, std::string_view text,
                                           bool after_paste, const std::optional<std::string>& paste_id) {
  auto& registry = PasteRegistry::instance();
  auto follows = after_paste ? paste_id : std::nullopt;
  auto asked_at = Clock::now();
  auto turn = registry.copy_turn(follows, kCopyWaitsForPaste);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked_at).count();
  if (!turn.taken) {
    // The work ahead is stuck past its own time-outs; the copy takes the clipboard from it.
    logging::warn("app_lib::clipboard", "The paste before the copy did not end within {}ms; the copy abandons it",
                  kCopyWaitsForPaste.count());
    auto copied = copy_to_clipboard_with(app, *platform.clipboard, text);
    if (!copied) return fail(copied.error());
    return CopyOutcome::Copied;
  }
  if (turn.ahead) {
    logging::info("app_lib::clipboard", "Copy went ahead {}ms later, once {} had ended", waited,
                  turn.behind_its_paste ? fmt::format("paste {}", *follows) : std::string("the paste before it"));
  }
  bool landed = follows ? turn.followed_landed : after_paste && registry.last_delivered() == text;
  if (landed) {
    registry.leave(turn.place);
    logging::info("app_lib::clipboard",
                  "Copy not made: the paste it stands in for delivered the text after all, and the clipboard keeps "
                  "what the user had");
    return CopyOutcome::AlreadyPasted;
  }
  auto clipboard = platform.clipboard;
  auto copied = run_on_main_thread_with_timeout<void>(app, kMainThreadStepTimeout,
                                                      [clipboard, text = std::string(text)]() -> VoidResult {
                                                        if (!clipboard->write_text(text)) return fail("Failed to write text to clipboard");
                                                        return {};
                                                      });
  registry.leave(turn.place);
  if (!copied) return fail(copied.error());
  return CopyOutcome::Copied;
}

platform::PasteChord paste_chord_for(const platform::FrontmostApp& app) {
  using surrounding_text::is_primary_selection_terminal;
  using surrounding_text::is_rxvt_terminal;
  using surrounding_text::is_terminal_bundle_id;
  if (is_rxvt_terminal(app.wm_class) || is_rxvt_terminal(app.app_id))
    return platform::PasteChord::FocusChangeShiftInsert;
  if (is_primary_selection_terminal(app.wm_class) || is_primary_selection_terminal(app.app_id))
    return platform::PasteChord::ShiftInsert;
  if (is_terminal_bundle_id(app.wm_class) || is_terminal_bundle_id(app.app_id)) return platform::PasteChord::ControlShiftV;
  return platform::PasteChord::ControlV;
}

namespace {

std::string describe_app(const std::optional<platform::FrontmostApp>& app) {
  if (!app) return "no application";
  return fmt::format("\"{}\" (class {}, pid {})", app->name, app->wm_class.empty() ? "none" : app->wm_class, app->pid);
}

// One line per paste: where it went, why, which keys, when the target read the text and when the
// user's clipboard came back, and why it failed.
void log_paste(const std::optional<platform::FrontmostApp>& target, bool chromium_only, const SystemPasteShortcut& shortcut,
               bool primary, const PasteTrace& trace, const VoidResult& result, Clock::time_point began) {
  std::string keys = shortcut.sent_chord() ? platform::paste_chord_name(*shortcut.sent_chord()) : "none";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  logging::info("app_lib::clipboard", "Paste into {}: branch {}, keys {} on the {}, {}; {}ms in all{}", describe_app(target),
                chromium_only ? "chromium-only" : "paste", keys, primary ? "primary selection" : "clipboard",
                describe(trace), took, result ? "" : "; failed: " + result.error());
}

}  // namespace

void log_copy_branch(PastePlatform& platform, std::string_view reason) {
  auto app = platform.frontmost ? platform.frontmost->frontmost() : std::nullopt;
  logging::info("app_lib::clipboard", "Copy for {}: branch copy, no keys sent, because {}", describe_app(app), reason);
}

VoidResult paste_at_cursor_with(shell::AppHandle& app, PastePlatform& platform, std::string_view text,
                                const PasteRequest& request, PasteTrace* trace) {
  if (text.empty()) return {};
  auto began = Clock::now();
  auto& registry = PasteRegistry::instance();
  // In line before waiting for an earlier paste, so a copy made on the main thread meanwhile (the
  // note's) abandons this one too, and a copy after this one waits for it.
  auto abandoned = registry.begin(request.id);
  if (!abandoned) {
    logging::info("app_lib::clipboard", "Paste {} not made: a copy stood in for it before it could start", *request.id);
    return fail(std::string(kWithdrawnText));
  }
  registry.wait_for_turn(abandoned);
  // All of this paste's input-source work shares one budget.
  auto session = platform.input_sources->begin(kInputMethodBudget);
  auto delay = run_on_main_thread_with_timeout<std::chrono::milliseconds>(
      app, kMainThreadStepTimeout, [session, owed = platform.owed_put_back]() -> Result<std::chrono::milliseconds> {
        // The user's source first, so this paste reads it rather than the one an earlier paste left.
        owed->settle(*session);
        return current_clipboard_restore_delay_for_paste(*session);
      });
  if (!delay) {
    registry.end(abandoned);
    return fail(delay.error());
  }

  // The keys, and the selection they paste, follow the application in front; when this application
  // is in front the user's one comes back for the keys and the clipboard serves it.
  auto target = platform.frontmost->frontmost();
  std::optional<platform::PasteChord> chord;
  if (target && target->pid > 0 && target->pid != platform.frontmost->own_pid()) chord = paste_chord_for(*target);
  bool primary = chord && platform::pastes_primary_selection(*chord) && platform.primary;
  auto selection = primary ? platform.primary : platform.clipboard;

  SystemClipboard clipboard(app, selection);
  SystemPasteShortcut shortcut(app, platform, session, last_external_frontmost(), chord);
  PasteTrace own;
  PasteTrace& seen = trace ? *trace : own;
  auto result = paste_with_clipboard_restore(clipboard, shortcut, *platform.delay, text, *delay, abandoned, &seen);
  registry.end(abandoned, seen.delivered ? std::optional<std::string>(text) : std::nullopt);
  log_paste(target, request.chromium_only, shortcut, primary, seen, result, began);
  return result;
}

Result<PasteDiagnostics> paste_diagnostics_with(shell::AppHandle& app, PastePlatform& platform) {
  auto session = platform.input_sources->begin(kInputMethodBudget);
  const LayoutTable* layouts = platform.layouts;
  return run_on_main_thread_with_timeout<PasteDiagnostics>(
      app, kMainThreadStepTimeout, [session, layouts, owed = platform.owed_put_back]() -> Result<PasteDiagnostics> {
        owed->settle(*session);
        return current_paste_diagnostics(*session, *layouts);
      });
}

}  // namespace app_lib::clipboard
