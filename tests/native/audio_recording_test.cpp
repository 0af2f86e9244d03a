// Start, stop and cancel on the simulated audio host, with the real files and the events the
// web UI receives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <sndfile.h>

#include "audio/files.h"
#include "audio/recording.h"
#include "audio/commands.h"
#include "base/logging.h"
#include "platform/sim/audio_sim.h"
#include "test_app.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::sim::SimAudioHost;
using platform::sim::SimInputDevice;

// A mono WAV file as the tests compare it. The defaults, rate 0 and no samples, also stand for a
// file that could not be opened.
struct WavInfo {
  int rate = 0;
  std::vector<short> samples;
};

// Reads the whole file as 16-bit samples. The buffer holds one short per frame and sf_read_short
// counts single items, so this fits mono files only; a stereo file would come back with half its
// items. A file that fails to open gives rate 0, which then fails the caller's rate or sample
// checks.
WavInfo read_wav(const std::string& path) {
  // libsndfile wants the format field to be zero when a file is opened for reading, hence the
  // zeroed struct.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  WavInfo w{info.samplerate, std::vector<short>(static_cast<std::size_t>(info.frames))};
  sf_read_short(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

// Fixture that holds one simulated host, one app and one AudioState for each test. Emitted events,
// recorded sleeps and log lines pile up for the whole test, so a test with several recordings must
// allow for what the earlier ones left behind.
class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
    // Waits are noted instead of slept, so a test can count the retries of a start and loses no
    // time to them.
    state.impl->sleep = [this](std::chrono::milliseconds d) { slept.push_back(d); };
    // The message arrives as a view, so it is stored as a string that outlives the call. log_mutex
    // is the lock that logged() takes too, which keeps a search apart from a line being added.
    logging::set_observer([this](logging::Level l, std::string_view, std::string_view m) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(l, m);
    });
  }
  void TearDown() override {
    // The observer captures this fixture, so it has to go before the members it writes to are
    // destroyed. Clearing it first also means the cancel below adds nothing to the log.
    logging::set_observer(nullptr);
    // Ends a recording that a failed assertion left running. Cancelling while idle is answered
    // with null, so this does no harm after a test that stopped its own recording.
    cancel_recording(state);
  }
  // Finds text anywhere within a message, so callers can give just the stable part of a line.
  // Without a level, a line of any level matches. A line from an earlier recording in the same
  // test counts as well.
  bool logged(std::string_view text, std::optional<logging::Level> level = std::nullopt) {
    std::lock_guard lock(log_mutex);
    for (auto& [l, m] : log)
      if (m.find(text) != std::string::npos && (!level || *level == l)) return true;
    return false;
  }
  // Starts on the fixture's app and state. The defaults mean no PCM streaming and no requested
  // device, which leaves the choice to the host's default device.
  Result<Json> start(bool stream_pcm = false, std::optional<std::string> name = std::nullopt) {
    return start_recording(app, state, stream_pcm, std::move(name));
  }
  // Copies the events of one name in the order they were emitted, counted from the start of the
  // test and not from the latest recording.
  std::vector<test::EmittedEvent> events(std::string_view name) {
    std::vector<test::EmittedEvent> out;
    for (auto& e : app.emitted())
      if (e.event == name) out.push_back(e);
    return out;
  }
  // n frames of a stereo F32 sine at the given amplitude.
  static std::vector<float> stereo(std::size_t frames, float amplitude, std::size_t offset = 0) {
    // Left and right are interleaved and equal, so mixing them to mono by averaging keeps the
    // amplitude. The offset carries the phase from one buffer to the next: at 48 frames per
    // period, a second buffer of 512 frames starts at offset 512 and continues the wave without a
    // jump.
    std::vector<float> v;
    for (std::size_t i = 0; i < frames; ++i) {
      float s = amplitude * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(offset + i) / 48000.0f);
      v.push_back(s);
      v.push_back(s);
    }
    return v;
  }

  // Members are built in this order, and state needs host to exist already. The log and its mutex
  // come after state and so are destroyed before it, which is one more reason for TearDown to
  // remove the observer.
  std::shared_ptr<SimAudioHost> host = std::make_shared<SimAudioHost>();
  test::TestApp app;
  AudioState state{host};
  std::vector<std::chrono::milliseconds> slept;
  std::mutex log_mutex;
  std::vector<std::pair<logging::Level, std::string>> log;
};

