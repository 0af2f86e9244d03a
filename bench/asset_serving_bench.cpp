// Serving the embedded web assets: every request decompresses its entry anew, and at start-up each
// of the five windows loads the page, the script bundle and the style sheet.
#include <benchmark/benchmark.h>

#include "config/app_context.h"

namespace {

using app_lib::config::AssetTable;

// Takes the first match in table order. When no key has the extension it falls back to the page's
// key, so the benchmarks still have something to serve.
std::string key_ending(const AssetTable& table, std::string_view ext) {
  for (const auto& k : table.keys())
    if (k.ends_with(ext)) return k;
  return "/index.html";
}

void BM_ServeScriptBundle(benchmark::State& state) {
  AssetTable table = app_lib::config::embedded_assets();
  std::string key = key_ending(table, ".js");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto served = table.resolve_request(key);
    // A failed lookup counts as zero bytes. The same key is served in each pass, so the last size
    // can stand for all of them in the throughput sum below.
    bytes = served ? served->bytes.size() : 0;
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeScriptBundle)->Unit(benchmark::kMillisecond);

void BM_StartUpLoadOfFiveWindows(benchmark::State& state) {
  AssetTable table = app_lib::config::embedded_assets();
  // "/" loses its slash in resolve_request, becomes "index.html" and is looked up as
  // "/index.html".
  const std::string keys[] = {"/", key_ending(table, ".js"), key_ending(table, ".css")};
  for (auto _ : state)
    for (int window = 0; window < 5; ++window)
      for (const auto& k : keys) benchmark::DoNotOptimize(table.resolve_request(k));
}
BENCHMARK(BM_StartUpLoadOfFiveWindows)->Unit(benchmark::kMillisecond);

void BM_FallbackToPage(benchmark::State& state) {
  AssetTable table = app_lib::config::embedded_assets();
  // With no entry for this route, the first three candidates miss and the fourth, "/index.html",
  // is decompressed.
  for (auto _ : state) benchmark::DoNotOptimize(table.resolve_request("/settings/general"));
}
BENCHMARK(BM_FallbackToPage);

void BM_BuildContext(benchmark::State& state) {
  // The table is rebuilt in each pass because build_context takes it over. No asset is
  // decompressed here.
  for (auto _ : state) benchmark::DoNotOptimize(app_lib::config::build_context(app_lib::config::embedded_assets()));
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
