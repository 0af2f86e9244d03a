#!/usr/bin/env bash
# Runs the end-to-end tests, each run in network and mount namespaces of its own (inside a user
# namespace of its own when not root), so the local cloud stand-in's fixed ports never meet another
# run's (a parallel test run, or `make run` beside the tests). See tests/e2e/run_files.py.
#   scripts/e2e.sh                          every test file, side by side (E2E_JOBS at a time,
#                                           default half the cores), each file's tests in order
#   scripts/e2e.sh test_signin.SignInTest   the given unittest names (files under tests/e2e)
set -euo pipefail
cd "$(dirname "$0")/../tests/e2e"
export BUILD_DIR=${BUILD_DIR:-$(cd ../.. && pwd)/build}
exec python3 run_files.py ${E2E_JOBS:+--jobs "$E2E_JOBS"} "$@"
