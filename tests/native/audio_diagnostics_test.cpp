// The relay diagnostics record and its log line, the lid state and the recording diagnostics line.
#include <gtest/gtest.h>

#include <fstream>

#include "audio/commands.h"
#include "lid_state/commands.h"
#include "voice_relay_diagnostics/commands.h"
#include "base/logging.h"
#include "lid_state/lid_state.h"
#include "platform/sim/audio_sim.h"

namespace app_lib {
namespace {

// Each loop case below makes its own capture, so the counts of lines start from zero. It must end
// before the next begins, as the observer is shared by the process.
struct LogCapture {
  std::vector<std::pair<logging::Level, std::string>> lines;
  LogCapture() {
    logging::set_observer([this](logging::Level l, std::string_view, std::string_view m) { lines.emplace_back(l, m); });
  }
  ~LogCapture() { logging::set_observer(nullptr); }
};

// A valid record of a clean close, code 1000 with the clean flag set, which by itself writes no
// line. Each case changes what it needs in a fresh copy. The unknown key shows that extra keys
// don't make a record invalid.
Json relay_event() {
  return Json{{"eventType", "socket_closed"}, {"occurredAtMs", 1700000000000ull},
              {"clientSessionId", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
              {"elapsedMs", 1234}, {"connectAttempt", 1}, {"readyState", 3}, {"framesSent", 10}, {"bytesSent", 32000},
              {"bufferedAmount", 0}, {"maxBufferedAmount", 6400}, {"pendingFrames", 0}, {"closeCode", 1000},
              {"closeWasClean", true}, {"closeReason", "normal"}, {"unknownKey", "ignored"}};
}

TEST(RelayDiagnostics, RefusesBadRecordsAndWritesNothingForThem) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    // No value means the record is accepted. In the session id, the first digit of the third group
    // is the version, where 0 and 9 are refused, and the first of the fourth is the variant, where
    // c is refused. Letter case doesn't matter. A close reason needs 1 to 120 characters and no
    // line break.
    std::optional<std::string> error;
  } cases[] = {
      {"partial", [](Json& e) { e["eventType"] = "partial"; }, "unsupported voice relay diagnostic event"},
      {"version 0", [](Json& e) { e["clientSessionId"] = "3f2504e0-4f89-01d3-9a0c-0305e82c3301"; },
       "invalid voice relay client session id"},
      {"version 9", [](Json& e) { e["clientSessionId"] = "3f2504e0-4f89-91d3-9a0c-0305e82c3301"; },
       "invalid voice relay client session id"},
      {"variant c", [](Json& e) { e["clientSessionId"] = "3f2504e0-4f89-41d3-ca0c-0305e82c3301"; },
       "invalid voice relay client session id"},
      {"upper case", [](Json& e) { e["clientSessionId"] = "3F2504E0-4F89-41D3-BA0C-0305E82C3301"; }, std::nullopt},
      {"empty reason", [](Json& e) { e["closeReason"] = ""; }, "invalid voice relay close reason"},
      {"120 characters", [](Json& e) { e["closeReason"] = std::string(120, 'a'); }, std::nullopt},
      {"121 characters", [](Json& e) { e["closeReason"] = std::string(121, 'a'); }, "invalid voice relay close reason"},
      {"redacted", [](Json& e) { e["closeReason"] = "redacted_non_ascii"; }, std::nullopt},
      {"line break", [](Json& e) { e["closeReason"] = "a\nb"; }, "invalid voice relay close reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json e = relay_event();
    e["closeCode"] = 1006;  // an unclean close, so an accepted record is written
    // The change comes after the close code is set, so a case could still replace that code.
    c.change(e);
    LogCapture log;
    auto r = voice_relay_diagnostics::log_voice_relay_diagnostics(e);
    if (c.error) {
      EXPECT_EQ(r, fail(*c.error));
      // A refused record must leave no trace in the log; the caller gets the error instead.
      EXPECT_TRUE(log.lines.empty());
    } else {
      EXPECT_EQ(r, Json(nullptr));
      EXPECT_EQ(log.lines.size(), 1u);
    }
  }
}

// A dictation's routine steps stay out of the log kept at info; anomalies and retries go in full.
TEST(RelayDiagnostics, KeepsAnomaliesInFullAndTheRoutineOnlyAtDebug) {
  using logging::Level;
  // For a socket_closed record, code 1000 with the clean flag true or absent is routine. A false
  // flag, another code or no code makes it a warning. The retry case carries 1006 as well and yet
  // stays at info, so the event type decides before the code does.
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::optional<Level> level;  // none: nothing is written
  } cases[] = {
      {"socket created", [](Json& e) { e["eventType"] = "socket_created"; }, std::nullopt},
      {"socket opened", [](Json& e) { e["eventType"] = "socket_opened"; }, std::nullopt},
      {"ready", [](Json& e) { e["eventType"] = "ready"; }, std::nullopt},
      {"stop sent", [](Json& e) { e["eventType"] = "stop_sent"; }, std::nullopt},
      {"stop acknowledged", [](Json& e) { e["eventType"] = "stop_ack_received"; }, std::nullopt},
      {"clean close", [](Json&) {}, std::nullopt},
      {"clean flag absent", [](Json& e) { e.erase("closeWasClean"); }, std::nullopt},
      {"unclean close", [](Json& e) { e["closeWasClean"] = false; }, Level::Warn},
      {"abnormal code", [](Json& e) { e["closeCode"] = 1006; }, Level::Warn},
      {"no code", [](Json& e) { e.erase("closeCode"); }, Level::Warn},
      {"socket error", [](Json& e) { e["eventType"] = "socket_error"; }, Level::Warn},
      {"start timeout", [](Json& e) { e["eventType"] = "start_timeout"; }, Level::Warn},
      {"final timeout", [](Json& e) { e["eventType"] = "final_timeout"; }, Level::Warn},
      {"stop acknowledgement late", [](Json& e) { e["eventType"] = "stop_ack_delayed"; }, Level::Warn},
      {"retry", [](Json& e) { e["eventType"] = "connect_retry"; e["closeCode"] = 1006; }, Level::Info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json e = relay_event();
    c.change(e);
    LogCapture log;
    ASSERT_EQ(voice_relay_diagnostics::log_voice_relay_diagnostics(e), Json(nullptr));
    if (!c.level) {
      // Routine events have no line to look at, so the checks below are skipped.
      EXPECT_TRUE(log.lines.empty());
      continue;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, *c.level);
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix and gives 0 on a match.
    EXPECT_EQ(log.lines[0].second.rfind("voice_relay_diagnostics: event=" + e["eventType"].get<std::string>() +
                                            " occurred_at_ms=1700000000000 ",
                                        0),
              0u);
  }
}

TEST(RelayDiagnostics, ADictationLeavesOneShortLineWithItsSessionId) {
  Json e = relay_event();
  // The timings agree with each other: the stop was sent at 2100 and acknowledged at 2130, a
  // latency of 30.
  e.update(Json{{"readyElapsedMs", 120}, {"stopSentElapsedMs", 2100}, {"stopAckElapsedMs", 2130},
                {"stopAckLatencyMs", 30}, {"finalElapsedMs", 2400}});
  LogCapture log;
  // The events of one dictation in order. Only final_received writes a line at info, so seven
  // records leave one line.
  for (const char* type : {"socket_created", "socket_opened", "ready", "stop_sent", "stop_ack_received",
                           "final_received", "socket_closed"}) {
    e["eventType"] = type;
    ASSERT_EQ(voice_relay_diagnostics::log_voice_relay_diagnostics(e), Json(nullptr)) << type;
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].first, logging::Level::Info);
  // The short form names the session and the figures that sum the dictation up. The event's own
  // time, the close fields and the stop times are left out.
  EXPECT_EQ(log.lines[0].second,
            "voice_relay_diagnostics: event=final_received client_session_id=3f2504e0-4f89-41d3-9a0c-0305e82c3301 "
            "connect_attempt=1 frames_sent=10 max_buffered_amount=6400 ready_elapsed_ms=120 stop_ack_latency_ms=30 "
            "final_elapsed_ms=2400");
}

TEST(RelayDiagnostics, WritesEveryFieldWithHyphensForAbsentOnes) {
  Json e = relay_event();
  // A null counts as absent and shows as a hyphen, just like a key that was never there.
  e["readyState"] = nullptr;
  // Code 1011 is not the normal 1000, so the full line is written although the clean flag is true.
  e["closeCode"] = 1011;
  LogCapture log;
  ASSERT_TRUE(voice_relay_diagnostics::log_voice_relay_diagnostics(e));
  // The whole line is compared, so a change in the order, naming or number of fields shows here.
  // at() throws when nothing was logged, which fails the test without reading past the end. The
  // unknown key doesn't appear.
  EXPECT_EQ(log.lines.at(0).second,
            "voice_relay_diagnostics: event=socket_closed occurred_at_ms=1700000000000 "
            "client_session_id=3f2504e0-4f89-41d3-9a0c-0305e82c3301 elapsed_ms=1234 connect_attempt=1 ready_state=- "
            "frames_sent=10 bytes_sent=32000 buffered_amount=0 max_buffered_amount=6400 pending_frames=0 "
            "socket_created_elapsed_ms=- socket_opened_elapsed_ms=- ready_elapsed_ms=- last_inbound_elapsed_ms=- "
            "last_partial_elapsed_ms=- stop_sent_elapsed_ms=- stop_ack_elapsed_ms=- stop_ack_latency_ms=- "
            "final_elapsed_ms=- close_code=1011 close_reason=normal close_was_clean=true");
}

TEST(RelayDiagnostics, DecodesTheRecordOrItsArrayForm) {
  using voice_relay_diagnostics::decode_voice_relay_diagnostic_event;
  // The array form carries the values by position, in the order of the full log line: the sixth
  // item, -1, is the ready state. Absent optional values must be given as null to keep the places.
  Json array = Json::array({"ready", 5, "3f2504e0-4f89-41d3-9a0c-0305e82c3301", 6, 1, -1, 0, 0, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr});
  auto decoded = decode_voice_relay_diagnostic_event(array);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ((*decoded)["readyState"], -1);
  // A null optional is dropped from the decoded record and not kept as a null.
  EXPECT_FALSE(decoded->contains("closeCode"));
  struct Case {
    std::function<void(Json&)> change;
    // The integers lie just outside or well outside their field: 4294967296 is one more than a u32
    // can hold, -1 doesn't fit an unsigned field, and 70000 is above the u16 limit of 65535. The
    // message names both the value and the field.
    std::string error;
  } cases[] = {
      {[](Json& e) { e.erase("framesSent"); }, "missing field `framesSent`"},
      {[](Json& e) { e["connectAttempt"] = 4294967296ll; }, "invalid value: integer `4294967296`, expected u32 at field `connectAttempt`"},
      {[](Json& e) { e["elapsedMs"] = -1; }, "invalid value: integer `-1`, expected u64 at field `elapsedMs`"},
      {[](Json& e) { e["closeCode"] = 70000; }, "invalid value: integer `70000`, expected u16 at field `closeCode`"},
      {[](Json& e) { e["eventType"] = 3; }, "invalid type: integer `3`, expected a string at field `eventType`"},
      {[](Json& e) { e["closeWasClean"] = "yes"; }, "invalid type: string \"yes\", expected a boolean at field `closeWasClean`"},
  };
  for (const auto& c : cases) {
    // Starts again from a valid record, so the one change is the only possible cause of the error.
    Json e = relay_event();
    c.change(e);
    EXPECT_EQ(decode_voice_relay_diagnostic_event(e), fail(c.error));
  }
  // Too short for the required values, and its first item is no string.
  EXPECT_FALSE(decode_voice_relay_diagnostic_event(Json::array({1, 2})));
}

TEST(RecordingDiagnostics, LogsTheVerdict) {
  struct Case {
    float duration;
    std::optional<float> peak;
    bool silent;
    // Free text from the caller. A line break in it is written as a backslash and an n, so one
    // recording can't produce two log lines.
    std::string reason;
    logging::Level level;
    // The silent flag chooses both the wording and the level: dropped is a warning, kept is info.
    // The duration has two decimals, so 1.234 shows as 1.23, and the peak has one, or None when
    // absent.
    std::string line;
  } cases[] = {
      {1.234f, std::nullopt, true, "no-signal", logging::Level::Warn,
       "recording_diagnostics: DROPPED as silent — reason=no-signal duration_secs=1.23 peak_db=None"},
      {2.0f, -48.0f, false, "above-peak-threshold", logging::Level::Info,
       "recording_diagnostics: kept — reason=above-peak-threshold duration_secs=2.00 peak_db=Some(-48.0)"},
      {0.5f, -12.5f, false, "fake\nline", logging::Level::Info,
       "recording_diagnostics: kept — reason=fake\\nline duration_secs=0.50 peak_db=Some(-12.5)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(audio::log_recording_diagnostics(c.duration, c.peak, c.silent, c.reason), Json(nullptr));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, c.level);
    EXPECT_EQ(log.lines[0].second, c.line);
  }
}

TEST(LidState, ReadsTheAcpiLidAndTheDefaultMicrophone) {
  // The answer is whether the lid is closed, so "open" gives false. A word that is neither gives
  // no value, which is not the same as open.
  EXPECT_EQ(lid_state::parse_lid_state("state:      open\n"), false);
  EXPECT_EQ(lid_state::parse_lid_state("state:      closed\n"), true);
  EXPECT_EQ(lid_state::parse_lid_state("state: ?"), std::nullopt);
  // The process id keeps runs at the same time out of each other's directory.
  auto root = std::filesystem::temp_directory_path() / ("vumo-lid-" + std::to_string(::getpid()));
  // The lid's state file sits one level down, in a directory named after the lid, as under the
  // ACPI tree.
  std::filesystem::create_directories(root / "LID0");
  { std::ofstream(root / "LID0" / "state") << "state:      closed\n"; }
  EXPECT_EQ(lid_state::clamshell_closed(root), true);
  // A machine without the directory has an unknown lid state, not an open lid.
  EXPECT_EQ(lid_state::clamshell_closed(root / "missing"), std::nullopt);
  std::filesystem::remove_all(root);

  platform::sim::SimAudioHost host;
  LogCapture log;
  // Three answers are possible: no default device gives no value and a log line, while a present
  // one gives its built-in flag.
  EXPECT_EQ(lid_state::default_input_is_built_in(host), std::nullopt);
  EXPECT_EQ(log.lines.at(0).second, "lid_state: no default input device");
  host.default_device = host.add_device("USB Mic");
  host.default_device->built_in = false;
  EXPECT_EQ(lid_state::default_input_is_built_in(host), false);
  host.default_device->built_in = true;
  EXPECT_EQ(lid_state::default_input_is_built_in(host), true);
}

}  // namespace
}  // namespace app_lib
