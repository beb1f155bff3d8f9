// Link points: the recorder, its bar and the lens come with the screen recording.
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

CapVideo::CapVideo(WinCap* window) : owner(window) {}
CapVideo::~CapVideo() { delete bar; }
void CapVideo::syncOverlay() {}
// Stops the running recording and deletes its file.
void CapVideo::discard() {
    mp4.reset();
    animated.reset();
}

MagLensHost& MagLensHost::instance() {
    static MagLensHost* host = new MagLensHost();  // never freed
    return *host;
}
void MagLensHost::showAt(POINT, float, float) { active = true; }
void MagLensHost::hide() { active = false; }
