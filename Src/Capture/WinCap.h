#pragma once
// What the application core uses of the screen capture. Until the capture window is built, a placeholder
// window stands for it.
#include <memory>
#include <string>

#include "Core/PlaceholderWindow.h"

class CapVideo;
class Tip;

class WinCap : public PlaceholderWindow {
public:
    // The one capture window; null while none exists.
    static WinCap* instance;
    // Opens the capture window: 0 area capture, 1 recording, 2 demo canvas; nothing while one is open.
    static void init(int startMode);

    // Runs a command of the command-key table on the window; false when it does not apply there.
    bool handleCommand(const std::wstring& command);

    // The running recording, or null.
    CapVideo* recorder = nullptr;
    int stage = 0;             // 0 selecting, 1 selected, 2 scrolling capture, 3 recording
    bool demoCanvas = false;   // the window is the demo canvas
    bool commandLock = false;  // the window refuses commands at the moment

protected:
    void closed() override;
};

// The toolkit window that tooltip warm-up creates and destroys at once: making it loads the tooltip control.
class TipWarmupWindow : public Nimb::WinBase {
public:
    TipWarmupWindow();
    ~TipWarmupWindow() override;
    void onCreated() override;

private:
    std::unique_ptr<Tip> tip_;
};

// Silent full-screen capture (hotkey and tray menu).
void captureFullscreen();
// Silent captures of the focused window and of the last capture area (hotkeys).
void captureFocusedWindow();
void captureRepeat();
