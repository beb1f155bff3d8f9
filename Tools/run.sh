#!/usr/bin/env bash
# Builds Korvane.exe and starts it under Wine, on the current display or on a private Xvfb.
# Arguments are passed to the program (for example --enter=capture).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$KORVANE_ROOT/Tools/build.sh" --target Korvane
korvane_start_display
trap korvane_stop_display EXIT
echo "Korvane is running on DISPLAY=$DISPLAY (Ctrl+C to stop)"
"$WINELOADER" "$KORVANE_BUILD/Korvane.exe" "$@"
