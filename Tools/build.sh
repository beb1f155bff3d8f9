#!/usr/bin/env bash
# Installs what is missing, then configures and builds Korvane.exe and the tests in the cache folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$KORVANE_ROOT/Tools/setup.sh"
# A build folder made from another checkout (moved or copied tree) is started afresh.
if [ -f "$KORVANE_BUILD/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$KORVANE_ROOT" "$KORVANE_BUILD/CMakeCache.txt"; then
  rm -rf "$KORVANE_BUILD"
fi
cmake -S "$KORVANE_ROOT" -B "$KORVANE_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" \
  -DKORVANE_DEPS_FILE="$KORVANE_DEPS/deps.cmake" -DKORVANE_DEBUG_INFO="${KORVANE_DEBUG_INFO:-0}" -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$KORVANE_BUILD" -j "$KORVANE_JOBS" "$@"
