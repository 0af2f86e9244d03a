/*
 * Prepares mono audio for recording through the WebRTC processing module and, separately, detects
 * a microphone that stays quiet. VoicePreprocessingStream::create checks the rate, obtains a
 * processor from the replaceable factory or the WebRTC one, and sizes the buffers for 10 ms
 * frames. The processor then takes exactly one such frame per call. LowInputDetector shares
 * nothing with the stream: it turns durations and levels into an on/off state with different
 * conditions for entering and leaving.
 */
#include "voice_preprocessing/voice_preprocessing.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "base/lazy_library.h"

namespace app_lib::voice_preprocessing {

VoicePreprocessingError VoicePreprocessingError::unsupported_rate(std::uint32_t rate) {
  VoicePreprocessingError e;
  e.kind = Kind::UnsupportedSampleRate;
  e.rate = rate;
  return e;
}

VoicePreprocessingError VoicePreprocessingError::frame_size(std::size_t expected, std::size_t input, std::size_t output) {
  VoicePreprocessingError e;
  e.kind = Kind::FrameSize;
  e.expected = expected;
  e.input_len = input;
  e.output_len = output;
  return e;
}

VoicePreprocessingError VoicePreprocessingError::processing(std::string text) {
  VoicePreprocessingError e;
  e.kind = Kind::Processing;
  e.text = std::move(text);
  return e;
}

// Reads just the fields that the factory function of the same kind has filled; the others still
// hold their defaults.
std::string VoicePreprocessingError::display() const {
  switch (kind) {
    case Kind::UnsupportedSampleRate: return fmt::format("unsupported preprocessing sample rate: {}", rate);
    case Kind::FrameSize:
      return fmt::format("preprocessing requires {}-sample frames (input={}, output={})", expected, input_len, output_len);
    case Kind::Processing: return fmt::format("audio preprocessing failed: {}", text);
  }
  return text;
}

// Trims ASCII whitespace and lowers ASCII letters by hand, independent of the locale. " On\n"
// becomes "on" and gives the default profile; "enabled", "0" or an absent value gives nullopt,
// which means off.
std::optional<VoicePreprocessingProfile> voice_preprocessing_profile_from_enable_value(
    std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view v = *value;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
  std::string lower(v);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "1" || lower == "on" || lower == "yes" || lower == "true") return VoicePreprocessingProfile{};
  return std::nullopt;
}

std::optional<VoicePreprocessingProfile> environment_voice_preprocessing_profile() {
  const char* value = std::getenv(kEnableVariable);
  // getenv returns null for an unset variable, and a string_view must not be built from a null
  // pointer.
  if (!value) return std::nullopt;
  return voice_preprocessing_profile_from_enable_value(std::string_view(value));
}

namespace {

std::string_view apm_error_name(int code) {
  switch (code) {
    case webrtc::AudioProcessing::kUnspecifiedError: return "UnspecifiedError";
    case webrtc::AudioProcessing::kCreationFailedError: return "CreationFailedError";
    case webrtc::AudioProcessing::kUnsupportedComponentError: return "UnsupportedComponentError";
    case webrtc::AudioProcessing::kUnsupportedFunctionError: return "UnsupportedFunctionError";
    case webrtc::AudioProcessing::kNullPointerError: return "NullPointerError";
    case webrtc::AudioProcessing::kBadParameterError: return "BadParameterError";
    case webrtc::AudioProcessing::kBadSampleRateError: return "BadSampleRateError";
    case webrtc::AudioProcessing::kBadDataLengthError: return "BadDataLengthError";
    case webrtc::AudioProcessing::kBadNumberChannelsError: return "BadNumberChannelsError";
    case webrtc::AudioProcessing::kFileError: return "FileError";
    case webrtc::AudioProcessing::kStreamParameterNotSetError: return "StreamParameterNotSetError";
    case webrtc::AudioProcessing::kNotEnabledError: return "NotEnabledError";
    default: return "Error";
  }
}

// The module's errors in debug form: the variant name with its code.
std::string apm_error(int code) { return fmt::format("{}({})", apm_error_name(code), code); }

// Opened with the first recording, not with the program (see lazy_library.h). Everything else of
// the module is reached through the object this one function makes.
struct AudioProcessingApi {
  static constexpr const char* kName = "libwebrtc_audio_processing";
  static constexpr const char* kSoname = "libwebrtc_audio_processing.so.1";
  webrtc::AudioProcessing* (*create)(const webrtc::Config& config) = nullptr;
  // A symbol looked up by name carries no type the compiler could check, so this compares the
  // pointer's type with the header's declaration and stops the build if they differ.
  static_assert(std::is_same_v<decltype(create), decltype(static_cast<webrtc::AudioProcessing* (*)(
                                                              const webrtc::Config&)>(&webrtc::AudioProcessing::Create))>);

