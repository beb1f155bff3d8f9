#pragma once
// The scrolling capture's layers of the capture window's paint.
#include <d2d1_1.h>

class WinCap;

// The preview strip with its thumb, the view of the stitched image, the shapes over both and the status chips.
void paintLongCapture(WinCap& window, ID2D1DeviceContext* dc);
