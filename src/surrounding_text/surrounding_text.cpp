/*
 * Captures which application is in front, its web domain and the text on both sides of the caret,
 * read through the accessibility bus. get_surrounding_text settles name, id and domain first, then
 * reads the focused element, its value and its selection inside one run_serial job. A step there
 * that gets nothing returns early, which leaves both contexts blank but keeps the name, id and
 * domain. Cutting the text and spotting terminal screens is left to the text_ops functions.
 */
#include "surrounding_text/surrounding_text.h"

#include <thread>

#include "browser_url/browser_url.h"
#include "base/logging.h"
#include "surrounding_text/text_ops.h"

namespace app_lib::surrounding_text {

namespace {

constexpr std::string_view kTarget = "app_lib::surrounding_text::linux";
// Serves twice in read_document_url: as the number of elements the search may visit and as the
// most children asked of one element.
constexpr std::size_t kDocumentSearchBudget = 1024;

// An application busy taking the focus back after the hotkey's grab (LibreOffice for a quarter of a
// second) answers late, and a request after one that timed out first waits for its answer
// (bounded_calls.h): a read of the focused element that got nothing is made again, a few times.
// One that has no such value answers at once every time.
constexpr int kReadTries = 3;

template <typename Read>
auto read_patiently(Read read) {
  // Makes up to kReadTries reads with no pause between them, stopping at the first that yields a
  // value. An empty string still counts as a value, so it is not read again.
  auto value = read();
  for (int tries = 1; !value && tries < kReadTries; ++tries) value = read();
  return value;
}

// The web document of the browser's active window: the one holding the focus, else the first one
// showing in the tree.
Result<std::string> read_document_url(platform::Accessibility& ax, std::int32_t pid) {
  // Both are filled inside the job and read right after run_serial, so the job has to be finished
  // when that call returns. The separate flag lets the caller tell a missing bus from a browser
  // without a document.
  std::optional<std::string> url;
  bool bus = true;
  ax.run_serial([&] {
    bus = ax.available();
    if (!bus) return;
    auto application = ax.application(pid);
    if (!application) return;
    // Going by focus first matters with several windows open: the tree walk below would take the
    // first document it meets, whichever window that belongs to.
    if (auto focused = ax.focused_element(*application)) url = ax.document_url(*focused);
    if (url) return;
    std::vector<platform::AxElement> stack{*application};
    std::size_t seen = 0;
    while (!stack.empty() && seen++ < kDocumentSearchBudget && !url) {
      auto element = std::move(stack.back());
      stack.pop_back();
      if (ax.describe(element).role == "document web") {
        url = ax.document_url(element);
        // Nothing below a web document is searched, even when it gave no address; the walk goes on
        // with the elements still on the stack.
        continue;
      }
      auto kids = ax.children(element, kDocumentSearchBudget);
      // Pushed in reverse so that the first child is popped next, which makes the walk visit
      // elements in tree order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
  });
  if (!bus) return fail("the accessibility bus is not available");
  if (!url) return fail("the browser exposes no web document with an address");
  return *url;
}

}  // namespace

// The values are matched to the fields by position. All five are strings, so reordering the
// struct's fields would still compile and silently mix them up.
SurroundingText empty_surrounding_text(std::string app_name, std::string bundle_id, std::string website_domain) {
  return {"", "", std::move(app_name), std::move(bundle_id), std::move(website_domain)};
}

// A blank field is written as an empty string, so the record has the same five keys for every
// capture.
Json surrounding_text_json(const SurroundingText& text) {
  Json record = Json::object();
  record["contextBefore"] = text.context_before;
  record["contextAfter"] = text.context_after;
  record["appName"] = text.app_name;
  record["bundleId"] = text.bundle_id;
  record["websiteDomain"] = text.website_domain;
  return record;
}

Result<SurroundingText> get_surrounding_text(FocusPlatform& platform) {
  auto& ax = *platform.accessibility;
  std::string app_name, bundle_id;
  // Stays 0 when nothing is in front, which makes the address callback below fail instead of
  // asking about a process that does not exist.
  std::int32_t front_pid = 0;
  if (auto app = platform.frontmost->frontmost()) {
    app_name = app->name;
    bundle_id = app->app_id;
    front_pid = app->pid;
    logging::info(kTarget, "[surrounding_text] frontmost_app={}, bundle_id={}", logging::quoted(app_name),
                  logging::quoted(bundle_id));
  }

  // Worked out before the terminal check and the text capture, because the results without context
  // carry the domain too.
  std::string domain = browser_url::frontmost_website_domain(bundle_id, [&]() -> Result<std::string> {
    if (front_pid <= 0) return fail("the browser window names no process");
    return read_document_url(ax, front_pid);
  });

  bool browser = frontmost_app_is_chromium_browser(platform);
  bool based = frontmost_app_is_chromium_based(platform);
  auto pid = frontmost_app_pid(platform);

  // Decides how patient the focus search is: one try for ordinary programs, more for
  // Chromium-based ones.
  bool woke = false;
  if (pid && (based || browser)) {
    // AT-SPI has no per-application switch to turn on a Chromium accessibility tree: Chromium
    // builds it once an accessibility bus is present, so only the focus retries remain.
    woke = true;
    logging::info(kTarget, "[surrounding_text] AX wake-up: {} unsupported (AX error={}) for pid={} — falling through",
                  browser ? "AXEnhancedUserInterface" : "AXManualAccessibility", "not available over AT-SPI", *pid);
  }

  // Captures by reference, so it builds the record from the name, id and domain as they are when
  // it is called.
  auto empty = [&] { return empty_surrounding_text(app_name, bundle_id, domain); };

  // Decided from the id alone, before the job starts, so a known terminal's screen text is never
  // read here.
  if (is_terminal_bundle_id(bundle_id)) {
    logging::info(kTarget, "[surrounding_text] terminal app — skipping context capture (bundle_id={})",
                  logging::quoted(bundle_id));
    return empty();
  }

  std::optional<SurroundingText> result;
  // Keeps a missing bus apart from a capture that found nothing; the first becomes a failure, the
  // second a successful result with blank contexts.
  bool no_bus = false;
  ax.run_serial([&] {
    if (!ax.available()) {
      no_bus = true;
      return;
    }
    std::optional<platform::AxElement> focused;
    // With woke set this makes up to six tries with five waits of 20 ms, so at most 100 ms is
    // spent sleeping. The sleep happens inside the serial job.
    for (int attempt = 0; attempt <= (woke ? 5 : 0) && !focused; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (auto application = pid ? ax.application(*pid) : std::nullopt) focused = ax.focused_element(*application);
    }
    if (!focused) {
      logging::info(kTarget, "[surrounding_text] no focused element (woke_chromium={}, browser={}, based={})", woke,
                    browser, based);
      return;
    }
    auto info = ax.describe(*focused);
    logging::info(kTarget, "[surrounding_text] focused element role={}",
                  info.role.empty() ? std::string("None") : "Some(" + logging::quoted(info.role) + ")");
    auto value = read_patiently([&] { return ax.text_value(*focused); });
    if (!value) {
      logging::info(kTarget, "[surrounding_text] no AXValue on focused element (AX error={}, role={})",
                    info.has_text ? "no answer" : "no text interface", logging::quoted(info.role));
      return;
    }
    std::string text = remove_nul_chars(*value);
    // Tested after the NUL characters are gone, so a value made of nothing else also ends here.
    if (text.empty()) {
      logging::info(kTarget, "[surrounding_text] AXValue is empty string");
      return;
    }
    // Only the length: the field's text stays out of the log.
    logging::info(kTarget, "[surrounding_text] got text: len={}", char_count(text));
    auto range = read_patiently([&] { return ax.selected_range(*focused); });
    if (!range) {
      logging::info(kTarget, "[surrounding_text] no AXSelectedTextRange (AX error={})", "no caret");
      return;
    }
    // Browsers are exempt, so a caret at the very start of a page's field is accepted there. A
    // selection that starts at 0 but has a length also passes.
    if (based && !browser && range->location == 0 && range->length == 0) {
      logging::info(kTarget,
                    "[surrounding_text] Electron cursor unreliable: reports {{0,0}} on a non-empty field — the real "
                    "caret isn't exposed over AX, so sending NO context (both sides) instead of the whole field as "
                    "bogus text-after-cursor");
      return;
    }
    // The location is the start of the selection, so selected text lands after the caret: with
    // "hello world" and "world" selected, the location 6 gives "hello " before and "world" after.
    auto offset = utf16_offset_to_char_offset(text, range->location);
    if (!offset) {
      logging::info(kTarget,
                    "[surrounding_text] cursor offset {} (UTF-16) is out of range for text of {} chars — skipping "
                    "context",
                    range->location, char_count(text));
      return;
    }
    auto [before, after] = split_at_char_offset(text, *offset);
    // Keeps the characters nearest the caret. For 1200 characters split at 700, the first side
    // keeps characters 200 to 699 and the second 700 to 1199.
    std::string context_before = tail_chars(before, kContextChars);
    std::string context_after = head_chars(after, kContextChars);
    // One suspicious side is enough to drop both, since they come from the same element.
    if (context_side_looks_like_terminal_screen(context_before) || context_side_looks_like_terminal_screen(context_after)) {
      logging::info(kTarget, "[surrounding_text] captured context looks like a terminal/TUI screen buffer — dropping context");
      return;
    }
    logging::info(kTarget, "[surrounding_text] success: cursor_utf16={}, char_offset={}, before_len={}, after_len={}",
                  range->location, *offset, char_count(context_before), char_count(context_after));
    result = SurroundingText{context_before, context_after, app_name, bundle_id, domain};
  });
  if (no_bus) {
    logging::warn(kTarget, "[surrounding_text] failed to create system-wide AX element");
    return fail("Failed to create system-wide accessibility element");
  }
  if (!result) return empty();
  return *result;
}

}  // namespace app_lib::surrounding_text
