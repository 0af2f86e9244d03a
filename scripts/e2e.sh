#!/usr/bin/env bash
# Runs the end-to-end tests, each run in a network namespace of its own where this user may make
# one, so the local cloud stand-in's fixed ports never meet another run's (a parallel test run,
# or `make run` beside the tests).
#   scripts/e2e.sh                          every test file, side by side (E2E_JOBS at a time,
#                                           default half the cores), each file's tests in order
#   scripts/e2e.sh test_signin.SignInTest   the given unittest names (files under tests/e2e)
set -euo pipefail
cd "$(dirname "$0")/../tests/e2e"
export BUILD_DIR=${BUILD_DIR:-$(cd ../.. && pwd)/build}
if [ $# -eq 0 ]; then
  exec python3 run_files.py ${E2E_JOBS:+--jobs "$E2E_JOBS"}
fi
set -- -v "$@"
if [ -z "${VUMO_E2E_NETNS:-}" ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  export VUMO_E2E_NETNS=1
  exec unshare -n sh -c 'ip link set lo up 2>/dev/null || true; exec python3 -m unittest "$@"' e2e "$@"
fi
exec python3 -m unittest "$@"
