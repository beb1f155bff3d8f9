// Link points: the controller's overlay feed comes with the recording mode.
#include "Video/CapVideo.h"

void CapVideo::syncOverlay() {}
