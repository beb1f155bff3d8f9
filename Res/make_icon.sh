#!/usr/bin/env bash
# Draws the program icon (Korvane.ico) with ImageMagick. The result is committed; run again only to change it.
set -euo pipefail
cd "$(dirname "$0")"
font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
convert -size 256x256 xc:none -fill '#1F3B57' -draw 'roundrectangle 12,12 244,244 56,56' \
  -fill '#5EC322' -draw 'rectangle 60,196 196,208' \
  -font "$font" -fill white -pointsize 150 -gravity center -annotate +0-12 '墨' \
  -define icon:auto-resize=256,64,48,32,24,16 Korvane.ico
