#include "Capture/SelectionChrome.h"

SelectionChrome::~SelectionChrome() {
    if (hwnd) DestroyWindow(hwnd);
}
