// The modifier-key listener sees every key of the session: the cost of one ordinary key event
// (no trigger matches, nothing is emitted) and of one modifier change (a capture event).
#include <benchmark/benchmark.h>

#include "hotkey/modifier_listener.h"
#include "tests/native/test_app.h"

using namespace app_lib;
using namespace app_lib::hotkey;
namespace kb = app_lib::platform::keyboard;

namespace {

std::shared_ptr<SharedBindings> two_bindings() {
  auto bindings = std::make_shared<SharedBindings>();
  bindings->list = {{RecordingTrigger{TriggerKind::ControlRight, {}}, HotkeyAction::Recording},
                    {RecordingTrigger{TriggerKind::Shortcut, "Left Ctrl+Left Shift+K"}, HotkeyAction::RecordingFormatted}};
  return bindings;
}

void BM_OrdinaryKey(benchmark::State& state) {
  test::TestApp app;
  auto bindings = two_bindings();
  ModifierListenerState listener;
  bool down = true;
  for (auto _ : state) {
    handle_raw_key_event(app, *bindings, listener, {kb::kA, down});
    down = !down;
  }
  benchmark::DoNotOptimize(app.events.size());
}
BENCHMARK(BM_OrdinaryKey);

void BM_ModifierChange(benchmark::State& state) {
  test::TestApp app;
  auto bindings = two_bindings();
  ModifierListenerState listener;
  bool down = true;
  for (auto _ : state) {
    handle_raw_key_event(app, *bindings, listener, {kb::kLeftShift, down});
    down = !down;
    if (app.events.size() > 100000) app.events.clear();
  }
}
BENCHMARK(BM_ModifierChange);

}  // namespace

BENCHMARK_MAIN();