// Follows one streamed recording from start to files: 48 kHz stereo goes in, a raw mono file at
// the capture rate and a processed file at 16 kHz come out, with level events and PCM frames
// emitted on the way.
TEST_F(RecordingTest, RecordsRawAtCaptureRateAndProcessedAt16kHz) {
  auto mic = host->add_device("Desk Mic", {2, 48000, SampleFormat::F32});
  host->default_device = mic;
  auto started = start(true);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, (Json{{"sample_rate", 16000}, {"requested_device", nullptr}, {"selected_device", "Desk Mic"},
                            {"used_fallback", false}}));
  EXPECT_TRUE(*is_recording_active(state));
  // The refused second start must leave the first recording alone, which the streaming check after
  // it confirms.
  EXPECT_EQ(start(), fail("Already recording"));
  EXPECT_TRUE(mic->streaming());
  EXPECT_TRUE(logged("start_recording: stream_pcm=true (true = streaming relay mode) device='Desk Mic' requested=None "
                     "used_fallback=false capture_sample_rate=48000 stream_sample_rate=16000 channels=2 sample_format=F32"));

  // One second in 512-frame buffers.
  std::size_t delivered = 0;
  // Only whole buffers are sent: 93 × 512 = 47616 frames fit, while a 94th would reach 48128. The
  // later counts all build on 47616.
  while (delivered + 512 <= 48000) {
    ASSERT_TRUE(mic->deliver(stereo(512, 0.1f, delivered)));
    delivered += 512;
  }
  auto levels = events("audio-level");
  // Nine buffers hold 4608 samples, less than a tenth of a second at 48 kHz; the tenth brings 5120
  // and an event. The 93 buffers give nine events, and the last three buffers stay below the next
  // one.
  ASSERT_EQ(levels.size(), 9u);  // 5120 samples each: after buffers 10, 20, … 90
  // A sine's RMS is its amplitude divided by √2, here about 0.0707. The tolerance is needed
  // because 5120 samples are not a whole number of 48-sample periods.
  EXPECT_NEAR(levels[0].payload["rms"].get<float>(), 0.1f / std::sqrt(2.0f), 2e-3);
  auto overlay = events("recording-overlay-level");
  ASSERT_EQ(overlay.size(), 9u);
  EXPECT_EQ(overlay[0].target, "recording-overlay");
  // The same RMS in decibels: 20·log10(0.0707) ≈ -23.01.
  EXPECT_NEAR(overlay[0].payload["input_dbfs"].get<float>(), -23.01f, 0.1);
  EXPECT_FALSE(overlay[0].payload["low_input"].get<bool>());
  auto frames = events("audio-pcm-frame");
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].target, "");
    // Sequence numbers start at 0 and have no gaps, so the receiver can put frames in order and
    // notice a lost one.
    EXPECT_EQ(frames[i].payload["sequence"].get<std::uint64_t>(), i);
    auto text = frames[i].payload["data"].get<std::string>();
    // Works out the decoded size from the base64 length: four characters carry three bytes, less
    // one for each padding sign. For example, 4268 characters ending in a single = give 3201 - 1 =
    // 3200 bytes.
    auto bytes = text.size() / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0);
    // A frame waits until it has at least 3200 bytes, which is 1600 16-bit samples or 0.1 s at 16
    // kHz.
    EXPECT_GE(bytes, 3200u);
    // Two bytes make a sample, and samples come in whole blocks of 160, the output of 480 captured
    // frames. The smallest frame of 1600 samples is ten such blocks.
    EXPECT_EQ(bytes / 2 % 160, 0u);
  }

  auto stopped = stop_recording(state);
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_FALSE(*is_recording_active(state));
  EXPECT_FALSE(mic->streaming());
  auto& r = *stopped;
  // The duration comes from the frames delivered, 47616 / 48000 = 0.992 s, and not from the clock;
  // the test itself runs far faster than that.
  EXPECT_NEAR(r["duration_secs"].get<float>(), delivered / 48000.0f, 1e-4);
  EXPECT_EQ(r["sample_rate"], 16000);
  ASSERT_TRUE(r["final_pcm_frame"].is_string());
  // The frames sent while streaming took the numbers 0 to size - 1, so the remainder handed back
  // by the stop takes the next one. It is then also the last sequence of the recording.
  EXPECT_EQ(r["final_pcm_frame_sequence"], frames.size());
  EXPECT_EQ(r["last_pcm_sequence"], frames.size());

  auto raw_path = r["raw_file_path"].get<std::string>();
  auto processed_path = r["file_path"].get<std::string>();
  auto stamp = fs::path(processed_path).filename().string();
  ASSERT_TRUE(stamp.starts_with("recording-") && stamp.ends_with(".wav"));
  // Both files of a recording share one stem: dropping the four characters of .wav and adding
  // -raw.wav gives the raw name.
  EXPECT_EQ(fs::path(raw_path).filename().string(), stamp.substr(0, stamp.size() - 4) + "-raw.wav");
  EXPECT_EQ(fs::path(processed_path).parent_path(), *app.app_data_dir() / "recordings");
  auto raw = read_wav(raw_path);
  auto processed = read_wav(processed_path);
  EXPECT_EQ(raw.rate, 48000);
  // One sample per delivered frame, although the device has two channels, shows that the raw file
  // is already mixed to mono.
  EXPECT_EQ(raw.samples.size(), delivered);
  EXPECT_EQ(processed.rate, 16000);
  // Every block plus the flushed tail: ceil(tail·160/480) + 6.
  std::size_t tail = delivered % 480;
  // With 47616 frames there are 99 full blocks and a tail of 96. That makes 99 × 160 = 15840
  // samples, plus 32 for the tail, plus 6, so 15878. Adding 479 before the division rounds the
  // tail up.
  EXPECT_EQ(processed.samples.size(), delivered / 480 * 160 + (tail * 160 + 479) / 480 + 6);
  EXPECT_TRUE(logged("stop_recording: wrote 47616 samples (1.0s)"));
}

