#include "Video/CapVideo.h"

// Link point: the recorder comes with the screen recording.
void CapVideo::discard() {}
