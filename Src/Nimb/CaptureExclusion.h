#pragma once
// Whether this system can keep a window out of screen captures (display affinity "exclude from capture").
#include <windows.h>

// Windows 10 build 19041 or later, which can exclude windows from screen capture.
bool supportsExcludeFromCapture();
// The rule behind it: Windows 10 2004 (build 19041) and later.
bool excludeFromCaptureSupported(DWORD buildNumber);