// The three PCM fields of the stop answer are null when streaming is off, and also when it is on
// but no audio arrived.
TEST_F(RecordingTest, StopWithoutStreamingHasNoPcmAndTwoRecordingsGetTheirOwnFiles) {
  host->default_device = host->add_device("Mic", {1, 16000, SampleFormat::I16});
  ASSERT_TRUE(start());
  host->default_device->deliver(std::vector<std::int16_t>(3200, 1000));
  auto first = stop_recording(state);
  ASSERT_TRUE(first);
  EXPECT_TRUE((*first)["final_pcm_frame"].is_null());
  EXPECT_TRUE((*first)["final_pcm_frame_sequence"].is_null());
  EXPECT_TRUE((*first)["last_pcm_sequence"].is_null());
  EXPECT_TRUE(events("audio-pcm-frame").empty());
  auto raw = read_wav((*first)["raw_file_path"].get<std::string>());
  auto processed = read_wav((*first)["file_path"].get<std::string>());
  EXPECT_EQ(raw.samples, processed.samples);  // 16 kHz passes straight through

  // Lets the clock move on between the two recordings before their file paths are compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(start(true));
  auto second = stop_recording(state);
  ASSERT_TRUE(second);
  EXPECT_NE((*second)["file_path"], (*first)["file_path"]);
  // A streaming recording stopped before anything was pending has no frame at all.
  EXPECT_TRUE((*second)["final_pcm_frame"].is_null());
  EXPECT_TRUE((*second)["last_pcm_sequence"].is_null());
}

// 4 × 400 samples are exactly the 1600 that make up one frame, so the frame goes out and nothing
// is pending at the stop. The final frame is null, yet the last sequence is 0: a frame was sent,
// unlike in a recording where that field is null.
TEST_F(RecordingTest, StopRightAfterAFrameHasNoFinalFrame) {
  auto mic = host->add_device("Mic", {1, 16000, SampleFormat::F32});
  host->default_device = mic;
  ASSERT_TRUE(start(true));
  for (int i = 0; i < 4; ++i) mic->deliver(std::vector<float>(400, 0.2f));
  ASSERT_EQ(events("audio-pcm-frame").size(), 1u);
  auto r = stop_recording(state);
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)["final_pcm_frame"].is_null());
  EXPECT_TRUE((*r)["final_pcm_frame_sequence"].is_null());
  EXPECT_EQ((*r)["last_pcm_sequence"], 0);
}

// Without a recording, a stop is an error but a cancel succeeds, so a caller may cancel without
// asking first. With no devices at all, a named request fails with the same message as an unnamed
// one, since there is nothing to fall back to.
TEST_F(RecordingTest, IdleStopAndCancelAndNoDevice) {
  EXPECT_EQ(stop_recording(state), fail("Not recording"));
  EXPECT_EQ(cancel_recording(state), Json(nullptr));
  EXPECT_EQ(start(), fail("No input device available"));
  EXPECT_EQ(start(false, "Desk Mic"), fail("No input device available"));
  EXPECT_FALSE(*is_recording_active(state));
}

// Each case gives the requested name, the full answer, the device that must be streaming and the
// number of waits before it was opened. The request " Headset " shows that the answer carries the
// trimmed name.
TEST_F(RecordingTest, DeviceChoiceAndFallback) {
  auto builtin = host->add_device("Built-in Microphone", {1, 44100, SampleFormat::F32});
  // The name has two spaces, yet "usb mic" must find it, so matching ignores case and runs of
  // whitespace. The rate of 16016 is reported unchanged in the answer, whereas the 44100 of the
  // other device becomes 16000.
  auto usb = host->add_device("USB  Mic", {1, 16016, SampleFormat::I16});
  host->default_device = builtin;
  struct Case {
    const char* name;
    std::optional<std::string> requested;
    Json result;
    std::shared_ptr<SimInputDevice> opened;
    std::size_t sleeps;
  } cases[] = {
      {"blank request is none", "  ",
       {{"sample_rate", 16000}, {"requested_device", nullptr}, {"selected_device", "Built-in Microphone"}, {"used_fallback", false}},
       builtin, 0},
      {"normalised match at a rate kept as is", "usb mic",
       {{"sample_rate", 16016}, {"requested_device", "usb mic"}, {"selected_device", "USB  Mic"}, {"used_fallback", false}},
       usb, 0},
      {"missing device falls back after the retries", " Headset ",
       {{"sample_rate", 16000}, {"requested_device", "Headset"}, {"selected_device", "Built-in Microphone"}, {"used_fallback", true}},
       builtin, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is per case; without this, the waits of an earlier case would be added to the
    // next.
    slept.clear();
    auto r = start(false, c.requested);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.result);
    EXPECT_TRUE(c.opened->streaming());
    EXPECT_EQ(slept.size(), c.sleeps);
    // The recording has to end here, or the next case would be refused with "Already recording".
    ASSERT_TRUE(stop_recording(state));
  }
  // The log quotes the request as it was given, spaces included, while the answer above has it
  // trimmed.
  EXPECT_TRUE(logged("requested=Some(\" Headset \") used_fallback=true"));
}

