#pragma once
// The capture window: what the rest of the program reaches of it so far.
#include <string>

class WinCap {
public:
    // The open capture window, or null.
    static WinCap* instance;
    int stage = 0;             // 0 selecting, 1 selected, 2 scrolling capture, 3 recording
    bool demoCanvas = false;   // the window is the demo canvas
    bool commandLock = false;  // the window refuses commands at the moment

    // Opens the capture window: start mode 0 area capture, 1 recording, 2 demo canvas. Nothing new while one is open.
    static void init(int startMode);
    // Runs a command of the command-key table on the window; false when it does not apply there.
    bool handleCommand(const std::wstring& command);
};

// The silent captures of the hotkeys capture_fullscreen, capture_focused_window and capture_repeat.
void captureFullscreen();
void captureFocusedWindow();
void captureRepeat();
