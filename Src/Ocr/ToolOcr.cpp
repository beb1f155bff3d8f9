// The recognition windows; their content comes with the recognition subsystem.
#include "Ocr/ToolOcr.h"

ToolOcr::~ToolOcr() {
    if (hwnd) DestroyWindow(hwnd);
}
