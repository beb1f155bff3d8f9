#include "Core/SelfTest.h"

// Link point: the magnifier placement checks come with the screen capture.
void selfTestMagnifier() {}
// Link point: the cursor bitmap checks come with the screen capture.
void selfTestCursorBitmaps() {}
