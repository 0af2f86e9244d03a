// The native texts the pages tell failures apart by, against the case table the web UI's tests
// read too (CMake passes its path).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/recording.h"
#include "base/result.h"
#include "clipboard/main_thread_work.h"
#include "clipboard/paste.h"
#include "permissions/permissions.h"

namespace {

using namespace app_lib;

const Json& cases() {
  static const Json table = [] {
    std::ifstream in(BRIDGE_ERROR_CASES_FILE);
    if (!in) throw std::runtime_error("cannot read " BRIDGE_ERROR_CASES_FILE);
    return Json::parse(in);
  }();
  return table;
}

// The texts the native side rejects with, by the table's names.
std::map<std::string, std::vector<std::string>> native_texts() {
  return {
      {"already_recording", {std::string(audio::kAlreadyRecording)}},
      {"paste_work_timed_out",
       {clipboard::main_thread_failure_text(shell::MainThreadError::Timeout, clipboard::kClipboardCopyTimeout)}},
      {"clipboard_taken_meanwhile", {std::string(clipboard::kAbandonedText), std::string(clipboard::kTakenText)}},
      {"settings_already_open", {std::string(permissions::kSettingsAlreadyOpen)}},
  };
}

TEST(BridgeErrorTexts, AreTheOnesTheTableHoldsAndCarryTheirPiece) {
  auto texts = native_texts();
  ASSERT_EQ(cases()["texts"].size(), texts.size());
  for (const auto& row : cases()["texts"]) {
    auto name = row["name"].get<std::string>();
    SCOPED_TRACE(name);
    ASSERT_TRUE(texts.count(name));
    EXPECT_EQ(texts[name], row["native"].get<std::vector<std::string>>());
    for (const auto& text : texts[name]) EXPECT_NE(text.find(row["piece"].get<std::string>()), std::string::npos);
  }
}

}  // namespace
