// The command table through its handler: name matching, argument decoding and its refusal texts,
// managed-state inputs, and the asynchronous rows answering from a task.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <future>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "audio/audio_state.h"
#include "hotkey/hotkey_state.h"
#include "lib/command_table.h"
#include "test_app.h"

namespace app_lib {
namespace {

using shell::CommandRequest;

struct Answer {
  bool handled = false;
  int answers = 0;
  std::optional<Result<Json>> outcome;
};

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(std::make_shared<audio::AudioState>());
    app.manage(std::make_shared<hotkey::HotkeyState>());
  }

  // Sends one request and waits for its answer (asynchronous rows answer from another thread).
  Answer invoke(const std::string& name, Json args, bool raw_body = false, const std::string& window = "main") {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    CommandRequest request{name, std::move(args), raw_body, window, [promise, count](Result<Json> r) {
                             if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
                           }};
    Answer answer;
    answer.handled = handle_command(app, request);
    if (answer.handled) {
      // A safety net against a lost answer, not a measure of speed.
      if (future.wait_for(std::chrono::seconds(30)) == std::future_status::ready) answer.outcome = future.get();
    }
    answer.answers = count->load();
    return answer;
  }

  test::TestApp app;
};

std::string refusal_of(const Answer& a) {
  if (!a.outcome) return "<no answer>";
  if (a.outcome->has_value()) return "<success " + a.outcome->value().dump() + ">";
  return a.outcome->error();
}

bool decoded(const Answer& a) {
  return a.handled && a.outcome && (a.outcome->has_value() || !a.outcome->error().starts_with("invalid args"));
}

TEST_F(CommandTableTest, OpenPermissionSettingsAnswersOnceFromAnotherThreadAndNeverReportsAFailureAsSuccess) {
  // No settings tool can be found: the answer is the opener's error, sent once, by the watch's
  // own thread (the handler has returned long before), and a refusal is still answered inline.
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", app.root_.c_str(), 1);
  auto promise = std::make_shared<std::promise<std::pair<Result<Json>, std::thread::id>>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  CommandRequest request{"open_permission_settings", {{"permission", "microphone"}}, false, "main",
                         [promise, count](Result<Json> r) {
                           if (count->fetch_add(1) == 0) promise->set_value({std::move(r), std::this_thread::get_id()});
                         }};
  ASSERT_TRUE(handle_command(app, request));
  auto future = promise->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  setenv("PATH", saved.c_str(), 1);
  auto [answer, thread] = future.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(answer, Result<Json>(fail("Failed to open System Settings: No such file or directory")));
  EXPECT_EQ(count->load(), 1);

  auto refused = invoke("open_permission_settings", {{"permission", "Accessibility"}});
  EXPECT_EQ(refused.answers, 1);
  EXPECT_TRUE(refusal_of(refused).starts_with("invalid args `permission` for command `open_permission_settings`: "));
}

TEST_F(CommandTableTest, TableHasTheFortySevenCommandsTenOfThemAsynchronous) {
  const auto& rows = command_list();
  ASSERT_EQ(rows.size(), 47u);
  EXPECT_EQ(rows.front().name, "open_external_url");
  EXPECT_EQ(rows.back().name, "start_recording");
  std::set<std::string_view> async, names;
  for (const auto& row : rows) {
    names.insert(row.name);
    if (row.async) async.insert(row.name);
  }
  EXPECT_EQ(names.size(), 47u);
  EXPECT_EQ(async, (std::set<std::string_view>{"copy_to_clipboard", "is_frontmost_app_chromium_browser",
                                               "is_frontmost_app_chromium_based", "is_focused_on_input_field",
                                               "get_surrounding_text", "get_paste_diagnostics", "paste_at_cursor",
                                               "cancel_recording", "stop_recording", "start_recording"}));
}

TEST_F(CommandTableTest, NamesMatchWholeAndCaseSensitively) {
  for (const char* name : {"Start_Recording", "start_recording ", " start_recording", "start_record", "",
                           "plugin:event|listen", "start_recordings"}) {
    SCOPED_TRACE(name);
    Answer a = invoke(name, Json::object());
    EXPECT_FALSE(a.handled);
    EXPECT_EQ(a.answers, 0);
  }
}

struct RefusalCase {
  const char* command;
  Json args;
  bool raw_body;
  std::string expected;  // exact text, or the start of it when `prefix`
  bool prefix = false;
  std::vector<std::string> mentions = {};
};

