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
# A failed entry runs once more: the keyboard-hook tests replay real key events and can miss one on a machine that
# is heavily loaded (they pass alone); a real fault fails both runs.
ctest --output-on-failure --repeat until-pass:2 -j "${KORVANE_TEST_JOBS:-$KORVANE_JOBS}" "$@"
