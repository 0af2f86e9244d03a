// Device names, the requested device with its retries, and the capture configuration.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/devices.h"
#include "base/logging.h"
#include "platform/sim/audio_sim.h"

namespace app_lib::audio {
namespace {

using platform::audio::ConfigRange;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::sim::SimAudioHost;
using namespace std::chrono_literals;

// Collects log lines for as long as it lives. There is one observer for the whole process and the
// destructor clears it, so two captures must not overlap. Lines are appended without a lock, which
// suits code that logs on the test's own thread.
struct LogCapture {
  std::vector<std::pair<logging::Level, std::string>> lines;
  LogCapture() {
    // The text is copied into a string because a view need not outlive the call.
    logging::set_observer([this](logging::Level l, std::string_view, std::string_view m) { lines.emplace_back(l, m); });
  }
  ~LogCapture() { logging::set_observer(nullptr); }
  bool has(std::string_view text) const {
    for (auto& [l, m] : lines)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(DeviceNames, NormaliseWhiteSpaceAndCase) {
  // Outer spaces go and inner runs shrink to one space.
  EXPECT_EQ(normalize_device_name("  MacBook   Pro Microphone "), "macbook pro microphone");
  // A tab and a no-break space count as white space too, and the accented capital is lowered.
  EXPECT_EQ(normalize_device_name("\tÉCOUTE\u00a0Mic"), "écoute mic");
  EXPECT_EQ(normalize_device_name("   "), "");
  EXPECT_EQ(normalize_device_name("USB Ära Микрофон"), "usb ära микрофон");
}

TEST(DeviceNames, FoldCaseInEveryScript) {
  // Folding goes further than lowering and may change the length: the sharp s becomes "ss", so all
  // three spellings of the street meet in one form.
  const std::pair<const char*, const char*> cases[] = {
      {"ＵＳＢ Ｍｉｃ", "ｕｓｂ ｍｉｃ"},  // full-width Latin
      {"ՄԻԿՐՈՖՈՆ", "միկրոֆոն"},            // Armenian
      {"Straße STRASSE STRAẞE", "strasse strasse strasse"},
      {"ΣΟΦΊΑ σοφίας", "σοφία σοφίασ"},  // the final sigma folds too
      {"Mic \xff Two", "mic \xff two"},  // a stray byte passes through
  };
  for (const auto& [name, folded] : cases) EXPECT_EQ(normalize_device_name(name), folded) << name;
}

TEST(SelectInputDevice, FindsByRuleOrGivesUpAfterThreeAttempts) {
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::optional<std::string> requested;
    std::optional<std::size_t> found;  // index into devices
    // 1 when the first look finds the device, 3 when the search gives up, and 0 when the request
    // is absent or blank, as there is then nothing to look for.
    int enumerations;
  } cases[] = {
      {"exact", {"Built-in Microphone", "USB Mic"}, "USB Mic", 1, 1},
      {"inner spaces", {"Built-in Microphone", "USB  Mic"}, "USB    Mic", 1, 1},
      {"letter case", {"Built-in Microphone", "USB Mic"}, "usb mic", 1, 1},
      {"trimmed request", {"USB Mic"}, "  USB Mic ", 0, 1},
      {"airpods rule", {"Built-in Microphone", "Anna's AirPods Pro"}, "AIRPODS", 1, 1},
      {"two airpods", {"Anna's AirPods Pro", "Ben's AirPods"}, "airpods", std::nullopt, 3},
      {"airpods pro is no airpods rule", {"Anna's AirPods Pro"}, "AirPods Pro", std::nullopt, 3},
      {"first of two equal names", {"Mic", "Mic"}, "Mic", 0, 1},
      {"no devices", {}, "Mic", std::nullopt, 3},
      {"no request", {"Mic"}, std::nullopt, std::nullopt, 0},
      {"blank request", {"Mic"}, "   ", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, so its enumeration count starts at zero.
    SimAudioHost host;
    for (auto& n : c.devices) host.add_device(n);
    std::vector<std::chrono::milliseconds> slept;
    // The injected sleep records the waits instead of waiting.
    auto device = select_input_device(host, c.requested, [&](auto d) { slept.push_back(d); });
    EXPECT_EQ(host.enumerations, c.enumerations);
    if (c.found) {
      // Compares the device objects and not their names, which is what tells the first of two
      // equal names from the second.
      EXPECT_EQ(device, host.devices[*c.found]);
      EXPECT_TRUE(slept.empty());
    } else {
      EXPECT_EQ(device, nullptr);
      if (c.enumerations == 3) {
        // Waits fall between attempts, so three attempts make two waits, the second twice as long
        // as the first.
        EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{150ms, 300ms}));
      }
    }
  }
}

TEST(SelectInputDevice, WaitsForADeviceThatArrivesLate) {
  LogCapture log;
  SimAudioHost host;
  host.add_device("Built-in Microphone");
  // The microphone appears when the hook is given 2. Both waits are logged below, so two attempts
  // missed it and the third, the last one allowed, found it.
  host.before_enumeration = [&](int n) {
    if (n == 2) host.add_device("Desk Mic");
  };
  auto device = select_input_device(host, "Desk Mic", [](auto) {});
  ASSERT_TRUE(device);
  EXPECT_EQ(*device->name(), "Desk Mic");
  EXPECT_TRUE(log.has("start_recording: requested mic 'Desk Mic' unavailable; re-enumerating in 150ms"));
  EXPECT_TRUE(log.has("re-enumerating in 300ms"));
}

TEST(SelectInputDevice, NamesTheLastReasonWhenGivingUp) {
  LogCapture log;
  SimAudioHost host;
  host.add_device("A");
  host.add_device("B");
  // The returned device doesn't matter here; the reason in the log does.
  select_input_device(host, "C", [](auto) {});
  EXPECT_TRUE(log.has("start_recording: requested mic 'C' unavailable after bounded retries (not found among [A, B]) — "
                      "using system default"));
  // The log still holds the first call's lines, so the check below looks for words that only a
  // failed enumeration writes.
  host.enumeration_error = "server gone";
  select_input_device(host, "C", [](auto) {});
  EXPECT_TRUE(log.has("(enumeration failed: server gone)"));
}

TEST(RecordingConfig, PrefersMono16kHzInTheDefaultFormat) {
  struct Case {
    const char* name;
    // No value makes the simulated device report an error for its default; likewise for the ranges
    // below.
    std::optional<StreamConfig> default_config;
    std::optional<std::vector<ConfigRange>> ranges;
    // A mono range that covers 16 kHz in the default's format wins, even when a stereo range is
    // listed before it. Otherwise the default is taken as it is, so 48 kHz stereo stays 48 kHz
    // stereo.
    Result<StreamConfig> expected;
  } cases[] = {
      {"mono 16 kHz range in the default format",
       StreamConfig{2, 48000, SampleFormat::F32},
       std::vector<ConfigRange>{{2, 8000, 48000, SampleFormat::F32}, {1, 8000, 48000, SampleFormat::F32}},
       StreamConfig{1, 16000, SampleFormat::F32}},
      {"16 kHz only in another format",
       StreamConfig{2, 48000, SampleFormat::F32},
       std::vector<ConfigRange>{{1, 16000, 16000, SampleFormat::I16}},
       StreamConfig{2, 48000, SampleFormat::F32}},
      {"no default, mono F32 range", std::nullopt, std::vector<ConfigRange>{{1, 8000, 96000, SampleFormat::F32}},
       StreamConfig{1, 16000, SampleFormat::F32}},
      {"ranges fail, default used", StreamConfig{1, 44100, SampleFormat::I16}, std::nullopt,
       StreamConfig{1, 44100, SampleFormat::I16}},
      {"neither", std::nullopt, std::nullopt,
       fail("No supported input config: device reported neither a default config nor a 16kHz-capable range")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The value_or is a mere placeholder: without a default, the error set on the next line is
    // what the device answers.
    platform::sim::SimInputDevice device("Mic", c.default_config.value_or(StreamConfig{}));
    if (!c.default_config) device.default_config_error = "no default";
    if (c.ranges) device.ranges = *c.ranges;
    else device.ranges_error = "no ranges";
    EXPECT_EQ(get_recording_config(device), c.expected);
    // Without a default there is no format to match, so f32 is assumed; that is why the case with
    // just an F32 range still succeeds.
    if (!c.default_config) {
      EXPECT_TRUE(log.has("get_recording_config: default_input_config failed (no default); assuming f32"));
    }
  }
}

TEST(EnumerateInputDevices, MarksDefaultsAndSkipsUnreadableNames) {
  LogCapture log;
  SimAudioHost host;
  auto a = host.add_device("USB Mic");
  auto b = host.add_device("Broken");
  // A device whose name can't be read is left out with a log line and doesn't fail the listing, so
  // two of the three remain.
  b->name_error = "gone";
  auto c = host.add_device("USB Mic");
  host.default_device = a;
  auto list = enumerate_input_devices(host);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[0].is_default);
  // Only the first device was made the default. Defaults are matched by name, so its namesake is
  // marked as well.
  EXPECT_TRUE((*list)[1].is_default);
  EXPECT_TRUE(log.has("enumerate_input_devices: skipping a device with no readable name: gone"));
  log_available_input_devices(host);
  EXPECT_TRUE(log.has("start_recording: sim sees 2 input device(s) [\"USB Mic\", \"USB Mic\"]; system default = Some(\"USB Mic\")"));
  host.enumeration_error = "no server";
  EXPECT_EQ(enumerate_input_devices(host), fail("Failed to enumerate input devices: no server"));
  // The diagnostics have no result to return, so the same failure ends up in the log, inside a
  // longer message.
  log_available_input_devices(host);
  EXPECT_TRUE(log.has("start_recording: could not enumerate input devices for diagnostics: Failed to enumerate input devices: no server"));
}

}  // namespace
}  // namespace app_lib::audio
