#include "Video/CapVideo.h"

CapVideo::CapVideo(WinCap* window) : owner(window) {}

CapVideo::~CapVideo() {
    if (thread.joinable()) {
        thread.request_stop();
        if (mp4) mp4->stopRequested = true;
        if (animated) animated->stop = true;
        thread.join();
    }
    tap.reset();
    outputs.clear();
    animated.reset();
    mp4.reset();
    delete bar;
}

// Stops the running recording and deletes its file.
void CapVideo::discard() {
    if (mp4) {
        mp4->silent = true;
        mp4->stopRequested = true;
    }
    if (animated) animated->stop = true;
    if (thread.joinable()) thread.join();
    const std::wstring path = mp4 ? mp4->outputPath : animated ? animated->path : std::wstring();
    if (!path.empty()) DeleteFileW(path.c_str());
    mp4.reset();
    animated.reset();
}
