# Shared environment of the build, run and test scripts. Sourced, not run.
KORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVANE_CACHE="${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane}"
KORVANE_DEPS="$KORVANE_CACHE/deps"
# One build folder per source checkout: a CMake cache only serves the tree that made it.
KORVANE_BUILD="${KORVANE_BUILD:-$KORVANE_CACHE/build-$(printf %s "$KORVANE_ROOT" | md5sum | cut -c1-10)}"
export KORVANE_ROOT KORVANE_CACHE KORVANE_DEPS KORVANE_BUILD
export CCACHE_DIR="$KORVANE_CACHE/ccache"
export CCACHE_BASEDIR="$KORVANE_ROOT"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Lets ccache serve the compiles that build and use the precompiled headers.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export WINEPREFIX="${WINEPREFIX:-$KORVANE_CACHE/wineprefix}"
export WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver
# Wine says nothing but the diagnostics meant for people (e.g. that no X display could be reached).
export WINEDEBUG="${WINEDEBUG:--all,err+winediag}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
KORVANE_JOBS="${KORVANE_JOBS:-$(nproc)}"

# Starts a private Xvfb when no display is set; the caller stops it with korvane_stop_display.
korvane_start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n=99
  for _ in $(seq 1 50); do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    KORVANE_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do
      kill -0 "$KORVANE_XVFB_PID" 2>/dev/null || break   # lost the race for this number: try the next
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    n=$((n + 1))
  done
  echo "Xvfb did not start" >&2
  return 1
}
korvane_stop_display() {
  if [ -n "${KORVANE_XVFB_PID:-}" ]; then kill "$KORVANE_XVFB_PID" 2>/dev/null || true; wait "$KORVANE_XVFB_PID" 2>/dev/null || true; fi
}
