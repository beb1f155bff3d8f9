// The scroll engine's one-frame grab.
#include "Win/LongCapture.h"

#include <algorithm>

#include "Capture/WinCap.h"

bool LongCapture::grabWith(std::vector<uint8_t>& pixels, int method) {
    pixels.clear();
    if (method < 0 || method >= static_cast<int>(sources.size()) || !sources[method]) return false;
    std::vector<HWND> ownWindows;
    if (owner && owner->hwnd) ownWindows.push_back(owner->hwnd);
    if (bar && bar->hwnd) ownWindows.push_back(bar->hwnd);
    pixels = sources[method]->grab(grabRect, ownWindows);
    const size_t full = static_cast<size_t>(std::max<LONG>(grabRect.right - grabRect.left, 0)) *
                        std::max<LONG>(grabRect.bottom - grabRect.top, 0) * 4;
    return full > 0 && pixels.size() == full;
}
