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

    // Shows the lens centred on a screen point with a diameter of baseSize x scale (at least 32), starting the
    // lens thread on first use; hide takes it away.
    void showAt(POINT center, float scale, float baseSize);
    void hide();
    // The lens window's thread draws one frame of the lens.
    void renderFrame();

    // Only the lens window's thread touches these, except lastCenter and lastZoom, which the recorder reads.
    HWND window = nullptr;
    HDC memoryDc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    uint8_t* bits = nullptr;  // top-down BGRA of currentSize x currentSize
    int currentSize = 0;
    bool shown = false;
    bool rendered = false;
    std::atomic<int64_t> lastCenter{int64_t(uint32_t(INT32_MIN)) | int64_t(INT32_MIN) << 32};
    std::atomic<float> lastZoom{1.5f};
    std::vector<uint8_t> cache;  // BGRA, top-down, cacheRect's size
    RECT cacheRect{};
    uint64_t cacheTick = 0;

private:
    void hideWindow();
    bool ensureSurface(int wanted);
    bool sourcePixels(const RECT& wanted, std::vector<uint8_t>& out);
};

// The lens window's class.
inline constexpr wchar_t kMagLensClass[] = L"KorvaneMagLensHost";

// The lens window's thread and its window procedure.
void magLensThread(MagLensHost* host);
LRESULT CALLBACK magLensWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
