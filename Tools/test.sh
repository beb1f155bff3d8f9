#!/usr/bin/env bash
# Builds everything and runs all tests under Wine (Xvfb is started when there is no display).
# Arguments are passed to ctest (for example -R Core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$KORVANE_ROOT/Tools/build.sh"
korvane_start_display
cleanup() { "$WINESERVER" -k 2>/dev/null || true; korvane_stop_display; }
trap cleanup EXIT
"$WINESERVER" -p   # one persistent server for the whole run: each Wine process then starts fast
# A Korvane registered for autostart in this prefix (by Tools/run.sh) must not start with the session: the tests
# start their own copies, and a resident one would take their place.
"$WINELOADER" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Korvane /f </dev/null >/dev/null 2>&1 || true
# Start Wine's own services now, detached from ctest's output pipes (they would hold them open).
"$WINELOADER" wineboot </dev/null >/dev/null 2>&1 || true
export KORVANE_TEST_ROOT="$KORVANE_ROOT"
cd "$KORVANE_BUILD"
ctest --output-on-failure -j "${KORVANE_TEST_JOBS:-$KORVANE_JOBS}" "$@"
