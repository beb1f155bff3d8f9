/*
 * Holds the one lens host and guards access to its frame source.
 */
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
    // The source runs under this lock, so a replaced source is no longer running once
    // setFrameSource returns; it must not call setFrameSource itself.
    std::lock_guard guard(frameSourceLock);
    return frameSource && frameSource(wanted, x, y, out);
}
