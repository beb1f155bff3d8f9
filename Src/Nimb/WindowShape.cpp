#include "Nimb/WindowShape.h"

#include <dwmapi.h>

#include <vector>

namespace Nimb {

bool layeredWindowsComposed() {
    BOOL on = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&on)) && on;
}

bool showLayeredFrame(HWND hwnd, HDC source, uint32_t* bits, int width, int height, const RECT& area, BYTE opacity,
                      bool cutHoles) {
    static const bool composed = layeredWindowsComposed();
    const bool keyed = cutHoles && !composed && bits;
    // Black pixels that show something are lifted off the key while the frame goes out.
    std::vector<uint32_t*> lifted;
    if (keyed) {
        const RECT frame{0, 0, width, height};
        RECT scan{};
        IntersectRect(&scan, &area, &frame);
        for (LONG y = scan.top; y < scan.bottom; ++y)
            for (uint32_t *p = bits + size_t(y) * width + scan.left, *end = p + (scan.right - scan.left); p < end; ++p)
                if (!(*p & 0xFFFFFFu) && (*p >> 24) > 1) {
                    lifted.push_back(p);
                    *p |= 0x010101u;
                }
    }
    POINT origin{0, 0};
    SIZE size{width, height};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO info{sizeof info};
    info.hdcSrc = source;
    info.pptSrc = &origin;
    info.psize = &size;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA | (keyed ? ULW_COLORKEY : 0);
    info.crKey = RGB(0, 0, 0);
    info.prcDirty = &area;
    // Only the area goes out; the system keeps the rest of what the window shows.
    bool shown = UpdateLayeredWindowIndirect(hwnd, &info) ||
                 UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, source, &origin, info.crKey, &blend, info.dwFlags);
    for (uint32_t* p : lifted) *p &= ~0x010101u;
    return shown;
}

}  // namespace Nimb
