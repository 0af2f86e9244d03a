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
API_PORT=13388

# A stand-in that already answers on its port (from an earlier run) is used as it is; its log
# holds the sign-in codes, so it is only ever appended to.
stand_in_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$API_PORT") 2>/dev/null; }
if stand_in_answers; then
  echo "Using the local cloud stand-in that already runs on port $API_PORT (log: $DEVCLOUD_LOG)."
else
  "$BUILD_DIR/vumo_devcloud" --state "$STATE_DIR/devcloud.db" --seed >>"$DEVCLOUD_LOG" 2>&1 &
  DEVCLOUD_PID=$!
  trap 'kill $DEVCLOUD_PID 2>/dev/null || true' EXIT
  for _ in $(seq 50); do stand_in_answers && break; sleep 0.1; done
  echo "Local cloud stand-in running (log: $DEVCLOUD_LOG). Sign-in codes appear in that log."
fi
"$BUILD_DIR/vumo_voice"
