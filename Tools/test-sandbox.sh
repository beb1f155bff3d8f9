#!/usr/bin/env bash
# Runs one test program under Wine in a sandbox of its own (ctest's emulator for the Windows test programs), so that
# ctest runs test programs side by side:
# - a private Xvfb display: its own pointer, keyboard focus, foreground window and X clipboard;
# - a copy of the Wine prefix that the set-up made, with its own wineserver: its own Windows clipboard, desktops,
#   named objects, process ids, registry and temporary folder;
# - a folder of links to the built programs, so that what a test writes beside its program stays its own.
# All of it is removed when the test ends, also when it fails; when ctest kills it at its time-out, a detached
# watcher removes it.
# Usage: test-sandbox.sh <program> [arguments...]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"

# Ends the sandbox's Wine processes, wineserver and display and removes its folder.
remove_sandbox() {
  local box=$1
  [ -d "$box" ] || return 0
  if [ -d "$box/prefix" ]; then
    WINEPREFIX="$box/prefix" "$WINESERVER" -k </dev/null >/dev/null 2>&1
    WINEPREFIX="$box/prefix" "$WINESERVER" -w </dev/null >/dev/null 2>&1
  fi
  [ -s "$box/xvfb.pid" ] && kill "$(cat "$box/xvfb.pid")" 2>/dev/null
  rm -rf "$box"
}

# What the runner does as it ends: its Wine processes and then its display are told to go (a Wine process still
# writing to the test's output holds ctest until it has gone); the watcher, when there is one, removes the rest
# meanwhile ctest goes on. The runner does not wait for them: ending the Wine processes takes most of a second.
end_sandbox() {
  if [ -s "$box/watcher.pid" ] && kill -0 "$(cat "$box/watcher.pid")" 2>/dev/null; then
    ( [ -d "$box/prefix" ] && WINEPREFIX="$box/prefix" "$WINESERVER" -k
      [ -s "$box/xvfb.pid" ] && kill "$(cat "$box/xvfb.pid")" ) </dev/null >/dev/null 2>&1 &
  else
    remove_sandbox "$box"
  fi
}

if [ "${1:-}" = --watch ]; then   # the watcher: waits for the sandbox's runner to end, then removes what is left
  while kill -0 "$2" 2>/dev/null; do sleep 2; done
  remove_sandbox "$3"
  exit 0
fi

# The whole run is one function, read before it starts: editing this file meanwhile does not change running tests.
run_sandbox() {
  program=$1
  shift
  name=$(basename "$program" .exe)
  [ -n "${GTEST_SHARD_INDEX:-}" ] && name="$name-$GTEST_SHARD_INDEX"
  base="$WINEPREFIX"
  [ -f "$base/system.reg" ] || { echo "no Wine prefix at $base (run Tools/setup.sh)" >&2; exit 2; }
  mkdir -p "$KORVANE_CACHE/sandboxes"
  box=$(mktemp -d "$KORVANE_CACHE/sandboxes/$name-XXXXXX")
  # ctest kills a test at its time-out with SIGKILL, which no trap sees: a watcher in a session of its own (outside
  # the process tree that ctest kills) cleans up then.
  (setsid bash "$here/test-sandbox.sh" --watch $$ "$box" </dev/null >/dev/null 2>&1 & echo $! >"$box/watcher.pid")
  trap end_sandbox EXIT
  trap 'exit 143' TERM INT HUP

  # The display, started first so that it comes up while the prefix is copied: Xvfb takes the first free number
  # itself and reports it once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$box/display" </dev/null >/dev/null 2>&1 &
  echo $! >"$box/xvfb.pid"

  # The prefix: hard links to the base's files, except what Wine or a test may write in place, which is copied for
  # real: the registry (wineserver rewrites it), the .ini files, the user profiles and the program data. The rest
  # (system DLLs, fonts, programs) is only ever read; a copy takes a fraction of a second.
  # Wine updates a prefix made by another Wine version in place (its system DLLs): such a prefix is copied whole.
  prefix="$box/prefix"
  link=--link
  [ "$(cat "$base/.update-timestamp" 2>/dev/null)" = disable ] ||
    [ "$(cat "$base/.update-timestamp" 2>/dev/null)" = "$(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null)" ] || link=
  if ! cp -a $link "$base" "$prefix" 2>/dev/null; then
    rm -rf "$prefix"
    cp -a "$base" "$prefix" || exit 2
  fi
  for f in "$base"/*.reg "$base"/drive_c/windows/*.ini; do
    [ -f "$f" ] && cp -a --remove-destination "$f" "$prefix/${f#"$base"/}"
  done
  for d in users ProgramData; do
    rm -rf "${prefix:?}/drive_c/$d"
    [ -d "$base/drive_c/$d" ] && cp -a "$base/drive_c/$d" "$prefix/drive_c/$d"
  done
  # The profile's folders (Desktop, Documents, Pictures, ...) are real folders of the prefix (the set-up makes them
  # so) and the copy above keeps them: tests that save there do not meet each other's files, and a test sees where
  # a capture of the prefix lands.
  # A Korvane registered for autostart in the prefix (by Tools/run.sh) must not start with the session: the tests
  # start their own copies, and a resident one would take their place.
  awk '/^\[/ { run = index($0, "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run]") == 1 }
       !(run && /^"Korvane"=/)' "$prefix/user.reg" >"$prefix/user.reg.new" && mv "$prefix/user.reg.new" "$prefix/user.reg"

  # The programs of the build folder, linked into a folder of the sandbox.
  mkdir "$box/bin"
  built=$(find "$(dirname "$program")" -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dll' \))
  # shellcheck disable=SC2086  # file names of the build folder hold no blanks
  ln $built "$box/bin/" 2>/dev/null || cp $built "$box/bin/"

  # The display is up once Xvfb has reported its number.
  for _ in $(seq 1 300); do
    grep -q '^[0-9]' "$box/display" 2>/dev/null && break
    kill -0 "$(cat "$box/xvfb.pid")" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^[0-9]' "$box/display" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 2; }
  export DISPLAY=":$(head -1 "$box/display")"

  # One persistent wineserver for the test (a Wine process then starts fast), and Wine's own services started now,
  # detached from ctest's output pipes (they would hold them open).
  export WINEPREFIX="$prefix"
  # A tag that no other sandbox of the run has (process ids repeat across wineservers).
  KORVANE_TEST_TAG=$(basename "$box")
  export KORVANE_TEST_TAG
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINELOADER" wineboot </dev/null >/dev/null 2>&1

  "$WINELOADER" "$box/bin/$(basename "$program")" "$@" &
  wait $!
  local status=$?
  # Without its display every window the program makes fails, and its tests fail in ways that do not say why.
  if [ $status -ne 0 ] && ! kill -0 "$(cat "$box/xvfb.pid")" 2>/dev/null; then
    echo "the sandbox's display $DISPLAY had ended when the test program ended" >&2
  fi
  return $status
}

run_sandbox "$@"
exit $?
