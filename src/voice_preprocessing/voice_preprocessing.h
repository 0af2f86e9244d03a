#pragma once
// Opt-in automatic gain control of the processed recording, and the detector of a quiet-but-not-
// silent microphone that the recording overlay shows.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app_lib::voice_preprocessing {

inline constexpr const char* kEnableVariable = "VUMO_ENABLE_VOICE_PREPROCESSING";

struct VoicePreprocessingProfile {
  float headroom_db = 5.0f;
  float max_gain_db = 18.0f;
  float initial_gain_db = 6.0f;
  float max_gain_change_db_per_second = 6.0f;
  float max_output_noise_level_dbfs = -50.0f;
  bool high_pass_filter = false;
  bool automatic_gain_control = true;
  bool noise_suppression = false;
};

struct VoicePreprocessingError {
  enum class Kind { UnsupportedSampleRate, FrameSize, Processing };
  Kind kind = Kind::Processing;
  std::uint32_t rate = 0;
  std::size_t expected = 0, input_len = 0, output_len = 0;
  std::string text;

  static VoicePreprocessingError unsupported_rate(std::uint32_t rate);
  static VoicePreprocessingError frame_size(std::size_t expected, std::size_t input, std::size_t output);
  static VoicePreprocessingError processing(std::string text);
  std::string display() const;
};

std::optional<VoicePreprocessingProfile> voice_preprocessing_profile_from_enable_value(
    std::optional<std::string_view> value);
// Reads the switch from the environment the process was launched with.
std::optional<VoicePreprocessingProfile> environment_voice_preprocessing_profile();

// One audio processing module for one mono stream, 10 ms frames of 32-bit floats.
class VoicePreprocessor {
 public:
  virtual ~VoicePreprocessor() = default;
  virtual std::size_t frame_size() const = 0;
  // Output the same length as input; an error for a frame the module cannot process.
  virtual std::optional<VoicePreprocessingError> process_frame(std::span<const float> input,
                                                               std::span<float> output) = 0;
};

// The module behind the interface; tests may replace it.
using PreprocessorFactory =
    std::unique_ptr<VoicePreprocessor> (*)(std::uint32_t rate, const VoicePreprocessingProfile& profile);
std::unique_ptr<VoicePreprocessor> make_webrtc_preprocessor(std::uint32_t rate, const VoicePreprocessingProfile& profile);
void set_preprocessor_factory(PreprocessorFactory factory);  // nullptr restores the real module

struct VoicePreprocessingStream {
  std::unique_ptr<VoicePreprocessor> preprocessor;
  std::size_t frame_samples = 0;  // F
  std::vector<float> frame;       // room for F, holds `held` samples
  std::size_t held = 0;
  std::vector<float> output;      // F samples

  static std::variant<VoicePreprocessingStream, VoicePreprocessingError> create(
      std::uint32_t rate, const VoicePreprocessingProfile& profile);
};

class LowInputDetector {
 public:
  bool update(std::uint32_t duration_ms, float level_dbfs);
  bool active() const { return active_; }

 private:
  std::uint32_t low_ms_ = 0;
  std::uint32_t recovery_ms_ = 0;
  bool active_ = false;
};

}  // namespace app_lib::voice_preprocessing
