#!/bin/sh
# Makes the code pictures of the barcode tests with independent encoders (Debian's qrencode and zint).
set -e
cd "$(dirname "$0")"
qrencode -s 4 -m 2 -o qr-text.png 'Korvane QR 墨川 test'
qrencode -s 4 -m 2 -o qr-link.png 'https://example.invalid/korvane?q=1'
zint --barcode=13 --scale=2 -d '590123412345' -o ean13.png
zint --barcode=13 --scale=2 -d '9638507' -o ean8.png
zint --barcode=34 --scale=2 -d '03600029145' -o upca.png
zint --barcode=37 --scale=2 -d '0425261' -o upce.png
zint --barcode=20 --scale=2 -d 'Korvane-128' -o code128.png
zint --barcode=8 --scale=2 -d 'KORVANE39' -o code39.png
zint --barcode=3 --scale=2 -d '12345678' -o itf.png
zint --barcode=71 --scale=4 -d 'Korvane DataMatrix' -o datamatrix.png
zint --barcode=55 --scale=2 -d 'Korvane PDF417' -o pdf417.png
# Unlabelled 8-bit text: Latin-1 bytes, and Shift-JIS kanji ("日本語").
printf 'caf\351 cr\350me' | qrencode -s 4 -m 2 -o qr-latin1.png
printf '\223\372\226\173\214\352' | qrencode -k -s 4 -m 2 -o qr-sjis.png