  // The mangled name encodes the parameter list, so it has to change together with the pointer
  // type above.
  void bind(LibraryBinder& b) { b(create, "_ZN6webrtc15AudioProcessing6CreateERKNS_6ConfigE"); }
};

// The WebRTC module of Debian (0.3) has only the first-generation gain controller. Its adaptive
// digital mode differs from the second-generation one: it steers towards a target peak level
// (we give it the headroom) instead of estimating speech level, its compressor gain caps the
// gain (we give it max_gain_db), and it has no settings for the initial gain, the gain change
// rate or the output noise ceiling, so those three profile values cannot be applied.
class WebRtcPreprocessor : public VoicePreprocessor {
 public:
  // A constructor returns no value, so failures go to init_error_, where an empty text means ready
  // for use. make_webrtc_preprocessor must test it before handing the object out, because apm_ may
  // still be null. At 16000 Hz frame_ is 160 samples.
  WebRtcPreprocessor(std::uint32_t rate, const VoicePreprocessingProfile& profile) : rate_(rate), frame_(rate / 100) {
    webrtc::Config config;
    // The config takes ownership of the objects passed to Set, so they are not deleted here.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(false));
    auto library = lazy_library<AudioProcessingApi>();
    if (!library) {
      init_error_ = library.error();
      return;
    }
    apm_.reset((*library)->create(config));
    if (!apm_) {
      init_error_ = "CreationFailedError";
      return;
    }
    // Keeps the first error, the likeliest cause of those that follow; the remaining setup calls
    // still run.
    auto check = [&](int code) {
      if (code != webrtc::AudioProcessing::kNoError && init_error_.empty()) init_error_ = apm_error(code);
    };
    // The four entries are input, output, reverse input and reverse output. They share one rate
    // and one channel, so the output has as many samples as the input.
    webrtc::ProcessingConfig pc = {{webrtc::StreamConfig(static_cast<int>(rate), 1),
                                    webrtc::StreamConfig(static_cast<int>(rate), 1),
                                    webrtc::StreamConfig(static_cast<int>(rate), 1),
                                    webrtc::StreamConfig(static_cast<int>(rate), 1)}};
    check(apm_->Initialize(pc));
    check(apm_->echo_cancellation()->Enable(false));
    check(apm_->echo_control_mobile()->Enable(false));
    check(apm_->voice_detection()->Enable(false));
    check(apm_->level_estimator()->Enable(false));
    check(apm_->high_pass_filter()->Enable(profile.high_pass_filter));
    check(apm_->noise_suppression()->Enable(profile.noise_suppression));
    auto* agc = apm_->gain_control();
    check(agc->set_mode(webrtc::GainControl::kAdaptiveDigital));
    // The module takes the target as a positive number of dB below full scale, from 0 to 31. A
    // headroom of 5.0 becomes 5, meaning -5 dBFS; 40.0 would be clamped to 31.
    check(agc->set_target_level_dbfs(std::clamp(static_cast<int>(std::lround(profile.headroom_db)), 0, 31)));
    // The accepted range is 0 to 90 dB; the default of 18.0 is passed as 18.
    check(agc->set_compression_gain_db(std::clamp(static_cast<int>(std::lround(profile.max_gain_db)), 0, 90)));
    check(agc->enable_limiter(true));
    check(agc->Enable(profile.automatic_gain_control));
  }

  const std::string& init_error() const { return init_error_; }
  std::size_t frame_size() const override { return frame_; }

