// The preprocessing switch, the module's accepted rates and the low-input detector.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice_preprocessing/voice_preprocessing.h"

namespace app_lib::voice_preprocessing {
namespace {

// Case and surrounding white space don't matter, but the whole word must match: "true1" and "y"
// leave the switch off, as does an unset value.
TEST(PreprocessingSwitch, AcceptsOnlyTheFourWords) {
  struct Case {
    std::optional<std::string_view> value;
    bool on;
  } cases[] = {{" TRUE ", true}, {"Yes", true}, {"ON", true}, {"1", true},        {"\ttrue\n", true},
               {"", false},      {"0", false},  {"false", false}, {"y", false}, {"enabled", false},
               {"true1", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    // Tells the unset case apart from the empty string in a failure message.
    SCOPED_TRACE(c.value ? std::string(*c.value) : "unset");
    EXPECT_EQ(voice_preprocessing_profile_from_enable_value(c.value).has_value(), c.on);
  }
  auto profile = *voice_preprocessing_profile_from_enable_value("on");
  EXPECT_EQ(profile.headroom_db, 5.0f);
  EXPECT_EQ(profile.max_gain_db, 18.0f);
  EXPECT_TRUE(profile.automatic_gain_control);
  EXPECT_FALSE(profile.noise_suppression);
}

// A rate must pass two tests: 16016 is in range but no multiple of 100, while 7900 and 96100 are
// multiples just outside the range.
TEST(PreprocessingStream, AcceptsRatesFrom8To96kHzInHundreds) {
  struct Case {
    std::uint32_t rate;
    bool ok;
  } cases[] = {{16000, true}, {8000, true}, {96000, true}, {48000, true}, {16016, false}, {96100, false}, {7900, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    auto s = VoicePreprocessingStream::create(c.rate, VoicePreprocessingProfile{});
    if (c.ok) {
      // The text after << is evaluated only when the assertion fails, so std::get never asks a
      // good stream for an error.
      ASSERT_TRUE(std::holds_alternative<VoicePreprocessingStream>(s)) << std::get<VoicePreprocessingError>(s).display();
      // A frame lasts 10 ms, for example 16000 / 100 = 160 samples; 16016 would give 160.16, which
      // is no whole frame.
      EXPECT_EQ(std::get<VoicePreprocessingStream>(s).frame_samples, c.rate / 100);
    } else {
      ASSERT_TRUE(std::holds_alternative<VoicePreprocessingError>(s));
      EXPECT_EQ(std::get<VoicePreprocessingError>(s).display(),
                "unsupported preprocessing sample rate: " + std::to_string(c.rate));
    }
  }
}

TEST(PreprocessingModule, RaisesAQuietVoiceAndRefusesWrongFrames) {
  auto s = std::get<VoicePreprocessingStream>(VoicePreprocessingStream::create(16000, VoicePreprocessingProfile{}));
  std::vector<float> in(160), out(160);
  double in_energy = 0, out_energy = 0;
  for (int frame = 0; frame < 300; ++frame) {
    // The sample index runs on across frames (frame 1 starts at 160), so the tone has no jump at a
    // frame border.
    for (int i = 0; i < 160; ++i) in[i] = 0.02f * std::sin(2 * M_PI * 300 * (frame * 160 + i) / 16000.0);
    // process_frame returns an optional error, so an empty result means success.
    ASSERT_FALSE(s.preprocessor->process_frame(in, out).has_value());
    // Measures only the third second, frames 200 to 299, after the gain has had two seconds to
    // rise. The factor 1.25 below is about 1 dB in energy.
    if (frame >= 200)
      for (int i = 0; i < 160; ++i) {
        in_energy += in[i] * in[i];
        out_energy += out[i] * out[i];
      }
  }
  EXPECT_GT(out_energy, in_energy * 1.25);  // the gain rises on a −37 dBFS tone within three seconds
  // Only the input is too short here; the error is returned and names both sizes.
  std::vector<float> short_frame(100);
  auto error = s.preprocessor->process_frame(short_frame, out);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->display(), "preprocessing requires 160-sample frames (input=100, output=160)");
}

// With 100 ms windows, the 15th quiet one reaches 1500 ms and sets the flag, and the fifth loud or
// silent one reaches 500 ms and clears it. In the last case −65 and −40 both still count as quiet,
// and −36 keeps the flag set for a full second, twice the recovery time.
TEST(LowInputDetector, FollowsQuietWindowsWithHysteresis) {
  struct Step {
    float dbfs;
    int repeat;
    bool expect;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"builds up over 1500 ms, recovers after 500 ms",
       {{-50, 14, false}, {-50, 1, true}, {-30, 4, true}, {-30, 1, false}}},
      {"a level inside the stay band resets the recovery",
       {{-50, 14, false}, {-50, 1, true}, {-30, 2, true}, {-38, 1, true}, {-30, 4, true}, {-30, 1, false}}},
      {"one silent window restarts the build-up",
       {{-50, 14, false}, {-70, 1, false}, {-50, 14, false}, {-50, 1, true}}},
      {"silence counts towards recovery", {{-50, 14, false}, {-50, 1, true}, {-100, 4, true}, {-100, 1, false}}},
      {"NaN counts as silence", {{-50, 14, false}, {-50, 1, true}, {NAN, 4, true}, {NAN, 1, false}}},
      {"bounds are inclusive", {{-65, 14, false}, {-40, 1, true}, {-36, 10, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh detector for each case, since the time it has built up carries over from one update
    // to the next.
    LowInputDetector d;
    int window = 0;
    for (const auto& s : c.steps)
      for (int i = 0; i < s.repeat; ++i, ++window) EXPECT_EQ(d.update(100, s.dbfs), s.expect) << "window " << window;
  }
}

TEST(LowInputDetector, SaturatesInsteadOfWrapping) {
  LowInputDetector single;
  // The largest 32-bit length is past 1500 ms by itself, so a single window sets the flag.
  EXPECT_TRUE(single.update(4294967295u, -50));
  // 1000 + 4294967295 would wrap to 999 and stay below 1500.
  LowInputDetector d;
  EXPECT_FALSE(d.update(1000, -50));
  EXPECT_TRUE(d.update(4294967295u, -50));
  // 400 ms of recovery is still short of 500. Adding 4294967295 next would wrap to 399 and leave
  // the flag set, so this checks the recovery sum as the lines above check the build-up.
  EXPECT_TRUE(d.update(400, -30));
  EXPECT_FALSE(d.update(4294967295u, -30));
}

}  // namespace
}  // namespace app_lib::voice_preprocessing