// Breaks the start at three points: building the stream, playing it and finding a config. Each
// fault is cleared before the next is set, so each message belongs to one cause. The third needs
// two errors at once, because either a default config or a usable range would be enough to go on.
TEST_F(RecordingTest, FailedStartsLeaveNoFiles) {
  auto mic = host->add_device("Mic");
  host->default_device = mic;
  mic->build_error = "device busy";
  EXPECT_EQ(start(), fail("Failed to build input stream: device busy"));
  mic->build_error.reset();
  mic->play_error = "cannot start";
  EXPECT_EQ(start(), fail("Failed to start stream: cannot start"));
  mic->play_error.reset();
  mic->default_config_error = "x";
  mic->ranges_error = "y";
  EXPECT_EQ(start(), fail("No supported input config: device reported neither a default config nor a 16kHz-capable range"));
  // is_empty throws for a path that does not exist, so this also needs the recordings folder
  // itself to be there after the failed starts.
  EXPECT_TRUE(fs::is_empty(*app.app_data_dir() / "recordings"));
  EXPECT_FALSE(*is_recording_active(state));
}

TEST_F(RecordingTest, CancelDeletesBothFiles) {
  auto mic = host->add_device("Mic");
  host->default_device = mic;
  ASSERT_TRUE(start(true));
  mic->deliver(stereo(4800, 0.3f));
  // Proves that there were files before the cancel; otherwise the empty folder afterwards would
  // show nothing.
  EXPECT_FALSE(fs::is_empty(*app.app_data_dir() / "recordings"));
  EXPECT_EQ(cancel_recording(state), Json(nullptr));
  EXPECT_FALSE(mic->streaming());
  EXPECT_TRUE(fs::is_empty(*app.app_data_dir() / "recordings"));
  EXPECT_EQ(stop_recording(state), fail("Not recording"));
}

// One recording of 0.8 s at 48 kHz whose `failing` writer ("raw", "processed", or none) starts
// failing after 0.1 s, as on a disk that fills: the frames and levels it emitted and its stop.
struct FailingRun {
  // The base64 text of each frame, so two runs can be compared byte for byte.
  std::vector<std::string> frames;
  std::size_t levels = 0;
  Result<Json> stopped = Json();
  bool files_left = false;
};

// Runs the same signal with and without a failing writer, so that a test can hold the broken run
// against a clean one.
class WriteFailureTest : public RecordingTest {
 protected:
  FailingRun record(bool stream_pcm, const std::string& failing) {
    // The host keeps the devices added earlier, so each run in a test gets a name of its own, such
    // as "Mic raw1" for a streamed run with a failing raw writer.
    auto mic = host->add_device("Mic " + failing + std::to_string(stream_pcm), {1, 48000, SampleFormat::F32});
    host->default_device = mic;
    // Events of earlier runs stay in the app's list; only those from this index on belong to this
    // run.
    std::size_t before = app.emitted().size();
    EXPECT_TRUE(start(stream_pcm));
    for (int i = 0; i < 80; ++i) {
      // Ten buffers of 480 frames, 0.1 s at 48 kHz, are written normally before the fault is set.
      if (i == 10 && !failing.empty()) {
        // The state lock is taken first and the sink's lock inside it. Both guards end with this
        // block, before deliver runs the capture callback, which needs the sink's lock itself.
        auto guard = state.impl->recording.lock();
        auto sink = (*guard)->sink->lock();
        (failing == "raw" ? sink->raw_writer : sink->processed_writer)->fail_writes_with("No space left on device");
      }
      std::vector<float> buffer(480);
      // The phase depends only on the position in the recording, so every run feeds identical
      // samples and its frames can be compared with those of another run.
      for (std::size_t k = 0; k < buffer.size(); ++k) buffer[k] = 0.2f * std::sin(0.05f * static_cast<float>(i * 480 + k));
      mic->deliver(buffer);
    }
    FailingRun run;
    // Taken before the stop, so the frames and levels are those emitted during capture. The final
    // remainder is found in the stop answer instead.
    auto emitted = app.emitted();
    for (std::size_t i = before; i < emitted.size(); ++i) {
      if (emitted[i].event == "audio-pcm-frame") run.frames.push_back(emitted[i].payload["data"]);
      if (emitted[i].event == "audio-level") ++run.levels;
    }
    run.stopped = stop_recording(state);
    // Must be read before the loop below empties the folder. That loop is needed because a clean
    // run leaves its two files, which would make files_left true for the next run.
    run.files_left = !fs::is_empty(*app.app_data_dir() / "recordings");
    for (auto& entry : fs::directory_iterator(*app.app_data_dir() / "recordings")) fs::remove(entry.path());
    return run;
  }
};

