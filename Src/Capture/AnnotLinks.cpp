#include "Capture/AnnotLinks.h"

bool captureSelectionRect(AnnotHost*, D2D1_RECT_F*) {
    return false;  // comes with the capture window
}
