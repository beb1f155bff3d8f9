#include "Core/SelfTest.h"

// Link point: the checks of rounded boxes, link geometry and colour packing come with the annotation model.
void selfTestShapes() {}
// Link point: the pen-curve checks come with the annotation model.
void selfTestPenCurves() {}