// In a streamed recording the audio has already gone out as frames, so a failing file costs only
// the file: capture goes on, the stop succeeds and its PCM fields equal those of the clean run.
TEST_F(WriteFailureTest, AStreamedRecordingWhoseFileFailsKeepsItsFramesAndAnswersTheStop) {
  auto clean = record(true, "");
  ASSERT_TRUE(clean.stopped) << clean.stopped.error();
  ASSERT_FALSE(clean.frames.empty());
  for (std::string failing : {"raw", "processed"}) {
    SCOPED_TRACE(failing);
    auto run = record(true, failing);
    // The message names the writer, so a line left by the "raw" round cannot satisfy the
    // "processed" one.
    EXPECT_TRUE(logged("Failed to write " + failing + " WAV: No space left on device", logging::Level::Error));
    EXPECT_EQ(run.frames, clean.frames);  // every frame, none cut short
    EXPECT_EQ(run.levels, clean.levels);
    ASSERT_TRUE(run.stopped) << run.stopped.error();
    for (auto key : {"duration_secs", "sample_rate", "final_pcm_frame", "final_pcm_frame_sequence", "last_pcm_sequence"})
      EXPECT_EQ((*run.stopped)[key], (*clean.stopped)[key]) << key;
    EXPECT_FALSE(run.files_left);  // a cut file is never uploaded or kept as if it were whole
    // ... and the answer names no file, so the history keeps the words without a copy that fails.
    EXPECT_TRUE((*run.stopped)["file_path"].is_null());
    EXPECT_TRUE((*run.stopped)["raw_file_path"].is_null());
    EXPECT_TRUE(logged("the recording files could not be written (Failed to write " + failing + " WAV: No space left on device)",
                       logging::Level::Warn));
    EXPECT_FALSE(*is_recording_active(state));
  }
}

// Without streaming no PCM frames are emitted to make up for the file, so the same write error
// becomes the answer of the stop. The levels must still match the clean run, which means capture
// went on after the failure.
TEST_F(WriteFailureTest, AnUploadedRecordingWhoseFileFailsFailsTheStopAndKeepsItsLevels) {
  auto clean = record(false, "");
  ASSERT_TRUE(clean.stopped) << clean.stopped.error();
  for (std::string failing : {"raw", "processed"}) {
    SCOPED_TRACE(failing);
    auto run = record(false, failing);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.levels, clean.levels);
    EXPECT_EQ(run.stopped, fail("Failed to write " + failing + " WAV: No space left on device"));
    EXPECT_FALSE(run.files_left);
  }
}

// The logarithm of a zero RMS has no finite value, so the level is held at -100 dBFS, which also
// keeps the payload a valid JSON number. Complete silence is not flagged as low input.
TEST_F(RecordingTest, SilenceGivesTheFloorLevels) {
  auto mic = host->add_device("Mic", {1, 16000, SampleFormat::F32});
  host->default_device = mic;
  ASSERT_TRUE(start());
  mic->deliver(std::vector<float>(1600, 0.0f));
  auto overlay = events("recording-overlay-level");
  ASSERT_EQ(overlay.size(), 1u);
  EXPECT_EQ(overlay[0].payload, (Json{{"level", 0.0}, {"input_dbfs", -100.0}, {"low_input", false}}));
  EXPECT_EQ(events("audio-level")[0].payload, (Json{{"rms", 0.0}}));
}

