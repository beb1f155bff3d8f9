#!/usr/bin/env bash
# Build time of three ways, in the same run on the same machine:
#   old:   no precompiled headers, debug information, each file compiled alone;
#   pch:   precompiled headers, no debug information, each file compiled alone;
#   new:   precompiled headers, no debug information, unity batches (the default build).
#  - cold: with no compiler cache, the capture library and the capture test program's objects (with the tests' shared
#    support), or with BENCH_COLD=all the whole default build; BENCH_WAYS ("old pch new" by default) which ways;
#  - incremental: the whole default build after touching one capture window source, the compiler cache off for that
#    step; the new way in the build folder of Tools/build.sh (brought up to date first), the other ways only with
#    BENCH_OLD_INCREMENTAL=1 (each in a folder of its own, whose first build is then a full one).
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

declare -A flags=([old]="-DKORVANE_PCH=OFF -DKORVANE_DEBUG_INFO=ON -DKORVANE_UNITY=OFF"
  [pch]="-DKORVANE_PCH=ON -DKORVANE_DEBUG_INFO=OFF -DKORVANE_UNITY=OFF"
  [new]="-DKORVANE_PCH=ON -DKORVANE_DEBUG_INFO=OFF -DKORVANE_UNITY=ON")
ways="${BENCH_WAYS:-old pch new}"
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
# The CPU time the build's processes took (user and system), written to <file>.cpu; prints the wall time. On a
# shared machine the CPU time varies less with the load than the wall time does.
cpu_seconds() {  # <file> <command>...
  local file="$1" TIMEFORMAT='%U %S' times
  shift
  times=$( { time seconds "$@" >"$file.wall"; } 2>&1 ) || return 1
  echo "$times" | awk '{print $1 + $2}' >"$file.cpu"
  cat "$file.wall"
}
ratio() { echo "scale=2; $1 / $2" | bc; }

parts="${BENCH_PARTS:-cold incremental}"
declare -A cold=() cold_cpu=() incremental=()
[[ " $parts " == *" cold "* ]] && for way in $ways; do
  dir="$work/cold-$way"
  configure "$dir" "$way"
  if [ "${BENCH_COLD:-capture}" = all ]; then
    targets=all
  else
    targets="korvane_capture $(ninja -C "$dir" -t targets all |
      sed -n 's#^\(CMakeFiles/\(TestsCapture\|korvane_test_support\)\.dir/[^:]*\.obj\): .*#\1#p')"
  fi
  # shellcheck disable=SC2086
  cold[$way]=$(CCACHE_DISABLE=1 cpu_seconds "$dir" ninja -C "$dir" -j "$jobs" $targets)
  cold_cpu[$way]=$(cat "$dir.cpu")
  echo "cold $way: ${cold[$way]} s, compiler CPU ${cold_cpu[$way]} s"
  rm -rf "$dir"
done
if [ ${#cold[@]} -gt 0 ]; then
  line="cold build (${BENCH_COLD:-capture}):"
  for way in $ways; do line+=" $way ${cold[$way]} s,"; done
  for base in old pch; do
    [ -n "${cold[$base]:-}" ] && [ -n "${cold[new]:-}" ] && line+=" new/$base $(ratio "${cold[new]}" "${cold[$base]}")" \
      && line+=" (CPU $(ratio "${cold_cpu[new]}" "${cold_cpu[$base]}")),"
  done
  echo "${line%,}"
fi

[[ " $parts " == *" incremental "* ]] || exit 0
# Incremental, new way: the build folder of Tools/build.sh, brought up to date first.
KORVANE_JOBS=$jobs bash "$KORVANE_ROOT/Tools/build.sh" >"$work/last.log" 2>&1 || { tail -20 "$work/last.log" >&2; exit 1; }
touch "$touched"
incremental[new]=$(CCACHE_DISABLE=1 seconds ninja -C "$KORVANE_BUILD" -j "$jobs")
echo "incremental new: ${incremental[new]} s"
if [ "${BENCH_OLD_INCREMENTAL:-0}" = 1 ]; then
  for way in $ways; do
    [ "$way" = new ] && continue
    dir="$work/incremental-$way"
    configure "$dir" "$way"
    ninja -C "$dir" -j "$jobs" >"$work/last.log" 2>&1 || { tail -20 "$work/last.log" >&2; exit 1; }
    touch "$touched"
    incremental[$way]=$(CCACHE_DISABLE=1 seconds ninja -C "$dir" -j "$jobs")
    echo "incremental $way: ${incremental[$way]} s"
    rm -rf "$dir"
  done
fi

line="incremental build after touching $(basename "$touched"):"
for way in old pch new; do [ -n "${incremental[$way]:-}" ] && line+=" $way ${incremental[$way]} s,"; done
for base in old pch; do
  [ -n "${incremental[$base]:-}" ] && line+=" new/$base $(ratio "${incremental[new]}" "${incremental[$base]}"),"
done
echo "${line%,}"
