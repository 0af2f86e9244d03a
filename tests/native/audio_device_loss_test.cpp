// A microphone that goes away mid-recording, on the simulated audio host: the recording ends as a
// stop would, the files keep what was captured and the next stop answers them.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include <sndfile.h>

#include "audio/commands.h"
#include "audio/recording.h"
#include "base/logging.h"
#include "platform/sim/audio_sim.h"
#include "test_app.h"

namespace app_lib::audio {
namespace {

namespace fs = std::filesystem;
using platform::audio::SampleFormat;
using platform::sim::SimAudioHost;

// Keeps spawned tasks until the test runs them, so the order of a removal and a stop is the test's.
class QueuedTasksApp : public test::TestApp {
 public:
  // Nothing runs here: the task waits until the test calls run_tasks, which then runs it on the
  // test's own thread.
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs tasks in the order they were spawned and returns how many ran. The lock covers taking a
  // task off the queue but not running it, so a task that spawns another doesn't deadlock on the
  // mutex, and the new one still runs in the same call.
  std::size_t run_tasks() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(tasks_mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
};

// Returns 0 for a file that can't be opened, so an empty or wrong path fails the frame count
// checks.
std::size_t wav_frames(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return static_cast<std::size_t>(info.frames);
}

class DeviceLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
    // Waits requested through this hook return at once, so the tests don't spend real time on
    // them.
    state.impl->sleep = [](std::chrono::milliseconds) {};
    // The observer writes into this fixture's log, so it must be gone before the fixture is.
    logging::set_observer([this](logging::Level, std::string_view, std::string_view m) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(m);
    });
    mic = host->add_device("USB Mic", {1, 48000, SampleFormat::I16});
    host->default_device = mic;
  }
  // The order matters: the observer is removed first, then queued tasks run while app and state
  // still exist, and the cancel drops whatever recording or uncollected result is left.
  void TearDown() override {
    logging::set_observer(nullptr);
    app.run_tasks();
    cancel_recording(state);
  }
  bool logged(std::string_view text) {
    std::lock_guard lock(log_mutex);
    for (auto& m : log)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t disconnect_events() {
    std::size_t n = 0;
    for (auto& e : app.emitted())
      if (e.event == "recording-device-disconnected") ++n;
    return n;
  }
  fs::path recordings() { return *app.app_data_dir() / "recordings"; }
  // Counts all entries in the recordings directory. The iterator throws if the directory doesn't
  // exist, so a recording must have been started first.
  std::size_t files() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(recordings())) ++n;
    return n;
  }

  // Declared before state, which is constructed from it; members are initialised in declaration
  // order.
  std::shared_ptr<SimAudioHost> host = std::make_shared<SimAudioHost>();
  QueuedTasksApp app;
  AudioState state{host};
  std::shared_ptr<platform::sim::SimInputDevice> mic;
  std::mutex log_mutex;
  std::vector<std::string> log;
};

TEST_F(DeviceLossTest, ARemovedMicrophoneEndsTheRecordingAsAStopWouldAndTheNextStopAnswersIt) {
  ASSERT_TRUE(start_recording(app, state, true, std::nullopt));
  // At 48 kHz, 24000 mono samples are half a second.
  mic->deliver(std::vector<std::int16_t>(24000, 8000));
  host->remove_device(mic);
  EXPECT_FALSE(mic->deliver(std::vector<std::int16_t>(4800, 8000)));
  EXPECT_TRUE(logged("Audio input error: The requested device is no longer available"));

  // The removal queued one task. Running it is what ends the recording, stops the stream and emits
  // the event.
  EXPECT_EQ(app.run_tasks(), 1u);
  EXPECT_FALSE(*recording_active(state));
  EXPECT_FALSE(mic->streaming());
  EXPECT_EQ(disconnect_events(), 1u);
  EXPECT_EQ(app.emitted().back().target, "");  // every window hears it
  EXPECT_TRUE(logged("The input device went away during the recording"));

  // Both files are complete before anyone asks for them.
  std::string raw_path, processed_path;
  // The directory holds just this recording's pair, so whichever name lacks the "-raw.wav" ending
  // is the processed file.
  for (auto& entry : fs::directory_iterator(recordings())) {
    auto name = entry.path().string();
    (name.ends_with("-raw.wav") ? raw_path : processed_path) = name;
  }
  EXPECT_EQ(wav_frames(raw_path), 24000u);
  // 24000 samples at 48 kHz come to 8000 at 16 kHz; the bound sits slightly lower to leave room
  // for the resampler's edges.
  EXPECT_GT(wav_frames(processed_path), 7900u);

  // The recording is already over, so this stop hands out the kept result. It does so once: the
  // second stop below finds nothing.
  auto r = stop_recording(state);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["raw_file_path"], raw_path);
  EXPECT_EQ((*r)["file_path"], processed_path);
  EXPECT_NEAR((*r)["duration_secs"].get<float>(), 0.5f, 1e-6);
  EXPECT_EQ((*r)["sample_rate"], 16000);
  EXPECT_TRUE((*r)["last_pcm_sequence"].is_number());
  EXPECT_EQ(stop_recording(state), fail("Not recording"));
  EXPECT_TRUE(fs::exists(raw_path));  // the web side reads and deletes them

  // The stream reports once; gone, the microphone is no input device.
  mic->disconnect();
  EXPECT_EQ(app.run_tasks(), 0u);
  EXPECT_EQ(disconnect_events(), 1u);
  EXPECT_EQ(start_recording(app, state, {}), fail("No input device available"));
}

