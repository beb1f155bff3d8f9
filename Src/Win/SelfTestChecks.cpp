#include "Core/SelfTest.h"

// Link point: the stitching checks come with the scrolling capture.
void selfTestLongStitch() {}
