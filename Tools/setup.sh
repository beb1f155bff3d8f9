#!/usr/bin/env bash
# Installs what the build needs on Debian 12 and builds the dependencies for MinGW into the cache
# (outside the source tree, keyed by version). Safe to run again: finished steps are skipped.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei nlohmann-json3-dev libz-mingw-w64-dev
  googletest cmake ninja-build ccache dpkg-dev tcl file qpdf poppler-utils libxml2-utils libreoffice-impress
  qrencode zint zbar-tools webp pngcheck ffmpeg)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${PACKAGES[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || missing+=("$p")
done
need_src=0
[ -n "$(apt-cache showsrc libwebp 2>/dev/null | sed -n 's/^Package: //p')" ] || need_src=1
if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
  if [ $need_src = 1 ]; then
    for f in /etc/apt/sources.list.d/debian.sources; do
      [ -f "$f" ] && as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src ' /etc/apt/sources.list; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee -a /etc/apt/sources.list >/dev/null
    fi
  fi
  echo "== installing packages: ${missing[*]:-none}"
  as_root apt-get update -qq
  [ ${#missing[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$KORVANE_DEPS" "$CCACHE_DIR"
TOOLCHAIN="$KORVANE_ROOT/cmake/mingw-w64.cmake"
CROSS=x86_64-w64-mingw32

srcdir() { # fetch a Debian source package into a scratch folder; prints the unpacked folder
  local pkg=$1 work=$2
  rm -rf "$work"; mkdir -p "$work"
  (cd "$work" && apt-get source -qq "$pkg" >/dev/null 2>&1)
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Yoga, from the npm package's C++ sources
YOGA_VER=1.9.3
YOGA="$KORVANE_DEPS/yoga-$YOGA_VER"
if [ ! -f "$YOGA/.done" ]; then
  echo "== building Yoga $YOGA_VER"
  work="$KORVANE_CACHE/work/yoga"; rm -rf "$work" "$YOGA"; mkdir -p "$work" "$YOGA/include/yoga" "$YOGA/lib"
  (cd "$work" && npm pack --silent "yoga-layout@$YOGA_VER" >/dev/null && tar xzf "yoga-layout-$YOGA_VER.tgz")
  cp "$work"/package/sources/yoga/*.h "$YOGA/include/yoga/"
  for f in "$work"/package/sources/yoga/*.cpp; do
    $CROSS-g++-posix -std=c++17 -O2 -c "$f" -I"$work/package/sources" -o "$work/$(basename "$f" .cpp).o"
  done
  $CROSS-ar rcs "$YOGA/lib/libyoga.a" "$work"/*.o
  touch "$YOGA/.done"
fi

# libwebp (encoder, decoder, mux, demux), from Debian's source package
WEBP_VER=$(apt-cache showsrc libwebp | sed -n 's/^Version: //p' | head -n 1)
WEBP="$KORVANE_DEPS/libwebp-$WEBP_VER"
if [ ! -f "$WEBP/.done" ]; then
  echo "== building libwebp $WEBP_VER"
  work="$KORVANE_CACHE/work/libwebp"; src=$(srcdir libwebp "$work"); rm -rf "$WEBP"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$WEBP" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON >/dev/null
  cmake --build "$work/build" -j "$KORVANE_JOBS" >/dev/null
  cmake --install "$work/build" >/dev/null
  touch "$WEBP/.done"
fi

# SQLite: the amalgamation is made natively from Debian's source tree, then compiled for MinGW
SQLITE_VER=$(apt-cache showsrc sqlite3 | sed -n 's/^Version: //p' | head -n 1)
SQLITE="$KORVANE_DEPS/sqlite-$SQLITE_VER"
if [ ! -f "$SQLITE/.done" ]; then
  echo "== building SQLite $SQLITE_VER"
  work="$KORVANE_CACHE/work/sqlite"; src=$(srcdir sqlite3 "$work"); rm -rf "$SQLITE"; mkdir -p "$SQLITE/include" "$SQLITE/lib"
  (cd "$src" && ./configure >/dev/null && make -j "$KORVANE_JOBS" sqlite3.c >/dev/null)
  cp "$src/sqlite3.h" "$src/sqlite3ext.h" "$SQLITE/include/"
  $CROSS-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=1 -DSQLITE_ENABLE_FTS5 \
    -c "$src/sqlite3.c" -o "$work/sqlite3.o"
  $CROSS-ar rcs "$SQLITE/lib/libsqlite3.a" "$work/sqlite3.o"
  touch "$SQLITE/.done"
fi

# GoogleTest, from the sources Debian's googletest package installs
GTEST_VER=$(dpkg-query -W -f='${Version}' googletest)
GTEST="$KORVANE_DEPS/googletest-$GTEST_VER"
if [ ! -f "$GTEST/.done" ]; then
  echo "== building GoogleTest $GTEST_VER"
  work="$KORVANE_CACHE/work/googletest"; rm -rf "$work" "$GTEST"
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$GTEST" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work" -j "$KORVANE_JOBS" >/dev/null
  cmake --install "$work" >/dev/null
  touch "$GTEST/.done"
fi
# nlohmann-json: Debian's header-only package, copied so the MinGW build sees no other host header
JSON_VER=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
JSON="$KORVANE_DEPS/nlohmann-json-$JSON_VER"
if [ ! -f "$JSON/.done" ]; then
  rm -rf "$JSON"; mkdir -p "$JSON/include"
  cp -r /usr/include/nlohmann "$JSON/include/"
  touch "$JSON/.done"
fi
# minizip (reading ZIP archives), from Debian's source package: the reader and its Win32 file functions
MINIZIP_VER=$(apt-cache showsrc minizip | sed -n 's/^Version: //p' | head -n 1)
MINIZIP="$KORVANE_DEPS/minizip-$MINIZIP_VER"
if [ ! -f "$MINIZIP/.done" ]; then
  echo "== building minizip $MINIZIP_VER"
  work="$KORVANE_CACHE/work/minizip"; src=$(srcdir minizip "$work"); rm -rf "$MINIZIP"; mkdir -p "$MINIZIP/include/minizip" "$MINIZIP/lib"
  for f in unzip ioapi iowin32; do
    $CROSS-gcc-posix -O2 -c "$src/$f.c" -o "$work/$f.o"
  done
  cp "$src/unzip.h" "$src/ioapi.h" "$src/iowin32.h" "$MINIZIP/include/minizip/"
  $CROSS-ar rcs "$MINIZIP/lib/libminizip.a" "$work"/unzip.o "$work"/ioapi.o "$work"/iowin32.o
  touch "$MINIZIP/.done"
fi
# Clipper (polygon union and difference of the highlight overlay), from Debian's source package libpolyclipping
CLIPPER_VER=$(apt-cache showsrc libpolyclipping | sed -n 's/^Version: //p' | head -n 1)
CLIPPER="$KORVANE_DEPS/polyclipping-$CLIPPER_VER"
if [ ! -f "$CLIPPER/.done" ]; then
  echo "== building Clipper $CLIPPER_VER"
  work="$KORVANE_CACHE/work/polyclipping"; src=$(srcdir libpolyclipping "$work"); rm -rf "$CLIPPER"; mkdir -p "$CLIPPER/include/polyclipping" "$CLIPPER/lib"
  $CROSS-g++-posix -std=c++17 -O2 -c "$src/cpp/clipper.cpp" -o "$work/clipper.o"
  cp "$src/cpp/clipper.hpp" "$CLIPPER/include/polyclipping/"
  $CROSS-ar rcs "$CLIPPER/lib/libpolyclipping.a" "$work/clipper.o"
  touch "$CLIPPER/.done"
fi
# ZBar (QR codes and linear barcodes), from Debian's source package: only the image scanner with the QR, EAN/UPC,
# Code 128, Code 39 and ITF decoders is built (no video, window or processor, no PDF417 or other decoders). Its QR
# text decoding includes <iconv.h>, which MinGW lacks: a header of the three calls is written here and the program
# supplies them (Src/Ocr/ZbarIconv.cpp). The suffix after the version names this recipe.
ZBAR_VER=$(apt-cache showsrc zbar | sed -n 's/^Version: //p' | head -n 1)
ZBAR="$KORVANE_DEPS/zbar-$ZBAR_VER-k1"
if [ ! -f "$ZBAR/.done" ]; then
  echo "== building ZBar $ZBAR_VER"
  work="$KORVANE_CACHE/work/zbar"; src=$(srcdir zbar "$work"); rm -rf "$ZBAR"; mkdir -p "$ZBAR/include" "$ZBAR/lib" "$work/inc" "$work/obj"
  cat > "$work/inc/config.h" <<'CH'
#define ENABLE_EAN 1
#define ENABLE_I25 1
#define ENABLE_CODE39 1
#define ENABLE_CODE128 1
#define ENABLE_QRCODE 1
#define ENABLE_DATABAR 0
#define ENABLE_CODE93 0
#define ENABLE_CODABAR 0
#define ENABLE_PDF417 0
#define ENABLE_SQCODE 0
#define HAVE_ERRNO_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_UNISTD_H 1
#define NO_STATS 1
#define ZNO_MESSAGES 1
#define ZBAR_VERSION_MAJOR 0
#define ZBAR_VERSION_MINOR 23
#define ZBAR_VERSION_PATCH 92
CH
  cat > "$work/inc/iconv.h" <<'CH'
#ifndef KORVANE_ZBAR_ICONV_H
#define KORVANE_ZBAR_ICONV_H
#include <stddef.h>
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft);
int iconv_close(iconv_t cd);
#endif
CH
  for f in config error symbol image convert refcnt img_scanner scanner decoder misc video video/null \
      decoder/ean decoder/i25 decoder/code39 decoder/code128 decoder/qr_finder qrcode/qrdec qrcode/qrdectxt \
      qrcode/rs qrcode/isaac qrcode/bch15_5 qrcode/binarize qrcode/util; do
    $CROSS-gcc-posix -O2 -w -I"$work/inc" -I"$src/include" -I"$src/zbar" -c "$src/zbar/$f.c" -o "$work/obj/${f//\//_}.o"
  done
  cp -r "$src/include/zbar.h" "$src/include/zbar" "$ZBAR/include/"
  $CROSS-ar rcs "$ZBAR/lib/libzbar.a" "$work"/obj/*.o
  touch "$ZBAR/.done"
fi
# cgif (GIF encoder of animated recordings): bookworm has no cgif, so trixie's source package is fetched through a
# deb-src entry for trixie on the machine's own Debian mirror, present only while it is fetched (every other source
# package stays bookworm's). The first build found is kept, whatever its version.
CGIF=$(ls -d "$KORVANE_DEPS"/cgif-*/.done 2>/dev/null | head -n 1 || true); CGIF=${CGIF%/.done}
if [ -z "$CGIF" ]; then
  trixie_src=/etc/apt/sources.list.d/korvane-trixie-src.sources
  mirror=$(sed -n 's/^URIs: //p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
  printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" | as_root tee "$trixie_src" >/dev/null
  as_root apt-get update -qq
  CGIF_VER=$(apt-cache showsrc cgif | sed -n 's/^Version: //p' | sort -V | tail -n 1)
  CGIF="$KORVANE_DEPS/cgif-$CGIF_VER"
  echo "== building cgif $CGIF_VER"
  work="$KORVANE_CACHE/work/cgif"; rm -rf "$work" "$CGIF"; mkdir -p "$work" "$CGIF/include" "$CGIF/lib"
  (cd "$work" && apt-get source -qq "cgif=$CGIF_VER" >/dev/null 2>&1) || true
  as_root rm -f "$trixie_src"
  as_root apt-get update -qq
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  for f in cgif cgif_raw; do
    $CROSS-gcc-posix -O2 -std=c99 -I"$src/inc" -c "$src/src/$f.c" -o "$work/$f.o"
  done
  cp "$src/inc/cgif.h" "$CGIF/include/"
  $CROSS-ar rcs "$CGIF/lib/libcgif.a" "$work/cgif.o" "$work/cgif_raw.o"
  touch "$CGIF/.done"
fi
rm -rf "$KORVANE_CACHE/work"

# The Wine prefix, made without the Mono and Gecko installers
if [ ! -f "$WINEPREFIX/.done" ]; then
  echo "== creating the Wine prefix"
  rm -rf "$WINEPREFIX"
  "$WINELOADER" wineboot -i >/dev/null 2>&1 || true
  "$WINESERVER" -w
  touch "$WINEPREFIX/.done"
fi
# wineboot links the profile's Desktop, Documents, Downloads, Music, Pictures and Videos to the host's home: the
# program's captures would land there and its deleted files in the host's trash. They become real folders of the
# prefix (only the links go, never what they point to). Keyed by a marker, so that a prefix made earlier gets it too.
if [ ! -f "$WINEPREFIX/.own-profile-folders" ]; then
  echo "== making the profile folders of the Wine prefix its own"
  find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do rm -f -- "$link" && mkdir -p -- "$link"; done
  touch "$WINEPREFIX/.own-profile-folders"
fi
# Wine's X11 driver waits 2 s for a window manager whenever a full-screen popup closes (the capture window, the
# click shield); Xvfb has none. Unmanaged windows close at once.
if ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  "$WINESERVER" -w
fi

# A program that crashes would have Wine's debugger wait on a dialog that nobody on Xvfb answers (a test then runs
# into its time-out); without the dialog the debugger prints the backtrace and the program ends.
if ! grep -q '^"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$WINELOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$WINESERVER" -w
fi

# Wine's UI fonts have no Chinese glyphs: system controls (tray tooltip, common-controls tooltips, dialogs) would
# show empty boxes. Their families are linked to the installed CJK font. Keyed by a marker, so that a prefix made
# earlier (or copied from one) gets the links too.
if [ ! -f "$WINEPREFIX/.cjk-font-links" ]; then
  echo "== linking the Wine UI fonts to WenQuanYi Micro Hei"
  "$WINESERVER" -p5 2>/dev/null || true
  for face in "Tahoma" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    "$WINELOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
  done
  "$WINESERVER" -w
  touch "$WINEPREFIX/.cjk-font-links"
fi

cat > "$KORVANE_DEPS/deps.cmake" <<CM
set(KORVANE_YOGA_DIR "$YOGA")
set(KORVANE_WEBP_DIR "$WEBP")
set(KORVANE_SQLITE_DIR "$SQLITE")
set(KORVANE_GTEST_DIR "$GTEST")
set(KORVANE_JSON_DIR "$JSON")
set(KORVANE_MINIZIP_DIR "$MINIZIP")
set(KORVANE_CLIPPER_DIR "$CLIPPER")
set(KORVANE_ZBAR_DIR "$ZBAR")
set(KORVANE_CGIF_DIR "$CGIF")
CM