TEST_F(DeviceLossTest, ARemovalWithoutARunningRecordingDoesNothing) {
  // While idle.
  auto spare = host->add_device("Spare Mic", {1, 16000, SampleFormat::I16});
  host->remove_device(spare);
  EXPECT_EQ(app.run_tasks(), 0u);

  // After the user's stop.
  ASSERT_TRUE(start_recording(app, state, {}));
  ASSERT_TRUE(stop_recording(state));
  // The stop has already closed the recording, so the removal queues no task and emits no event.
  host->remove_device(mic);
  EXPECT_EQ(app.run_tasks(), 0u);
  EXPECT_EQ(disconnect_events(), 0u);
  EXPECT_EQ(stop_recording(state), fail("Not recording"));
}

TEST_F(DeviceLossTest, AStopThatCameFirstKeepsItsResultAndTheLateEndFindsNothing) {
  ASSERT_TRUE(start_recording(app, state, {}));
  mic->deliver(std::vector<std::int16_t>(4800, 8000));
  host->remove_device(mic);  // the end is queued, not yet run
  auto r = stop_recording(state);
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR((*r)["duration_secs"].get<float>(), 0.1f, 1e-6);
  // The queued end still runs and is counted, but the stop has taken the recording, so it emits
  // nothing and leaves both files in place.
  EXPECT_EQ(app.run_tasks(), 1u);
  EXPECT_EQ(disconnect_events(), 0u);
  EXPECT_EQ(stop_recording(state), fail("Not recording"));
  EXPECT_EQ(files(), 2u);
}

TEST_F(DeviceLossTest, AnEndedRecordingNobodyCollectedGoesWithTheNextStartOrCancel) {
  auto spare = host->add_device("Spare Mic", {1, 16000, SampleFormat::I16});
  struct Case {
    const char* name;
    std::function<void()> next;
    // Also tells whether the next stop has a result: 2 means a new recording is running, 0 means
    // there is none.
    std::size_t files_after;
  } cases[] = {
      {"cancel", [&] { EXPECT_EQ(cancel_recording(state), Json(nullptr)); }, 0},
      {"start", [&] { ASSERT_TRUE(start_recording(app, state, false, "Spare Mic")); }, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = host->add_device("Headset", {1, 16000, SampleFormat::I16});
    ASSERT_TRUE(start_recording(app, state, false, "Headset"));
    device->deliver(std::vector<std::int16_t>(1600, 500));
    host->remove_device(device);
    app.run_tasks();
    EXPECT_EQ(files(), 2u);
    c.next();
    EXPECT_EQ(files(), c.files_after);  // the new recording's own pair, if any
    // Besides checking, this stop closes the recording begun by the "start" case.
    EXPECT_EQ(stop_recording(state).has_value(), c.files_after == 2);
    for (auto& entry : fs::directory_iterator(recordings())) fs::remove(entry.path());
  }
  // Shows that the start opened the device it named and not the default microphone, which is still
  // present.
  EXPECT_TRUE(spare->opened_config().has_value());
}

TEST_F(DeviceLossTest, ACaptureErrorBeforeTheRemovalIsWhatTheStopAnswers) {
  ASSERT_TRUE(start_recording(app, state, {}));
  {
    // The guard lives only in this block, so the recording is unlocked again before samples are
    // delivered.
    auto guard = state.impl->recording.lock();
    (*guard)->sink->lock()->raw_writer->fail_writes_with("No space left on device");
  }
  // Twenty deliveries of 480 samples are 0.2 seconds of sound, enough for the write failure to be
  // logged before the removal.
  for (int i = 0; i < 20; ++i) mic->deliver(std::vector<std::int16_t>(480, 8000));
  ASSERT_TRUE(logged("Failed to write raw WAV: No space left on device"));
  host->remove_device(mic);
  app.run_tasks();
  EXPECT_EQ(disconnect_events(), 1u);
  // With the raw file broken, the pair is not kept, unlike after a plain removal. The stop then
  // reports the write failure, not the lost device.
  EXPECT_EQ(files(), 0u);
  auto r = stop_recording(state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to write raw WAV: No space left on device");
}

}  // namespace
}  // namespace app_lib::audio
