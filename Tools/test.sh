#!/usr/bin/env bash
# Builds everything and runs all tests under Wine. Each test program (or shard of one) runs in a sandbox of its own
# (Tools/test-sandbox.sh: a private Xvfb display, a copy of the Wine prefix and its own wineserver), so ctest runs
# them side by side, as many at once as there are processors (KORVANE_TEST_JOBS or KORVANE_JOBS sets it).
# Arguments are passed to ctest (for example -R Core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$KORVANE_ROOT/Tools/build.sh"
export KORVANE_TEST_ROOT="$KORVANE_ROOT"
cd "$KORVANE_BUILD"
# Each entry runs once: a test that fails fails the run.
ctest --output-on-failure -j "${KORVANE_TEST_JOBS:-$KORVANE_JOBS}" "$@"
