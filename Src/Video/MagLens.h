#pragma once
// The process-wide state of the floating magnifier lens. Its window lives on a thread of its own; a running
// recording may serve it pixels through the frame source.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class MagLensHost {
public:
    using FrameSource = std::function<bool(const RECT&, int&, int&, std::vector<uint8_t>&)>;

    static MagLensHost& instance();

    std::mutex lock;  // guards position and size, taken around changes of active
    int64_t position = 0;  // lens centre: x in the low, y in the high 32 bits
    int32_t size = 230;
    std::atomic<bool> active{false};
    std::atomic<float> zoom{1.5f};
    std::atomic<bool> threadStarted{false};
    std::atomic<bool> hasFrameSource{false};
    std::mutex frameSourceLock;
    FrameSource frameSource;
    std::atomic<HWND> anchorWindow{nullptr};  // the lens sits just behind it; null when topmost
    std::atomic<bool> topmost{true};
    std::atomic<bool> zOrderDirty{false};

    // Installs the frame source, or removes it with an empty one.
    void setFrameSource(FrameSource source);
    // Asks the frame source, when there is one, for the pixels of the rectangle.
    bool readFrameSource(const RECT& wanted, int& x, int& y, std::vector<uint8_t>& out);

    void showAt(POINT center, float scale, float baseSize);
    void hide();
    // The lens window's thread draws one frame of the lens.
    void renderFrame();
};

// The lens window's thread and its window procedure.
void magLensThread(MagLensHost* host);
LRESULT CALLBACK magLensWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