TEST_F(CommandTableTest, RefusesBadArgumentsWithTheReadersMessage) {
  const std::string inv = "invalid args ";
  const RefusalCase cases[] = {
      {"open_external_url", Json::object(), false,
       "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"},
      {"open_external_url", Json::array({"https://example.com"}), false,
       "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"},
      {"open_external_url", {{"url", "https://example.com"}}, true,
       "invalid args `url` for command `open_external_url`: command open_external_url expected a value for key url "
       "but the IPC call used a bytes payload"},
      {"read_dictation_audio", {{"entry_id", "abc"}}, false,
       "invalid args `entryId` for command `read_dictation_audio`: command read_dictation_audio missing required key "
       "entryId"},
      {"open_external_url", {{"url", nullptr}}, false, "invalid args `url` for command `open_external_url`: ", true,
       {"null", "string"}},
      {"open_external_url", {{"url", 42}}, false, "invalid args `url` for command `open_external_url`: ", true,
       {"integer `42`", "string"}},
      {"set_tray_status", {{"status", "Idle"}}, false, "invalid args `status` for command `set_tray_status`: ", true,
       {"\"Idle\"", "`idle`", "`recording`", "`transcribing`"}},
      {"set_tray_status", {{"status", 1}}, false, "invalid args `status` for command `set_tray_status`: ", true,
       {"integer `1`", "`idle`"}},
      {"set_tray_menu_texts", {{"quit", "Quit"}}, false,
       "invalid args `openWindow` for command `set_tray_menu_texts`: command set_tray_menu_texts missing required key "
       "openWindow"},
      {"set_tray_menu_texts", {{"openWindow", "Open"}, {"quit", 3}}, false,
       "invalid args `quit` for command `set_tray_menu_texts`: invalid type: integer `3`, expected a menu text of 1 to "
       "64 characters, not blank, without control characters"},
      {"set_tray_menu_texts", {{"openWindow", ""}, {"quit", "Quit"}}, false,
       "invalid args `openWindow` for command `set_tray_menu_texts`: invalid value: string \"\", expected a menu text "
       "of 1 to 64 characters, not blank, without control characters"},
      {"set_tray_menu_texts", {{"openWindow", "   "}, {"quit", "Quit"}}, false,
       "invalid args `openWindow` for command `set_tray_menu_texts`: invalid value: ", true},
      {"set_tray_menu_texts", {{"openWindow", "Open\nnow"}, {"quit", "Quit"}}, false,
       "invalid args `openWindow` for command `set_tray_menu_texts`: invalid value: ", true},
      {"set_tray_menu_texts", {{"openWindow", "Open"}, {"quit", "Qu\u0085it"}}, false,
       "invalid args `quit` for command `set_tray_menu_texts`: invalid value: ", true},
      {"set_tray_menu_texts", {{"openWindow", std::string(65, 'a')}, {"quit", "Quit"}}, false,
       "invalid args `openWindow` for command `set_tray_menu_texts`: invalid value: ", true},
      // The status titles are read as menu texts too.
      {"set_tray_menu_texts", {{"openWindow", "Open"}, {"quit", "Quit"}}, false,
       "invalid args `idleTitle` for command `set_tray_menu_texts`: command set_tray_menu_texts missing required key "
       "idleTitle"},
      {"set_tray_menu_texts",
       {{"openWindow", "Open"}, {"quit", "Quit"}, {"idleTitle", "Idle"}, {"recordingTitle", "Rec\tording"},
        {"transcribingTitle", "Busy"}},
       false, "invalid args `recordingTitle` for command `set_tray_menu_texts`: invalid value: ", true},
      {"request_permission", {{"permission", "camera"}}, false,
       "invalid args `permission` for command `request_permission`: ", true, {"\"camera\"", "`microphone`",
                                                                               "`accessibility`"}},
      {"show_permission_restart_notification", {{"permission", "Microphone"}}, false,
       "invalid args `permission` for command `show_permission_restart_notification`: ", true, {"\"Microphone\""}},
      {"write_dictation_audio", {{"entryId", "e1"}, {"audioBytes", {1, 256}}}, false,
       "invalid args `audioBytes` for command `write_dictation_audio`: ", true, {"256", "u8"}},
      {"write_dictation_audio", {{"entryId", "e1"}, {"audioBytes", {-1}}}, false,
       "invalid args `audioBytes` for command `write_dictation_audio`: ", true, {"-1", "u8"}},
      {"write_dictation_audio", {{"entryId", "e1"}, {"audioBytes", {1.5}}}, false,
       "invalid args `audioBytes` for command `write_dictation_audio`: ", true, {"1.5", "u8"}},
      {"write_dictation_audio", {{"entryId", "e1"}, {"audioBytes", "AAEC"}}, false,
       "invalid args `audioBytes` for command `write_dictation_audio`: ", true, {"string"}},
      // The first refusal in declaration order wins.
      {"write_dictation_audio", {{"audioBytes", {256}}}, false,
       "invalid args `entryId` for command `write_dictation_audio`: command write_dictation_audio missing required "
       "key entryId"},
      {"show_transcription_notification", {{"text", "hi"}, {"autoHideMs", -1}}, false,
       "invalid args `autoHideMs` for command `show_transcription_notification`: ", true, {"-1", "u64"}},
      {"show_transcription_notification", {{"text", "hi"}, {"autoHideMs", 1.5}}, false,
       "invalid args `autoHideMs` for command `show_transcription_notification`: ", true, {"1.5", "u64"}},
      {"show_transcription_notification", {{"text", "hi"}, {"copyable", "yes"}}, false,
       "invalid args `copyable` for command `show_transcription_notification`: ", true, {"\"yes\"", "boolean"}},
      {"log_recording_diagnostics", {{"durationSecs", nullptr}, {"isSilent", false}, {"reason", "r"}}, false,
       "invalid args `durationSecs` for command `log_recording_diagnostics`: ", true, {"null", "f32"}},
      {"log_recording_diagnostics", {{"durationSecs", 1.0}, {"peakDb", "loud"}, {"isSilent", false}, {"reason", "r"}},
       false, "invalid args `peakDb` for command `log_recording_diagnostics`: ", true, {"\"loud\""}},
      {"set_transcription_notification_click_regions",
       {{"copy", {{"x", 1}, {"y", 2}, {"width", 3}}}, {"dismiss", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}},
       false, "invalid args `copy` for command `set_transcription_notification_click_regions`: ", true, {"height"}},
      {"set_aux_window_outline", {{"outline", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}}, false,
       "invalid args `outline` for command `set_aux_window_outline`: ", true, {"radius"}},
      {"set_aux_window_outline", {{"outline", {{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}, {"radius", 1}}}},
       false, "invalid args `outline` for command `set_aux_window_outline`: ", true, {"`x`", "f64"}},
      {"set_aux_window_outline", {{"outline", {{"x", 1}, {"y", 2}, {"width", -3}, {"height", 4}, {"radius", 1}}}},
       false, "invalid args `outline` for command `set_aux_window_outline`: ", true, {"not negative"}},
      {"set_aux_window_outline", {{"outline", {1, 2, 3, 4, 5}}}, false,
       "invalid args `outline` for command `set_aux_window_outline`: ", true, {"Outline"}},
      {"set_transcription_notification_click_regions",
       {{"copy", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}},
        {"dismiss", {{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}}},
       false, "invalid args `dismiss` for command `set_transcription_notification_click_regions`: ", true,
       {"`x`", "f64"}},
      {"set_transcription_notification_click_regions", {{"copy", nullptr}}, false,
       "invalid args `copy` for command `set_transcription_notification_click_regions`: ", true,
       {"null", "struct HitRegion"}},
      {"set_transcription_notification_click_regions", {{"copy", {1, 2, 3}}, {"dismiss", {1, 2, 3, 4}}}, false,
       "invalid args `copy` for command `set_transcription_notification_click_regions`: invalid length 3, expected "
       "struct HitRegion with 4 elements"},
      {"set_transcription_notification_click_regions", {{"copy", {1, 2, 3, 4}}, {"dismiss", {1, 2, 3, 4, 5}}}, false,
       "invalid args `dismiss` for command `set_transcription_notification_click_regions`: invalid length 5, expected "
       "fewer elements in array"},
      {"set_transcription_notification_click_regions", {{"copy", {1, 2, "3", 4}}, {"dismiss", {1, 2, 3, 4}}}, false,
       "invalid args `copy` for command `set_transcription_notification_click_regions`: ", true,
       {"\"3\"", "f64", "element 2"}},
      {"log_voice_relay_diagnostics", {{"event", "not a record"}}, false,
       "invalid args `event` for command `log_voice_relay_diagnostics`: ", true},
      {"set_action_trigger", {{"actionId", "recording"}, {"shortcut", "CmdOrCtrl+Shift+Space"}}, false,
       "invalid args `recordingTrigger` for command `set_action_trigger`: command set_action_trigger missing "
       "required key recordingTrigger"},
      {"start_recording", {{"streamPcm", "yes"}}, false, "invalid args `streamPcm` for command `start_recording`: ",
       true, {"\"yes\"", "boolean"}},
      {"paste_at_cursor", Json::object(), false,
       "invalid args `text` for command `paste_at_cursor`: command paste_at_cursor missing required key text"},
      {"copy_to_clipboard", {{"text", false}}, false, "invalid args `text` for command `copy_to_clipboard`: ", true,
       {"boolean `false`"}},
      {"paste_at_cursor", {{"text", "hi"}, {"pasteId", ""}}, false,
       "invalid args `pasteId` for command `paste_at_cursor`: invalid value: string \"\", expected a paste id of 1 "
       "to 64 ASCII letters, digits, \"-\" and \"_\""},
      {"paste_at_cursor", {{"text", "hi"}, {"pasteId", "a\nb"}}, false,
       "invalid args `pasteId` for command `paste_at_cursor`: invalid value: ", true},
      {"paste_at_cursor", {{"text", "hi"}, {"pasteId", std::string(65, 'a')}}, false,
       "invalid args `pasteId` for command `paste_at_cursor`: invalid value: ", true},
      {"copy_to_clipboard", {{"text", "hi"}, {"afterPaste", true}, {"pasteId", 7}}, false,
       "invalid args `pasteId` for command `copy_to_clipboard`: invalid type: integer `7`, expected a paste id of 1 "
       "to 64 ASCII letters, digits, \"-\" and \"_\""},
      {"copy_to_clipboard", {{"text", "hi"}, {"afterPaste", true}, {"pasteId", "é"}}, false,
       "invalid args `pasteId` for command `copy_to_clipboard`: invalid value: ", true},
      // The id names the paste a copy stands in for, so a copy that stands in for none has none.
      {"copy_to_clipboard", {{"text", "hi"}, {"pasteId", "0f3c"}}, false,
       "invalid args `pasteId` for command `copy_to_clipboard`: a copy names the paste it stands in for only "
       "together with `afterPaste`"},
      {"copy_to_clipboard", {{"text", "hi"}, {"afterPaste", false}, {"pasteId", "0f3c"}}, false,
       "invalid args `pasteId` for command `copy_to_clipboard`: a copy names the paste it stands in for only "
       "together with `afterPaste`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump() + (c.raw_body ? " raw" : ""));
    Answer a = invoke(c.command, c.args, c.raw_body);
    ASSERT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    std::string text = refusal_of(a);
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.expected)) << text;
      EXPECT_GT(text.size(), c.expected.size()) << "the reason is empty";
    } else {
      EXPECT_EQ(text, c.expected);
    }
    for (const auto& m : c.mentions) EXPECT_NE(text.find(m), std::string::npos) << text << " lacks " << m;
    ASSERT_TRUE(text.starts_with(inv));
  }
}

