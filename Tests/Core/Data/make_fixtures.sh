#!/usr/bin/env bash
# Makes the image fixtures of the Core tests with independent tools: ImageMagick (convert, which writes APNG
# through ffmpeg) and the libwebp tools (img2webp). Run from anywhere; the files land beside this script.
# Needs: imagemagick, ffmpeg, webp (Debian packages), python3.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 4x3 pattern with distinct pixels: R = 40x+10, G = 60y+20, B = (17xy+5) mod 256, A = 255-40x.
python3 - "$work" <<'PY'
import sys
out = sys.argv[1]
rgba = bytearray()
for y in range(3):
    for x in range(4):
        rgba += bytes([40 * x + 10, 60 * y + 20, (17 * x * y + 5) % 256, 255 - 40 * x])
open(out + "/pattern.rgba", "wb").write(rgba)
open(out + "/pattern.rgb", "wb").write(bytes(b for i, b in enumerate(rgba) if i % 4 != 3))
PY
convert -size 4x3 -depth 8 rgba:"$work/pattern.rgba" -strip PNG32:pattern.png
convert -size 4x3 -depth 8 rgb:"$work/pattern.rgb" BMP3:pattern.bmp
convert -size 4x3 -depth 8 rgba:"$work/pattern.rgba" -define webp:lossless=true -define webp:exact=true pattern.webp
# Two flat halves survive JPEG nearly unchanged.
convert -size 8x8 xc:'rgb(200,40,30)' -size 8x8 xc:'rgb(20,60,220)' +append -quality 95 halves.jpg

# GIF 8x6: red (200 ms), then a blue 4x3 frame at (2,1) disposed to background (500 ms), then a green 2x2 frame at
# (0,0) with 5 s (clamped to 1000 ms).
convert -loop 0 \
  -delay 20 -dispose none -size 8x6 xc:'rgb(255,0,0)' \
  \( -delay 50 -dispose background -size 4x3 xc:'rgb(0,0,255)' -repage 8x6+2+1 \) \
  \( -delay 500 -dispose none -size 2x2 xc:'rgb(0,255,0)' -repage 8x6+0+0 \) \
  anim.gif

# APNG 6x4 of three flat frames, 40 ms each (ffmpeg writes one APNG frame per 1/25 s).
convert -delay 4 -size 6x4 xc:'rgb(255,0,0)' xc:'rgb(0,255,0)' xc:'rgb(0,0,255)' -loop 0 apng:anim.apng
mv anim.apng anim-apng.png
chmod 644 anim-apng.png

# Animated WebP 5x4, lossless: three flat frames of 80 ms, 300 ms and 1500 ms (clamped to 1000 ms); the last one
# half transparent.
convert -size 5x4 xc:'rgb(255,0,0)' "$work/f1.png"
convert -size 5x4 xc:'rgb(0,255,0)' "$work/f2.png"
convert -size 5x4 xc:'rgba(0,0,255,0.5)' "$work/f3.png"
img2webp -loop 0 -lossless -d 80 "$work/f1.png" -d 300 "$work/f2.png" -d 1500 "$work/f3.png" -o anim.webp
