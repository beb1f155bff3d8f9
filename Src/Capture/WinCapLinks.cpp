// Link points of the capture window: members that come with its later work (painting, tool bars, outputs, modes,
// demo canvas, magnifier, trail, code scan). What the window does until then is in WinCapState.cpp.
#include <windows.h>
#include <commctrl.h>


#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Core/App.h"
#include "Nimb/Canvas.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Win/LongCapture.h"

// ---- recognition

void WinCap::startOcrInternal(bool) {}  // link point: comes with the OCR window and overlay