// Covers two locks with different reach: a marked sink lock spoils one recording, whose stop fails
// and cleans up, while a marked state lock makes every command called afterwards fail.
TEST_F(RecordingTest, PoisonedLocks) {
  auto mic = host->add_device("Mic", {1, 16000, SampleFormat::F32});
  host->default_device = mic;
  // A poisoned capture lock makes the callback drop buffers, and the stop fails and deletes the
  // files rather than leave them unowned.
  ASSERT_TRUE(start());
  mic->deliver(std::vector<float>(1600, 0.1f));
  {
    auto guard = state.impl->recording.lock();
    (*guard)->sink->mark_poisoned();
  }
  mic->deliver(std::vector<float>(1600, 0.1f));
  // The first buffer gave one level event. The second is of the same size and would have given
  // another had it not been dropped.
  EXPECT_TRUE(events("audio-level").size() == 1u);
  EXPECT_EQ(stop_recording(state), fail("Capture lock was poisoned"));
  EXPECT_TRUE(fs::is_empty(*app.app_data_dir() / "recordings"));
  // A holder that throws poisons the state lock for good.
  try {
    // The guard is destroyed while the exception unwinds, and that is what marks the lock.
    auto guard = state.impl->recording.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // The four commands return the error as a result and do not throw. The cancel in TearDown meets
  // the same lock, and its result is ignored there.
  EXPECT_EQ(start(), fail("poisoned lock: another task failed inside"));
  EXPECT_EQ(stop_recording(state), fail("poisoned lock: another task failed inside"));
  EXPECT_EQ(cancel_recording(state), fail("poisoned lock: another task failed inside"));
  EXPECT_EQ(audio::is_recording_active(state), fail("poisoned lock: another task failed inside"));
}

TEST_F(RecordingTest, StallWarningNeedsTwoSecondsOfWallTime) {
  auto mic = host->add_device("Mic", {1, 16000, SampleFormat::F32});
  host->default_device = mic;
  ASSERT_TRUE(start());
  {
    // Moving the start back stands in for waiting three seconds. The guard's scope ends before
    // deliver and stop, since the stop takes this lock too.
    auto guard = state.impl->recording.lock();
    (*guard)->started_at -= std::chrono::seconds(3);
  }
  mic->deliver(std::vector<float>(16000, 0.1f));
  auto r = stop_recording(state);
  ASSERT_TRUE(r);
  // The moved start does not change the duration, which counts samples: 16000 / 16000 = 1 s.
  EXPECT_NEAR((*r)["duration_secs"].get<float>(), 1.0f, 1e-6);
  // The wall-clock part depends on how fast this machine runs the test; only its whole seconds are fixed.
  EXPECT_TRUE(logged("stop_recording: capture STALL — wrote 16000 samples (1.0s of audio) but stream ran 3.",
                     logging::Level::Warn));
  ASSERT_TRUE(start());
  {
    auto guard = state.impl->recording.lock();
    (*guard)->started_at -= std::chrono::milliseconds(1500);
  }
  mic->deliver(std::vector<float>(8000, 0.1f));
  ASSERT_TRUE(stop_recording(state));
  EXPECT_TRUE(logged("stop_recording: wrote 8000 samples (0.5s) over 1.", logging::Level::Info));
}

class RecordingFilesTest : public RecordingTest {
 protected:
  // Makes a short finished recording of 800 samples and returns its paths, the processed file
  // first and the raw file second.
  std::pair<std::string, std::string> record() {
    auto mic = host->add_device("Mic", {1, 16000, SampleFormat::I16});
    host->default_device = mic;
    EXPECT_TRUE(start());
    mic->deliver(std::vector<std::int16_t>(800, 100));
    auto r = stop_recording(state);
    return {(*r)["file_path"].get<std::string>(), (*r)["raw_file_path"].get<std::string>()};
  }
};

// Persisting copies the file: the source is still there afterwards, and the copy outlives the
// deletion of the source.
TEST_F(RecordingFilesTest, ReadPersistAndDeleteRecordingFiles) {
  auto [processed, raw] = record();
  auto bytes = read_recording_file(app, processed);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), fs::file_size(processed));
  // A WAV file opens with the letters RIFF.
  EXPECT_EQ((*bytes)[0], 'R');
  auto copy = persist_dictation_audio(app, "3f2504e0-4f89-41d3-9a0c-0305e82c3301", processed);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, (*app.app_data_dir() / "dictation-audio" / "3f2504e0-4f89-41d3-9a0c-0305e82c3301.wav").string());
  EXPECT_TRUE(fs::exists(processed));
  EXPECT_EQ(delete_recording_file(app, processed), Json(nullptr));
  // Deleting a file that is already gone succeeds, so a repeated request does no harm. Reading it
  // is an error, as the end of this test shows.
  EXPECT_EQ(delete_recording_file(app, processed), Json(nullptr));
  EXPECT_TRUE(fs::exists(copy->get<std::string>()));
  EXPECT_EQ(delete_recording_file(app, raw), Json(nullptr));
  auto missing = read_recording_file(app, processed);
  ASSERT_FALSE(missing);
  // Only the prefix is compared, as the rest of the message gives the underlying reason.
  EXPECT_TRUE(missing.error().starts_with("Failed to read recording file: ")) << missing.error();
}

