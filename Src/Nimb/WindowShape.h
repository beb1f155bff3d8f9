#pragma once
// Holes for layered windows where nothing composes them over what lies below (Wine on a bare X server, Windows
// with composition off): there a transparent pixel shows black. Such a system cuts a layered window's shape by
// its colour key, so a frame shown with black as the key leaves its transparent pixels out (rounded corners,
// gaps between bars) while its real black pixels are lifted to (1, 1, 1) for the moment it goes out.
#include <windows.h>

#include <cstdint>

namespace Nimb {

// Whether the system composes layered windows over what lies below them.
bool layeredWindowsComposed();

// Shows the area of a layered window's frame (top-down premultiplied BGRA held by source, width x height, the
// window rectangle's pixels) at the opacity; with cutHoles, where layered windows are not composed, the pixels
// that show nothing (alpha 0 or 1) are cut out of the window. The frame's pixels are as they were afterwards.
bool showLayeredFrame(HWND hwnd, HDC source, uint32_t* bits, int width, int height, const RECT& area, BYTE opacity,
                      bool cutHoles);

}  // namespace Nimb