TEST_F(CommandTableTest, AcceptsWhatTheTypesAllow) {
  const std::pair<const char*, Json> cases[] = {
      // Optional arguments: null and missing both count as absent.
      {"show_transcription_notification", {{"text", "hello"}}},
      {"show_transcription_notification", {{"text", "hello"}, {"title", nullptr}, {"copyable", nullptr},
                                           {"autoHideMs", nullptr}}},
      {"show_transcription_notification", {{"text", "hello"}, {"title", "T"}, {"copyable", false},
                                           {"autoHideMs", 18446744073709551615ull}}},
      {"log_recording_diagnostics", {{"durationSecs", 1.25}, {"peakDb", nullptr}, {"isSilent", true},
                                     {"reason", "quiet"}}},
      {"log_recording_diagnostics", {{"durationSecs", 2}, {"isSilent", false}, {"reason", "ok"}}},
      {"write_dictation_audio", {{"entryId", "e1"}, {"audioBytes", {0, 255, 17}}}},
      {"write_dictation_audio", {{"entryId", "e2"}, {"audioBytes", Json::array()}}},
      {"set_transcription_notification_click_regions",
       {{"copy", {{"x", 1}, {"y", 2.5}, {"width", 30}, {"height", 40}}},
        {"dismiss", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"extra", true}}}}},
      // The array form: the four numbers in field order.
      {"set_transcription_notification_click_regions", {{"copy", {300, 80.5, 60, 30}}, {"dismiss", {364, 80, 40, 30}}}},
      // A menu text is counted in characters: 64 Han characters are 192 bytes.
      {"set_tray_menu_texts", {{"openWindow", "開啟 VUMO Razuv"}, {"quit", [] {
                                 std::string text;
                                 for (int i = 0; i < 64; ++i) text += "結";
                                 return text;
                               }()},
                               {"idleTitle", "VUMO Razuv 閒置中"}, {"recordingTitle", "VUMO Razuv 正在錄音"},
                               {"transcribingTitle", "VUMO Razuv 正在轉錄"}}},
      // Keys the command does not declare are ignored, context inputs included.
      {"get_lid_mic_state", {{"app", 1}, {"state", "x"}}},
      {"is_recording_active", {{"state", nullptr}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    Answer a = invoke(command, args);
    EXPECT_TRUE(decoded(a)) << refusal_of(a);
    EXPECT_EQ(a.answers, 1);
  }
}