// A path counts as a recording only if it leads into the recordings folder and its file name has
// the recording form. Several of the refused paths name no existing file and still get this
// answer, not one about a missing file.
TEST_F(RecordingFilesTest, RefusesPathsOutsideTheRecordings) {
  auto [processed, raw] = record();
  auto dir = *app.app_data_dir() / "recordings";
  auto outside = *app.app_data_dir() / "secret.txt";
  { std::ofstream(outside) << "secret"; }
  // The link and the directory both have acceptable names, so the name check alone cannot tell
  // them from recordings.
  fs::create_symlink(outside, dir / "recording-1-raw.wav");
  fs::create_directory(dir / "recording-2.wav");
  const std::string refused[] = {
      outside.string(),
      (dir / ".." / "secret.txt").string(),
      (dir / "recording-1-raw.wav").string(),  // a link out of the folder
      (dir / "notes.wav").string(),
      (dir / "recording-.wav").string(),
      (dir / "recording-12.wav.bak").string(),
      "recordings/" + fs::path(processed).filename().string(),
      "",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_recording_file(app, path), fail("Failed to read recording file: not a recording file"));
    EXPECT_EQ(delete_recording_file(app, path), fail("Failed to delete recording file: not a recording file"));
    // The id "entry" is valid, so the error must come from the path.
    EXPECT_EQ(persist_dictation_audio(app, "entry", path), fail("Failed to persist dictation audio: not a recording file"));
  }
  // The deletes above were also given this file directly, through .. and through the link; it has
  // to survive all three.
  EXPECT_TRUE(fs::exists(outside));
  auto dir_read = read_recording_file(app, (dir / "recording-2.wav").string());
  ASSERT_FALSE(dir_read);
  // A directory with a recording's name passes the path check and fails only when it is read, so
  // the message is a different one.
  EXPECT_EQ(dir_read.error(), "Failed to read recording file: Is a directory");
  // A "." in the path is harmless and accepted: the check looks at where the path leads, not at
  // its exact spelling.
  EXPECT_TRUE(read_recording_file(app, (dir / "." / fs::path(raw).filename()).string()));
}

// Audio is stored per history entry. A valid id without audio is answered with null, and an
// invalid id with an error, whichever command is used.
TEST_F(RecordingFilesTest, DictationAudioPerEntry) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  EXPECT_EQ(read_dictation_audio(app, id), Json(nullptr));
  EXPECT_EQ(get_dictation_audio_path(app, id), Json(nullptr));
  auto path = write_dictation_audio(app, id, {1, 2, 3});
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(get_dictation_audio_path(app, id), *path);
  // A second write replaces the content and does not append: the path stays the same and the read
  // gives [9], not [1, 2, 3, 9].
  EXPECT_EQ(write_dictation_audio(app, id, {9}), *path);
  EXPECT_EQ(read_dictation_audio(app, id), Json::array({9}));
  // Empty audio still makes a file, and reading it gives an empty array, which differs from the
  // null of an entry without audio.
  EXPECT_EQ(write_dictation_audio(app, "empty_one", {}), (*app.app_data_dir() / "dictation-audio" / "empty_one.wav").string());
  EXPECT_EQ(read_dictation_audio(app, "empty_one"), Json::array());
  EXPECT_EQ(delete_dictation_audio(app, id), Json(nullptr));
  EXPECT_EQ(delete_dictation_audio(app, id), Json(nullptr));
  EXPECT_EQ(read_dictation_audio(app, id), Json(nullptr));

  // Dots, slashes, spaces and non-ASCII bytes are refused, so an id cannot form a path out of the
  // folder. The hyphens and the underscore used above are allowed.
  struct Case {
    std::string id;
    std::string error;
  } cases[] = {{"", "History entry id is required"},
               {"a.b", "History entry id contains invalid characters"},
               {"..", "History entry id contains invalid characters"},
               {"a/b", "History entry id contains invalid characters"},
               {"a b", "History entry id contains invalid characters"},
               {" id", "History entry id contains invalid characters"},
               {"\xc3\xa9t\xc3\xa9", "History entry id contains invalid characters"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(write_dictation_audio(app, c.id, {1}), fail(c.error));
    EXPECT_EQ(read_dictation_audio(app, c.id), fail(c.error));
    EXPECT_EQ(delete_dictation_audio(app, c.id), fail(c.error));
    EXPECT_EQ(get_dictation_audio_path(app, c.id), fail(c.error));
    // The source path is no recording either, yet the id's error is the one returned, so the id is
    // checked first.
    EXPECT_EQ(persist_dictation_audio(app, c.id, "/tmp/x"), fail(c.error));
  }
  EXPECT_EQ(fs::directory_iterator(*app.app_data_dir() / "dictation-audio")->path().filename(), "empty_one.wav");
}

// The history keeps an entry's words when its audio cannot be written; the log names the audio
// lost and why, and a write that works says nothing.
TEST_F(RecordingFilesTest, AudioThatCannotBeWrittenIsNamedInTheLog) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  auto [processed, raw] = record();
  ASSERT_TRUE(persist_dictation_audio(app, id, raw));
  // Checked before anything is made to fail, so the log holds only what the successful write
  // produced.
  EXPECT_FALSE(logged("was not kept"));
  // An ordinary file then takes the folder's name, so the folder can neither be used nor created.
  fs::remove_all(*app.app_data_dir() / "dictation-audio");
  { std::ofstream(*app.app_data_dir() / "dictation-audio") << "in the folder's place"; }
  EXPECT_FALSE(persist_dictation_audio(app, id, raw));
  EXPECT_TRUE(logged("The audio of history entry \"" + id +
                         "\" was not kept: The dictation audio folder is not a folder of the data directory",
                     logging::Level::Warn));
  // Direct writes give the same warning as persisting. The new id keeps the earlier line from
  // matching.
  EXPECT_FALSE(write_dictation_audio(app, "other", {1}));
  EXPECT_TRUE(logged("The audio of history entry \"other\" was not kept", logging::Level::Warn));
}

