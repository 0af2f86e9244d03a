#!/usr/bin/env bash
# Starts the local cloud stand-in and the application against it.
set -euo pipefail
BUILD_DIR=${1:-build}
if [ -z "${DISPLAY:-}" ]; then
  echo "No graphical display: VUMO Razuv needs an X11 desktop (DISPLAY is not set)." >&2
  echo "On a machine without one, try: Xvfb :5 & DISPLAY=:5 make run" >&2
  exit 1
fi
STATE_DIR=${XDG_STATE_HOME:-$HOME/.local/state}/com.vumo.voice
mkdir -p "$STATE_DIR"
DEVCLOUD_LOG="$STATE_DIR/devcloud.log"
"$BUILD_DIR/vumo_devcloud" --state "$STATE_DIR/devcloud.db" --seed >"$DEVCLOUD_LOG" 2>&1 &
DEVCLOUD_PID=$!
trap 'kill $DEVCLOUD_PID 2>/dev/null || true' EXIT
echo "Local cloud stand-in running (log: $DEVCLOUD_LOG). Sign-in codes appear in that log."
"$BUILD_DIR/vumo_voice"