// A small window's page reports its own card, or that it draws none; no other page has one.
TEST_F(CommandTableTest, OnlyTheSmallWindowsReportTheirCards) {
  const Json card = {{"outline", {{"x", 1}, {"y", 60}, {"width", 357}, {"height", 72}, {"radius", 36}}}};
  for (const char* window : {"recording-overlay", "escape-cancel-notification", "permission-restart-notification",
                             "transcription-notification"}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(refusal_of(invoke("set_aux_window_outline", card, false, window)), "<success null>");
    EXPECT_EQ(refusal_of(invoke("set_aux_window_outline", {{"outline", nullptr}}, false, window)), "<success null>");
  }
  EXPECT_EQ(refusal_of(invoke("set_aux_window_outline", card)), "The window main is not one of the small windows");
}

// The tray's menu belongs to the main window's page; a small window's page cannot relabel it.
TEST_F(CommandTableTest, TheTrayMenuTextsAreTheMainWindowsAlone) {
  const Json texts = {{"openWindow", "開啟 VUMO Razuv"}, {"quit", "結束"}, {"idleTitle", "VUMO Razuv 閒置中"},
                      {"recordingTitle", "VUMO Razuv 正在錄音"}, {"transcribingTitle", "VUMO Razuv 正在轉錄"}};
  for (const char* window : {"recording-overlay", "transcription-notification", ""}) {
    SCOPED_TRACE(window);
    Answer a = invoke("set_tray_menu_texts", texts, false, window);
    EXPECT_EQ(refusal_of(a), "Command set_tray_menu_texts not allowed by ACL");
    EXPECT_EQ(a.answers, 1);
  }
  EXPECT_TRUE(decoded(invoke("set_tray_menu_texts", texts)));
}

