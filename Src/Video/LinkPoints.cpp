// Link points: the recorder and its bar come with the screen recording.
#include "Video/CapVideo.h"

void CapVideo::syncOverlay() {}
