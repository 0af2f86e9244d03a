#pragma once
// One dictation's audio: start, stop, cancel and the state they share.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_state.h"
#include "audio/capture.h"
#include "audio/devices.h"
#include "base/poison_lock.h"
#include "platform/audio.h"
#include "shell/app.h"

namespace app_lib::audio {

struct ActiveRecording {
  std::filesystem::path processed_path;
  std::filesystem::path raw_path;
  std::chrono::steady_clock::time_point started_at;
  std::unique_ptr<platform::audio::InputStream> stream;
  SharedCaptureSink sink;
  CaptureParams params;
  // Tells this recording apart from a later one when its stream reports the device gone.
  std::uint64_t id = 0;
};

// A recording its microphone ended: what a stop would have answered, and the files it left.
struct EndedRecording {
  Result<Json> result;
  std::filesystem::path raw_path;
  std::filesystem::path processed_path;
};

struct AudioState::Impl {
  PoisonLock<std::optional<ActiveRecording>> recording;
  // Touched only while holding the `recording` lock: the next stop answers this recording.
  std::optional<EndedRecording> ended;
  std::uint64_t last_id = 0;
  // The host recordings open devices on; the process's default unless a test gives another.
  std::shared_ptr<platform::audio::AudioHost> host;
  Sleeper sleep;
  platform::audio::AudioHost& audio_host();
};

// The refusal of a start while a recording runs; the page takes the running recording up on it.
inline constexpr std::string_view kAlreadyRecording = "Already recording";

// start_recording, stop_recording and cancel_recording are the commands of audio/commands.h.
Result<bool> recording_active(AudioState& state);

// The microphone of recording `id` went away: the recording ends as a stop would, the next stop
// answers its result, and the pages hear "recording-device-disconnected". Does nothing when that
// recording has already been stopped or cancelled.
void end_recording_on_device_loss(shell::AppHandle& app, AudioState::Impl& state, std::uint64_t id);

// Takes both writers out of the sink and drops them, then deletes the raw and processed files;
// every failure is ignored.
void discard_capture_files(PoisonLock<CaptureSink>& sink, const std::filesystem::path& raw_path,
                           const std::filesystem::path& processed_path);

// Text of a path; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace app_lib::audio
