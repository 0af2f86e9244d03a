// The capture callback allocates nothing on its normal path: only events (their JSON payloads
// and a PCM frame's bytes and Base64 text) allocate. The replaced operator new below counts only
// on a thread that switched counting on, so the rest of the test binary is unaffected.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/commands.h"
#include "audio/recording.h"
#include "platform/sim/audio_sim.h"
#include "test_app.h"

namespace {
thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations{0};

void* counted_alloc(std::size_t size, std::size_t align = 0) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = align ? std::aligned_alloc(align, (size + align - 1) / align * align) : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

struct CountAllocations {
  CountAllocations() {
    g_allocations = 0;
    t_counting = true;
  }
  ~CountAllocations() { t_counting = false; }
  std::size_t count() const { return g_allocations.load(); }
};
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return counted_alloc(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return counted_alloc(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace app_lib::audio {
namespace {

using platform::audio::SampleFormat;

TEST(CaptureAllocations, NoneBetweenEvents) {
  for (bool preprocessing : {false, true}) {
    SCOPED_TRACE(preprocessing);
    if (preprocessing) ::setenv("VUMO_ENABLE_VOICE_PREPROCESSING", "1", 1);
    else ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
    auto host = std::make_shared<platform::sim::SimAudioHost>();
    auto mic = host->add_device("Mic", {2, 48000, SampleFormat::F32});
    host->default_device = mic;
    test::TestApp app;
    AudioState state(host);
    ASSERT_TRUE(start_recording(app, state, true, std::nullopt));
    std::vector<float> buffer(480 * 2, 0.25f);  // 10 ms of stereo
    // Warm up past the first events, then watch the buffers between two level windows.
    for (int i = 0; i < 12; ++i) mic->deliver(buffer);
    std::size_t events_before = app.emitted().size();
    std::size_t allocations = 0;
    for (int i = 0; i < 7; ++i) {
      CountAllocations counter;
      mic->deliver(buffer);
      allocations += counter.count();
    }
    EXPECT_EQ(app.emitted().size(), events_before) << "the window must hold no event";
    EXPECT_EQ(allocations, 0u);
    ASSERT_TRUE(stop_recording(state));
  }
  ::unsetenv("VUMO_ENABLE_VOICE_PREPROCESSING");
}

}  // namespace
}  // namespace app_lib::audio
