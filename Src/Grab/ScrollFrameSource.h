#pragma once
// Where the scrolling capture gets its frames: one interface over the three ways of reading a screen rectangle
// (Windows.Graphics.Capture, DXGI desktop duplication, GDI), each giving packed top-down BGRA of exactly
// width x height x 4 bytes or nothing; tests put a synthetic source in their place.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ScrollFrameSource {
public:
    virtual ~ScrollFrameSource() = default;
    // The rectangle in screen coordinates; empty on failure. Sources that hide the program's own windows from the
    // capture meanwhile do so for ownWindows.
    virtual std::vector<uint8_t> grab(const RECT& rectangle, const std::vector<HWND>& ownWindows) = 0;
};

// A capture of the screen that stays open for a whole run and hands out one frame after the other (the grab thread
// keeps one while Windows.Graphics.Capture is the grab method). Used on one thread, in the multithreaded apartment.
class ScrollFrameSession {
public:
    virtual ~ScrollFrameSession() = default;
    // Stops first. False (and stopped) on failure.
    virtual bool start(const RECT& rectangle, const std::vector<HWND>& ownWindows) = 0;
    // The next frame of the rectangle as packed BGRA; empty after timeoutMs without one or on failure.
    virtual std::vector<uint8_t> grabFrame(const RECT& rectangle, int timeoutMs) = 0;
    // Safe to call twice.
    virtual void stop() = 0;
    // Every own window given to start is hidden from the capture.
    virtual bool allExcluded() const = 0;
};
using FrameSessionFactory = std::function<std::unique_ptr<ScrollFrameSession>()>;
// A Windows.Graphics.Capture session (WgcCapture).
std::unique_ptr<ScrollFrameSession> newWgcSession();

// Grab methods of the scroll engine.
enum GrabMethod { kGrabWgc = 0, kGrabDxgi = 1, kGrabGdi = 2 };

// Method 0: one Windows.Graphics.Capture frame on a short-lived thread (600 ms time-out) with the own windows
// excluded from capture meanwhile.
class WgcOnceFrameSource : public ScrollFrameSource {
public:
    std::vector<uint8_t> grab(const RECT& rectangle, const std::vector<HWND>& ownWindows) override;
};

// Method 1: grabScreenDxgi.
class DxgiFrameSource : public ScrollFrameSource {
public:
    std::vector<uint8_t> grab(const RECT& rectangle, const std::vector<HWND>& ownWindows) override;
};

// Method 2: grabScreenGdiOpaque.
class GdiFrameSource : public ScrollFrameSource {
public:
    std::vector<uint8_t> grab(const RECT& rectangle, const std::vector<HWND>& ownWindows) override;
};

using FrameSources = std::array<std::shared_ptr<ScrollFrameSource>, 3>;
// The real sources, indexed by grab method.
FrameSources defaultFrameSources();

// CoInitializeEx multithreaded; false on failure (such as a thread already in another apartment).
bool comInitMta();
// Body of the one-frame thread of method 0: COM multithreaded, a WgcCapture for the rectangle with the own windows
// excluded, one frame within 600 ms into out, stop, COM released.
void wgcGrabOnceThread(RECT rectangle, std::vector<HWND> ownWindows, std::vector<uint8_t>* out);
