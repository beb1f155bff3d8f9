#include "Video/MagLens.h"

#include <algorithm>
#include <cmath>

MagLensHost& MagLensHost::instance() {
    static MagLensHost* host = new MagLensHost();  // never freed
    return *host;
}

void MagLensHost::setFrameSource(FrameSource source) {
    std::lock_guard guard(frameSourceLock);
    frameSource = std::move(source);
    hasFrameSource = static_cast<bool>(frameSource);
}

bool MagLensHost::readFrameSource(const RECT& wanted, int& x, int& y, std::vector<uint8_t>& out) {
    if (!hasFrameSource) return false;
    std::lock_guard guard(frameSourceLock);
    return frameSource && frameSource(wanted, x, y, out);
}

// The lens window comes with its own thread (the input display of recordings); until then the host keeps where
// and how large it is shown.
void MagLensHost::showAt(POINT center, float scale, float baseSize) {
    std::lock_guard guard(lock);
    position = int64_t(uint32_t(center.x)) | int64_t(center.y) << 32;
    size = std::max(32, int(std::lround(baseSize * scale)));
    active = true;
}

void MagLensHost::hide() {
    std::lock_guard guard(lock);
    active = false;
}