TEST_F(CommandTableTest, MissingManagedStateIsRefusedNamingInputAndCommand) {
  test::TestApp bare;  // nothing registered
  const std::pair<const char*, const char*> cases[] = {
      {"is_recording_active", "AudioState"},
      {"stop_recording", "AudioState"},
      {"ensure_hotkey_modifier_listener", "HotkeyState"},
      {"set_recording_trigger", "HotkeyState"},
  };
  for (const auto& [command, state] : cases) {
    SCOPED_TRACE(command);
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    CommandRequest request{command, Json::object(), false, "main",
                           [promise](Result<Json> r) { promise->set_value(std::move(r)); }};
    ASSERT_TRUE(handle_command(bare, request));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto outcome = future.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_NE(outcome.error().find(state), std::string::npos) << outcome.error();
    EXPECT_NE(outcome.error().find(std::string("`") + command + "`"), std::string::npos) << outcome.error();
  }
}

TEST_F(CommandTableTest, AsynchronousRowDecodesInItsTask) {
  // The handler returns before the answer; the answer comes from another thread.
  auto promise = std::make_shared<std::promise<std::thread::id>>();
  auto future = promise->get_future();
  auto refused = std::make_shared<std::string>();
  CommandRequest request{"paste_at_cursor", Json::object(), false, "main", [promise, refused](Result<Json> r) {
                           *refused = r ? "" : r.error();
                           promise->set_value(std::this_thread::get_id());
                         }};
  ASSERT_TRUE(handle_command(app, request));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
  EXPECT_EQ(*refused, "invalid args `text` for command `paste_at_cursor`: command paste_at_cursor missing required key text");
}

TEST_F(CommandTableTest, SynchronousRowAnswersBeforeReturning) {
  bool answered = false;
  CommandRequest request{"open_external_url", Json::object(), false, "main",
                         [&](Result<Json>) { answered = true; }};
  ASSERT_TRUE(handle_command(app, request));
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace app_lib
