#include "Video/CapVideo.h"

CapVideo::CapVideo(WinCap* window) : owner(window) {}

CapVideo::~CapVideo() { delete bar; }

// Stops the running recording and deletes its file.
void CapVideo::discard() {
    mp4.reset();
    animated.reset();
}
