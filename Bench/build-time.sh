#!/usr/bin/env bash
# Build time, the old way (no precompiled headers, debug information) against the new (precompiled headers, none),
# in the same run on the same machine:
#  - cold: the capture library and the capture test program's objects, with no compiler cache, old and new;
#  - incremental: the whole default build after touching one capture window source, the compiler cache off for that
#    step; the new way in the build folder of Tools/build.sh (brought up to date first), the old way only with
#    BENCH_OLD_INCREMENTAL=1 (in a folder of its own, whose first build is then a full one).
# The other build folders are made in the checkout and removed at the end. BENCH_JOBS (4 by default) sets the jobs;
# BENCH_PARTS ("cold incremental" by default) which parts run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../Tools/env.sh"
jobs="${BENCH_JOBS:-4}"
bash "$KORVANE_ROOT/Tools/setup.sh" >/dev/null
work="$(mktemp -d "$KORVANE_ROOT/_bench-build-time.XXXXXX")"
touched="$KORVANE_ROOT/Src/Capture/WinCap.cpp"
[ -f "$touched" ] || { echo "missing $touched" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

declare -A flags=([old]="-DKORVANE_PCH=OFF -DKORVANE_DEBUG_INFO=ON" [new]="-DKORVANE_PCH=ON -DKORVANE_DEBUG_INFO=OFF")
configure() {  # <folder> <way>
  # shellcheck disable=SC2086
  cmake -S "$KORVANE_ROOT" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" \
    -DKORVANE_DEPS_FILE="$KORVANE_DEPS/deps.cmake" -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache ${flags[$2]} >/dev/null
}
seconds() {  # <command>...: runs it quietly and prints the wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 || { tail -20 "$work/last.log" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ratio() { echo "scale=2; $1 / $2" | bc; }

parts="${BENCH_PARTS:-cold incremental}"
declare -A cold incremental
[[ " $parts " == *" cold "* ]] && for way in old new; do
  dir="$work/cold-$way"
  configure "$dir" "$way"
  objects=$(ninja -C "$dir" -t targets all | sed -n 's#^\(CMakeFiles/TestsCapture\.dir/[^:]*\.obj\): .*#\1#p')
  # shellcheck disable=SC2086
  cold[$way]=$(CCACHE_DISABLE=1 seconds ninja -C "$dir" -j "$jobs" korvane_capture $objects)
  echo "cold $way: ${cold[$way]} s"
  rm -rf "$dir"
done
if [ -n "${cold[new]:-}" ]; then
  echo "cold build (capture library and test objects): old ${cold[old]} s, new ${cold[new]} s," \
    "new/old $(ratio "${cold[new]}" "${cold[old]}")"
fi

[[ " $parts " == *" incremental "* ]] || exit 0
# Incremental, new way: the build folder of Tools/build.sh, brought up to date first.
KORVANE_JOBS=$jobs bash "$KORVANE_ROOT/Tools/build.sh" >"$work/last.log" 2>&1 || { tail -20 "$work/last.log" >&2; exit 1; }
touch "$touched"
incremental[new]=$(CCACHE_DISABLE=1 seconds ninja -C "$KORVANE_BUILD" -j "$jobs")
echo "incremental new: ${incremental[new]} s"
if [ "${BENCH_OLD_INCREMENTAL:-0}" = 1 ]; then
  dir="$work/incremental-old"
  configure "$dir" old
  ninja -C "$dir" -j "$jobs" >"$work/last.log" 2>&1 || { tail -20 "$work/last.log" >&2; exit 1; }
  touch "$touched"
  incremental[old]=$(CCACHE_DISABLE=1 seconds ninja -C "$dir" -j "$jobs")
  echo "incremental old: ${incremental[old]} s"
  rm -rf "$dir"
fi

if [ -n "${incremental[old]:-}" ]; then
  echo "incremental build after touching $(basename "$touched"): old ${incremental[old]} s, new ${incremental[new]} s," \
    "new/old $(ratio "${incremental[new]}" "${incremental[old]}")"
else
  echo "incremental build after touching $(basename "$touched"): new ${incremental[new]} s"
fi
