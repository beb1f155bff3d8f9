#!/usr/bin/env bash
# Makes the README's pictures from the current build: Korvane.exe runs under Wine on a private Xvfb display with a
# copy of the Wine prefix, a Notepad window puts real text on screen, and xdotool drives the program as a person
# would: an area capture with a selection and shapes, a pin of it, the clipboard panel, the image editor with two
# captures and the settings centre. Each step waits until the screen has stopped changing.
# Usage: bash Tools/screenshots.sh [output folder, default docs/]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
out=$(realpath -m "${1:-$KORVANE_ROOT/docs}")
bash "$KORVANE_ROOT/Tools/build.sh" --target Korvane
mkdir -p "$out" "$KORVANE_CACHE"
scratch=$(mktemp -d "$KORVANE_CACHE/screenshots-XXXXXX")

finish() {
  WINEPREFIX="$scratch/prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT

# The prefix: links to the set-up's files, real copies of what Wine writes (as Tools/test-sandbox.sh does).
base="$WINEPREFIX"
export WINEPREFIX="$scratch/prefix"
cp -a --link "$base" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -a "$base" "$WINEPREFIX"; }
for f in "$base"/*.reg; do cp -a --remove-destination "$f" "$WINEPREFIX/${f#"$base"/}"; done
for d in users ProgramData; do
  rm -rf "${WINEPREFIX:?}/drive_c/$d"
  [ -d "$base/drive_c/$d" ] && cp -a "$base/drive_c/$d" "$WINEPREFIX/drive_c/$d"
done
find "$WINEPREFIX/drive_c/users" -type l -lname '/*' -exec sh -c 'rm "$1" && mkdir "$1"' _ {} \;

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do grep -q '^[0-9]' "$scratch/display" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$scratch/display")"
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINELOADER" wineboot </dev/null >/dev/null 2>&1

# The id of the first window whose title matches, once there is one.
wait_window() {
  local id
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  echo "no window \"$1\"; the windows are:" >&2
  xdotool search --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done >&2
  return 1
}
# Until two screenshots half a second apart are the same (the program has painted what the last input asked for).
wait_still() {
  local last="" now
  for _ in $(seq 1 60); do
    sleep 0.5
    now=$(import -window root rgb:- | md5sum)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}
drag() { xdotool mousemove "$1" "$2" mousedown 1 mousemove $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 )) mousemove "$3" "$4" mouseup 1; wait_still; }
# Saves the screen's rectangle WxH+X+Y, or a window when the second argument is a window id.
save_root() { import -window root -crop "$2" +repage -strip "$out/$1"; }
save_window() { import -window "$2" -strip "$out/$1"; }

# What is on screen: a text document in Notepad.
cat >"$scratch/notes.txt" <<'EOF'
Release checklist - Korvane 1.0

1. Build the installer and the portable archive.
2. Check the capture window on every monitor: selection, magnifier, tool bars.
3. Review the translations (English, Simplified Chinese).
4. Pin the final screenshots in the review meeting.
5. Publish the release notes and the download digests.

Open questions
- Default hotkey for the image editor?
- Keep the clipboard history encrypted by default?
EOF
sed -i 's/$/\r/' "$scratch/notes.txt"
"$WINELOADER" notepad "Z:${scratch//\//\\}\\notes.txt" >/dev/null 2>&1 &
disown
notepad=$(wait_window 'Notepad$')

# Korvane in portable mode: English, no autostart, and keys for the pin, the editor and the settings centre.
mkdir "$scratch/app"
cp "$KORVANE_BUILD/Korvane.exe" "$scratch/app/"
printf '%s' '{"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,"updateCheckFreq":3},"features":{"screenshotDir":"C:\\users\\Public\\Pictures"},"toolPin":{"commandKeys":{"cmd_pin":"P"}},"shortcutKey":{"make_collage":"Ctrl+Alt+E","show_main":"Ctrl+Alt+S"}}' |
  iconv -f utf-8 -t utf-16 >"$scratch/app/config.json"
"$WINELOADER" "$scratch/app/Korvane.exe" >/dev/null 2>&1 &
disown
# The program is up once its tray icon shows (Wine's tray window opens for it); the hotkeys come with the icon.
wait_window '^Wine System Tray$' >/dev/null
wait_still

# Notepad in front with the keyboard focus: a click on its caption (there is no window manager to ask).
focus_notepad() { xdotool mousemove 600 8 click 1; xdotool windowfocus --sync "$notepad"; wait_still; }

# 1. The capture window: a selection over the list, a rectangle, an arrow and a number, with the main and style bars.
focus_notepad
xdotool key F1
wait_window '^Korvane 墨川$' >/dev/null
wait_still
drag 4 40 720 330
xdotool key 1
drag 20 88 440 126
xdotool key 2
drag 650 290 460 132
xdotool key 5
xdotool mousemove 620 90 click 1
xdotool mousemove 1500 900
wait_still
save_root capture.png 1000x480+0+0

# 2. A pin of it, dragged aside.
xdotool key p
wait_still
drag 300 200 700 530
xdotool mousemove 1500 900
wait_still
save_root pin.png 800x400+400+320

# 3. The clipboard panel, after two lines of the document were copied.
xdotool mousemove 300 700 click 1
focus_notepad
xdotool key ctrl+Home shift+End ctrl+c
wait_still
xdotool key Down Down Down shift+End ctrl+c
wait_still
xdotool mousemove 1200 300 key alt+v
panel=$(wait_window '^Korvane 剪切板$')
xdotool mousemove 1800 1000
wait_still
save_window clipboard.png "$panel"
xdotool key Escape
wait_still

# 4. The image editor with two captures side by side.
for area in "4 40 460 150" "4 150 460 260"; do
  focus_notepad
  xdotool key F1
  wait_window '^Korvane 墨川$' >/dev/null
  wait_still
  # shellcheck disable=SC2086
  drag $area
  xdotool key ctrl+c
  wait_still
  focus_notepad
  xdotool key ctrl+alt+e
  editor=$(wait_window '^Image Edit$')
  xdotool windowactivate --sync "$editor" 2>/dev/null || xdotool windowfocus --sync "$editor"
  wait_still
  xdotool key ctrl+v
  wait_still
done
xdotool mousemove 1900 1070
wait_still
save_window editor.png "$editor"

# 5. The settings centre.
focus_notepad
xdotool key ctrl+alt+s
settings=$(wait_window '^Korvane Settings$')
xdotool mousemove 1900 1070
wait_still
save_window settings.png "$settings"

echo "pictures in $out:"
ls -l "$out"/*.png
