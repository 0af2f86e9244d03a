/*
 * Runs one dictation recording at a time through start, stop, cancel and device loss. Starting
 * picks a device, opens a raw and a processed WAV file, and hands both writers to a sink that the
 * capture stream fills. Stopping moves the recording out of the shared state, drops the stream,
 * and only then flushes and completes the files. A recording ended by its device is finished the
 * same way, but its answer is parked in `ended` for the next stop. The `recording` lock guards
 * that state, and the stream must be gone before a sink's files are closed or deleted.
 */
#include "audio/recording.h"

#include <cmath>
#include <limits>
#include <system_error>
#include <fmt/ranges.h>

#include "audio/commands.h"
#include "audio/files.h"
#include "base/logging.h"
#include "base/text.h"
#include "base/utf8.h"

namespace app_lib::audio {
namespace {

constexpr const char* kTarget = "app_lib::audio";
namespace fs = std::filesystem;

std::uint64_t unix_millis() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number, so it becomes 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void remove_quietly(const fs::path& path) { remove_recording_quietly(path); }

// A recording its device ended that no stop collected: its completed files go, as a cancel's do.
void discard_ended_recording(AudioState::Impl& impl) {
  // The caller must hold the `recording` lock, since `ended` has no lock of its own.
  if (!impl.ended) return;
  // A failed result needs no deletion here: finish_recording removed both files before it answered
  // the error.
  if (impl.ended->result) {
    remove_quietly(impl.ended->raw_path);
    remove_quietly(impl.ended->processed_path);
  }
  impl.ended.reset();
}

}  // namespace

std::string path_text(const fs::path& path) { return text::utf8_lossy(path.native()); }

void discard_capture_files(PoisonLock<CaptureSink>& sink, const fs::path& raw_path, const fs::path& processed_path) {
  {
    // The writers are moved into locals declared after the guard, so they are destroyed, and their
    // files closed, before the lock is released and before the deletion below. The sink is left
    // without writers.
    auto guard = sink.lock();
    auto raw = std::move(guard->raw_writer);
    auto processed = std::move(guard->processed_writer);
  }
  remove_quietly(raw_path);
  remove_quietly(processed_path);
}

Result<Json> start_recording(shell::AppHandle& app, AudioState& state, std::optional<bool> stream_pcm,
                             const std::optional<std::string>& device_name) {
  // Held until the function returns, so two starts cannot both find the slot empty, and a stop or
  // cancel waits until this start has stored its recording or failed.
  auto guard = state.impl->recording.lock();
  if (guard.poisoned()) return fail(kPoisonedLock);
  if (guard->has_value()) return fail(std::string(kAlreadyRecording));
  discard_ended_recording(*state.impl);

  auto& host = state.impl->audio_host();
  log_available_input_devices(host);

  std::optional<std::string> requested;
  if (device_name) {
    std::string t(text::trim(*device_name));
    // A name of nothing but blanks counts as no request.
    if (!t.empty()) requested = t;
  }
  auto device = select_input_device(host, requested, state.impl->sleep);
  bool used_fallback = false;
  if (!device) {
    device = host.default_input_device();
    // True only when a named device was asked for and not found; taking the default without a
    // request is no fallback.
    used_fallback = requested.has_value();
  }
  if (!device) return fail("No input device available");
  std::string selected_name = device->name().value_or("<unknown device>");

  auto config = get_recording_config(*device);
  if (!config) return fail(config.error());
  const CaptureParams params = capture_params_for(*config, stream_pcm.value_or(false));
  std::uint32_t capture_rate = params.capture_sample_rate;
  std::uint32_t stream_rate = params.stream_sample_rate;

  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  if (auto made = make_recordings_dir(*data_dir); !made) return fail(made.error());
  fs::path dir = *data_dir / "recordings";

  // Both files share one stamp: at 1700000000000 they are recording-1700000000000.wav and
  // recording-1700000000000-raw.wav.
  std::string stamp = std::to_string(unix_millis());
  fs::path processed_path = dir / ("recording-" + stamp + ".wav");
  fs::path raw_path = dir / ("recording-" + stamp + "-raw.wav");

  // The writer takes a path relative to the data folder, which it opens as its root. The processed
  // file runs at the stream rate, the raw one at the capture rate.
  auto processed_writer = WavWriter::create(*data_dir, processed_path.lexically_relative(*data_dir), stream_rate);
  if (!processed_writer) return fail("Failed to create processed WAV: " + processed_writer.error());
  auto raw_writer = WavWriter::create(*data_dir, raw_path.lexically_relative(*data_dir), capture_rate);
  if (!raw_writer) {
    // Closes the processed file before it is deleted; otherwise a failed start would leave an
    // empty recording behind.
    processed_writer->reset();
    remove_quietly(processed_path);
    return fail("Failed to create raw WAV: " + raw_writer.error());
  }

  auto sink = make_capture_sink(std::move(*raw_writer), std::move(*processed_writer), params);

  logging::info(kTarget,
                "start_recording: stream_pcm={} (true = streaming relay mode) device='{}' requested={} used_fallback={} "
                "capture_sample_rate={} stream_sample_rate={} channels={} sample_format={}",
                params.stream_pcm, logging::escape(selected_name),
                device_name ? "Some(" + logging::quoted(*device_name) + ")" : std::string("None"),
                used_fallback, capture_rate, stream_rate, config->channels,
                platform::audio::sample_format_name(config->format));

  // Counted under the lock, so each start that gets this far has its own id, beginning at 1.
  std::uint64_t id = ++state.impl->last_id;
  // The capture thread must not drop its own stream, so the end runs as a task of its own.
  auto on_stream_ended = [&app, weak = std::weak_ptr<AudioState::Impl>(state.impl), id] {
    app.spawn([&app, weak, id] {
      if (auto impl = weak.lock()) end_recording_on_device_loss(app, *impl, id);
    });
  };
  auto stream = build_capture_stream(*device, *config, params, sink, app, std::move(on_stream_ended));
  if (!stream) {
    discard_capture_files(*sink, raw_path, processed_path);
    return fail(stream.error());
  }
  if (auto played = (*stream)->play(); !played) {
    // The stream goes first, so no callback is using the sink while its files are taken away.
    stream->reset();
    discard_capture_files(*sink, raw_path, processed_path);
    return fail("Failed to start stream: " + played.error());
  }

  *guard = ActiveRecording{processed_path, raw_path, std::chrono::steady_clock::now(), std::move(*stream),
                           std::move(sink), params, id};
  // The reported rate is that of the processed file and the PCM frames, which can differ from the
  // device's capture rate.
  Json result;
  result["sample_rate"] = stream_rate;
  result["requested_device"] = requested ? Json(*requested) : Json(nullptr);
  result["selected_device"] = selected_name;
  result["used_fallback"] = used_fallback;
  return result;
}

namespace {

// Everything a stop does once the recording is out of the state: the stream dropped, both files
// completed, the result or the joined errors (files deleted then).
Result<Json> finish_recording(ActiveRecording& rec) {
  // Measured before the stream is dropped, so the time spent closing it does not count as
  // recording time.
  auto elapsed = std::chrono::steady_clock::now() - rec.started_at;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  // Whole seconds and the remainder are converted separately: 2.5 s gives 2 + 500000000 / 1e9.
  float wall = static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;

  // No callback runs after this.
  rec.stream.reset();

  std::vector<std::string> errors;
  // Files that could not be written; the audio itself went on (see the capture callback).
  std::vector<std::string> file_errors;
  std::optional<PcmFrame> final_frame;
  std::optional<std::uint64_t> last_sequence;
  std::uint64_t samples = 0;
  const bool stream_pcm = rec.params.stream_pcm;
  {
    auto sink = rec.sink->lock();
    // A callback that failed midway left the sink as it was; its files are not trusted.
    if (sink.poisoned()) errors.push_back("Capture lock was poisoned");
    // The flush comes before the final frame is taken and before the writers are finalized,
    // because it can still add processed samples to both.
    if (sink->processed_writer) {
      // A flush fails only by writing; a writer that failed says so below.
      if (auto flushed = sink->processing.flush(*sink->processed_writer, stream_pcm);
          !flushed && !sink->processed_writer->failure())
        errors.push_back("Failed to flush final preprocessing frame: " + flushed.error());
    }
    if (stream_pcm) {
      final_frame = sink->processing.take_pcm_frame(1);
      // The counter holds the next number to give out, so 5 means the last frame was 4. At 0 no
      // frame was made, and subtracting would wrap.
      if (sink->processing.next_pcm_sequence() > 0) last_sequence = sink->processing.next_pcm_sequence() - 1;
    }
    if (auto writer = std::move(sink->raw_writer)) {
      // A block that failed earlier is not reported again by finalize, so that failure reaches
      // `file_errors` alone. The check of failure() follows finalize because finalize writes the
      // last partial block.
      if (auto done = writer->finalize(); !done) errors.push_back("Failed to finalize raw WAV: " + done.error());
      if (writer->failure()) file_errors.push_back("Failed to write raw WAV: " + *writer->failure());
    }
    if (auto writer = std::move(sink->processed_writer)) {
      if (auto done = writer->finalize(); !done) errors.push_back("Failed to finalize processed WAV: " + done.error());
      if (writer->failure()) file_errors.push_back("Failed to write processed WAV: " + *writer->failure());
    }
    if (sink->first_error) errors.push_back(*std::exchange(sink->first_error, std::nullopt));
    samples = sink->sample_count;
  }
  // Without streaming the file is all there is to transcribe, so a file that failed fails the stop.
  if (!stream_pcm || !errors.empty()) errors.insert(errors.begin(), file_errors.begin(), file_errors.end());
  // Any entry here turns the stop into a failure and deletes both files; the messages are joined
  // with "; ", file errors first.
  if (!errors.empty()) {
    remove_quietly(rec.raw_path);
    remove_quietly(rec.processed_path);
    return fail(fmt::format("{}", fmt::join(errors, "; ")));
  }

  if (!file_errors.empty()) {
    // The words went to the relay as PCM frames; the incomplete files are not kept, so nothing
    // later uploads or stores a cut recording as if it were whole.
    logging::warn(kTarget,
                  "stop_recording: the recording files could not be written ({}); answering with the streamed audio, "
                  "so the dictation keeps no audio",
                  fmt::format("{}", fmt::join(file_errors, "; ")));
    remove_quietly(rec.raw_path);
    remove_quietly(rec.processed_path);
  }
  const std::uint32_t capture_rate = rec.params.capture_sample_rate;
  // Audio length comes from the captured samples, not the clock: 96000 samples at 48000 Hz are 2
  // s, however long the stream was open.
  float duration = capture_rate == 0 ? 0.0f : static_cast<float>(samples) / static_cast<float>(capture_rate);

  std::uint64_t expected = 0;
  float ratio = 1.0f;
  if (wall > 0.0f && capture_rate != 0) {
    // The limit below is 2^64 as a float; converting a value that large to an integer is
    // undefined, so it is capped instead.
    float e = static_cast<float>(capture_rate) * wall;
    expected = e >= 18446744073709551615.0f ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(std::max(e, 0.0f));
    ratio = expected == 0 ? 1.0f : static_cast<float>(samples) / static_cast<float>(expected);
  }
  // For example, 10 s at 48000 Hz should give 480000 samples; 192000 give a ratio of 0.4 and the
  // warning. Recordings under 2 s are not judged. The outcome affects the log, not the answer.
  if (wall >= 2.0f && ratio < 0.5f) {
    logging::warn(kTarget,
                  "stop_recording: capture STALL — wrote {} samples ({:.1f}s of audio) but stream ran {:.1f}s "
                  "wall-clock at {}Hz capture (expected ~{}, ratio {:.2f}). The sound server stopped delivering "
                  "buffers in mid-recording; a device switch, a suspended source or another application taking "
                  "the microphone is the likely cause.",
                  samples, duration, wall, capture_rate, expected, ratio);
  } else {
    logging::info(kTarget,
                  "stop_recording: wrote {} samples ({:.1f}s) over {:.1f}s wall-clock at {}Hz capture (ratio {:.2f}), "
                  "streamed at {}Hz",
                  samples, duration, wall, capture_rate, ratio, rec.params.stream_sample_rate);
  }

  Json result;
  // Files removed above are not named: nothing may copy or upload them later.
  const bool files_kept = file_errors.empty();
  result["file_path"] = files_kept ? Json(path_text(rec.processed_path)) : Json(nullptr);
  result["raw_file_path"] = files_kept ? Json(path_text(rec.raw_path)) : Json(nullptr);
  result["duration_secs"] = duration;
  result["sample_rate"] = rec.params.stream_sample_rate;
  result["final_pcm_frame"] = final_frame ? Json(final_frame->data) : Json(nullptr);
  result["final_pcm_frame_sequence"] = final_frame ? Json(final_frame->sequence) : Json(nullptr);
  result["last_pcm_sequence"] = last_sequence ? Json(*last_sequence) : Json(nullptr);
  return result;
}

}  // namespace

Result<Json> stop_recording(AudioState& state) {
  auto guard = state.impl->recording.lock();
  if (guard.poisoned()) return fail(kPoisonedLock);
  if (!guard->has_value()) {
    // The parked answer, success or error, is given once. Clearing it makes a further stop answer
    // "Not recording".
    if (auto& ended = state.impl->ended) {
      auto result = std::move(ended->result);
      ended.reset();
      return result;
    }
    return fail("Not recording");
  }
  // The slot is emptied before finishing, so a failed finish still leaves the state ready for a
  // new start. The lock stays held meanwhile, and such a start waits until the files are complete.
  ActiveRecording rec = std::move(**guard);
  guard->reset();
  return finish_recording(rec);
}

void end_recording_on_device_loss(shell::AppHandle& app, AudioState::Impl& state, std::uint64_t id) {
  {
    auto guard = state.recording.lock();
    // The report may arrive after its recording was stopped and another begun; the id keeps it
    // from ending the newer one.
    if (guard.poisoned() || !guard->has_value() || (*guard)->id != id) return;
    ActiveRecording rec = std::move(**guard);
    guard->reset();
    logging::warn(kTarget, "The input device went away during the recording; it ends with the audio captured so far");
    auto result = finish_recording(rec);
    // Stored under the same lock that emptied the slot, so no stop can see neither a running
    // recording nor its parked answer.
    state.ended = EndedRecording{std::move(result), rec.raw_path, rec.processed_path};
  }
  // Sent after the lock is released, so a listener that calls stop at once finds the result ready.
  app.emit("recording-device-disconnected", nullptr);
}

Result<Json> cancel_recording(AudioState& state) {
  auto guard = state.impl->recording.lock();
  if (guard.poisoned()) return fail(kPoisonedLock);
  discard_ended_recording(*state.impl);
  // With nothing running, a cancel still succeeds, having dropped whatever a lost device left
  // behind.
  if (!guard->has_value()) return Json(nullptr);
  ActiveRecording rec = std::move(**guard);
  guard->reset();
  // Ends the callbacks before the sink loses its writers and the files are deleted.
  rec.stream.reset();
  discard_capture_files(*rec.sink, rec.raw_path, rec.processed_path);
  return Json(nullptr);
}

Result<bool> recording_active(AudioState& state) {
  auto guard = state.impl->recording.lock();
  if (guard.poisoned()) return fail(kPoisonedLock);
  // False once the device has ended a recording, even while its answer still waits for a stop.
  return guard->has_value();
}

}  // namespace app_lib::audio