  std::optional<VoicePreprocessingError> process_frame(std::span<const float> input, std::span<float> output) override {
    // ProcessStream gets bare pointers and derives the length from the stream config, so both
    // spans must hold exactly one frame or it would run past their ends.
    if (input.size() != frame_ || output.size() != frame_)
      return VoicePreprocessingError::frame_size(frame_, input.size(), output.size());
    // The module expects one pointer per channel, hence arrays of one element for mono.
    const float* src[1] = {input.data()};
    float* dst[1] = {output.data()};
    webrtc::StreamConfig sc(static_cast<int>(rate_), 1);
    int code = apm_->ProcessStream(src, sc, sc, dst);
    if (code != webrtc::AudioProcessing::kNoError) return VoicePreprocessingError::processing(apm_error(code));
    return std::nullopt;
  }

 private:
  std::uint32_t rate_;
  std::size_t frame_;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  std::string init_error_;
};

// Null selects the WebRTC module. Being atomic, it can be replaced while another thread creates a
// stream.
std::atomic<PreprocessorFactory> g_factory{nullptr};

}  // namespace

std::unique_ptr<VoicePreprocessor> make_webrtc_preprocessor(std::uint32_t rate, const VoicePreprocessingProfile& profile) {
  // Held by its concrete type because init_error is not part of the interface. A processor that
  // was only partly configured is destroyed on return.
  auto p = std::make_unique<WebRtcPreprocessor>(rate, profile);
  if (!p->init_error().empty()) return nullptr;
  return p;
}

void set_preprocessor_factory(PreprocessorFactory factory) { g_factory = factory; }

std::variant<VoicePreprocessingStream, VoicePreprocessingError> VoicePreprocessingStream::create(
    std::uint32_t rate, const VoicePreprocessingProfile& profile) {
  // A multiple of 100 makes a 10 ms frame a whole number of samples: 44100 gives 441, while 22050
  // would give 220.5 and is refused.
  if (rate < 8000 || rate > 96000 || rate % 100 != 0) return VoicePreprocessingError::unsupported_rate(rate);
  auto factory = g_factory.load();
  auto pre = factory ? factory(rate, profile) : make_webrtc_preprocessor(rate, profile);
  if (!pre) return VoicePreprocessingError::processing("the audio processing module could not be set up");
  VoicePreprocessingStream s;
  s.frame_samples = rate / 100;
  s.preprocessor = std::move(pre);
  // The buffer has its full size from the start, so held, which stays 0 here, tells how many
  // samples are filled, not the vector's size.
  s.frame.assign(s.frame_samples, 0.0f);
  s.output.assign(s.frame_samples, 0.0f);
  return s;
}

namespace {
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // Compares with max - b, which cannot wrap, before adding. With a = max - 10 and b = 20 the
  // result is max.
  return a > max - b ? max : a + b;
}
}  // namespace

// Turns on after 1500 ms in a row between -65 and -40 dBFS and off after 500 ms in a row outside
// -65 to -36. With 100 ms updates at -50, the fifteenth one returns true.
bool LowInputDetector::update(std::uint32_t d, float x) {
  // A NaN level counts as silence (below the band).
  bool nan = std::isnan(x);
  if (!active_) {
    if (!nan && x >= -65.0f && x <= -40.0f) {
      low_ms_ = saturating_add(low_ms_, d);
      if (low_ms_ >= 1500) {
        active_ = true;
        recovery_ms_ = 0;
        return true;
      }
      return false;
    }
    // One update outside the band discards the run: after 1400 ms at -50, a single update at -30
    // starts the count again from zero.
    low_ms_ = 0;
    return false;
  }
  // The upper limit is 4 dB higher than for entering, so a level wavering around -40 does not
  // switch the state. At -38 an active detector stays active, but an inactive one does not start.
  if (!nan && x >= -65.0f && x <= -36.0f) {
    recovery_ms_ = 0;
    return true;
  }
  // Silence, a normal level and NaN all count towards leaving. Until 500 ms are reached the answer
  // stays true.
  recovery_ms_ = saturating_add(recovery_ms_, d);
  if (recovery_ms_ >= 500) {
    active_ = false;
    // low_ms_ still holds the run that activated the detector; without this reset a single quiet
    // update would activate it again.
    low_ms_ = 0;
    recovery_ms_ = 0;
    return false;
  }
  return true;
}

}  // namespace app_lib::voice_preprocessing
