#include "Win/LongCapture.h"

void ToolLong::clearTool() { drawingToolActive = false; }

LongCapture::LongCapture(WinCap* window) : owner(window) {}

LongCapture::~LongCapture() { delete bar; }

// The engine comes with the scrolling capture; until then stopping only clears the running flag.
void LongCapture::shutdown() { running = false; }
