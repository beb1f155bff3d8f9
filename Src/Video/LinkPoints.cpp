// Link points: the controller's overlay feed and stop, and the recording bar's items, come with the recording mode.
#include "Video/CapVideo.h"

void CapVideo::syncOverlay() {}

std::wstring CapVideo::stop(bool, bool) {
    return {};
}

void ToolVideo::onCreated() {}

void ToolVideo::fitSize() {}

void ToolVideo::onBarTimer(unsigned) {}

void ToolVideo::setButtonActive(Nimb::Button*, bool) {}

void ToolVideo::clearTool() {}