TEST(PathText, ReplacesInvalidUtf8) {
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD, the three bytes EF BF BD. The literal is
  // split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(path_text("/tmp/a\xff" "b"), "/tmp/a\xEF\xBF\xBD" "b");
  // A valid two-byte character passes unchanged.
  EXPECT_EQ(path_text("/tmp/\xc3\xa9"), "/tmp/\xc3\xa9");
}

}  // namespace
}  // namespace app_lib::audio

namespace app_lib::audio {
namespace {

// A window that throws while the callback holds its five locks marks all of them.
class ThrowingApp : public test::TestApp {
 public:
  void emit(std::string_view, const Json&) override { throw std::runtime_error("event queue gone"); }
};

// Uses its own app, host and state because the fixture's app does not throw. The exception must
// stay inside the callback: deliver returns normally, and the failure shows up only in the stop.
TEST(CaptureCallbackFailure, AThrowingHolderPoisonsTheSinkAndTheStopReportsIt) {
  auto host = std::make_shared<SimAudioHost>();
  auto mic = host->add_device("Mic", {1, 16000, SampleFormat::F32});
  host->default_device = mic;
  ThrowingApp app;
  AudioState state(host);
  ASSERT_TRUE(start_recording(app, state));
  mic->deliver(std::vector<float>(1600, 0.1f));  // the level event throws
  mic->deliver(std::vector<float>(1600, 0.1f));  // dropped: the lock carries the mark
  EXPECT_EQ(stop_recording(state), fail("Capture lock was poisoned"));
  EXPECT_TRUE(fs::is_empty(*app.app_data_dir() / "recordings"));
  // The failed stop still ends the recording, and the state lock is unharmed: only the sink was
  // marked.
  EXPECT_EQ(recording_active(state), false);
}

// Links planted in the data directory lead no file command outside it, and what the recording
// writes is the user's alone.
TEST_F(RecordingFilesTest, PlantedLinksLeadNowhereAndFilesArePrivate) {
  auto [processed, raw] = record();
  struct stat st{};
  for (const auto& path : {processed, raw}) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives others
    // nothing; the folder's 0700 adds the execute bit that is needed to enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  const auto data = *app.app_data_dir();
  ASSERT_EQ(::stat((data / "recordings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  ASSERT_TRUE(write_dictation_audio(app, id, {1, 2, 3}));
  ASSERT_EQ(::stat((data / "dictation-audio" / (id + ".wav")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An outside folder with a recording-like file and an entry-like file in it.
  const auto outside = data.parent_path() / "outside";
  fs::create_directories(outside);
  // The outside files carry the very names the commands look for, so a command that followed a
  // link would find them and read, overwrite or delete them.
  const auto outside_recording = outside / fs::path(processed).filename();
  const auto outside_entry = outside / (id + ".wav");
  { std::ofstream(outside_recording) << "theirs"; }
  { std::ofstream(outside_entry) << "theirs"; }

  // A file of the folder that links outside.
  fs::remove(data / "dictation-audio" / (id + ".wav"));
  fs::create_symlink(outside_entry, data / "dictation-audio" / (id + ".wav"));
  EXPECT_FALSE(read_dictation_audio(app, id));
  ASSERT_TRUE(write_dictation_audio(app, id, {9}));  // replaces the link, not what it points at
  // symlink_status looks at the entry itself; status would follow a link and report a regular file
  // in either case.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "dictation-audio" / (id + ".wav"))));

  // The folders themselves replaced by links to the outside folder.
  fs::remove_all(data / "recordings");
  fs::remove_all(data / "dictation-audio");
  fs::create_directory_symlink(outside, data / "recordings");
  fs::create_directory_symlink(outside, data / "dictation-audio");
  // This path has a valid name and leads to an existing file, so the linked folder is the only
  // ground for refusing it.
  const std::string linked = (data / "recordings" / fs::path(processed).filename()).string();
  EXPECT_EQ(read_recording_file(app, linked), fail("Failed to read recording file: not a recording file"));
  EXPECT_EQ(delete_recording_file(app, linked), fail("Failed to delete recording file: not a recording file"));
  // These are errors, not the null given for an entry without audio: a linked folder is not
  // treated as an empty one.
  EXPECT_FALSE(read_dictation_audio(app, id));
  EXPECT_FALSE(write_dictation_audio(app, id, {7}));
  EXPECT_FALSE(delete_dictation_audio(app, id));
  EXPECT_FALSE(persist_dictation_audio(app, id, linked));

  auto text = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Comparing the content catches deletion as well as overwriting, since a missing file would read
  // as an empty string.
  EXPECT_EQ(text(outside_recording), "theirs");
  EXPECT_EQ(text(outside_entry), "theirs");
}

}  // namespace
}  // namespace app_lib::audio
