#!/usr/bin/env bash
# Installs what is missing, then configures and builds Korvane.exe and the tests in the cache folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$KORVANE_ROOT/Tools/setup.sh"
cmake -S "$KORVANE_ROOT" -B "$KORVANE_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" \
  -DKORVANE_DEPS_FILE="$KORVANE_DEPS/deps.cmake" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$KORVANE_BUILD" -j "$KORVANE_JOBS" "$@"
