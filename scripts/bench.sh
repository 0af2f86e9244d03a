#!/usr/bin/env bash
# Runs every benchmark executable of the build folder.
set -euo pipefail
BUILD_DIR=${1:-build}
for b in "$BUILD_DIR"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
echo "== first_paint"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd) python3 "$(dirname "$0")/../bench/first_paint.py"
echo "== main_window_start"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd) python3 "$(dirname "$0")/../bench/main_window_start.py"
