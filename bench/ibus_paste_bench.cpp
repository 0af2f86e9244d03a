// How long a paste holds the main thread with its input-source work under IBus: against a daemon
// that answers every call only after 700 ms, and against one that answers at once. The user's
// engine is a layout the paste switches away from. `main_thread_ms` is the main thread's time per
// paste, `calls` the calls the daemon got per paste; the time is the whole paste's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "tests/native/fake_ibus_bus.h"
#include "tests/native/ibus_paste_rig.h"

using namespace app_lib;

namespace {

void BM_PasteUnderIbus(benchmark::State& state) {
  test::FakeIbusBus bus(std::chrono::milliseconds(state.range(0)), {"xkb:fr::fra", "xkb:us::eng"}, "xkb:fr::fra");
  test::IbusPasteRig rig;
  // Connected before the pastes that count.
  rig.paste();
  std::chrono::steady_clock::duration held{};
  int calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bus.wait_for_answers();
    rig.app.held = {};
    int calls_before = bus.calls();
    state.ResumeTiming();
    rig.paste();
    held += rig.app.held;
    calls += bus.calls() - calls_before;
  }
  state.counters["main_thread_ms"] = benchmark::Counter(
      std::chrono::duration<double, std::milli>(held).count(), benchmark::Counter::kAvgIterations);
  state.counters["calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PasteUnderIbus)->ArgName("answer_after_ms")->Arg(700)->Arg(0)->Iterations(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
