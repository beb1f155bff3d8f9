/*
 * Reads a screen rectangle in three interchangeable ways. The DXGI and GDI sources convert the
 * rectangle to origin and size and read it on the calling thread, while the
 * Windows.Graphics.Capture source runs a short COM thread and waits for its result.
 */
#include "Grab/ScrollFrameSource.h"

#include <objbase.h>

#include <thread>

#include "Core/ImageFile.h"
#include "Grab/ScreenGrab.h"
#include "Grab/WgcCapture.h"

namespace {

int rectWidth(const RECT& r) {
    return r.right - r.left;
}

int rectHeight(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

std::vector<uint8_t> WgcOnceFrameSource::grab(const RECT& rectangle, const std::vector<HWND>& ownWindows) {
    std::vector<uint8_t> pixels;
    // The thread writes into this local through a pointer, so the join has to come before pixels
    // is returned. Its own apartment makes the caller's COM mode irrelevant.
    std::thread worker(wgcGrabOnceThread, rectangle, ownWindows, &pixels);
    worker.join();
    return pixels;
}

std::vector<uint8_t> DxgiFrameSource::grab(const RECT& rectangle, const std::vector<HWND>&) {
    return grabScreenDxgi(rectangle.left, rectangle.top, rectWidth(rectangle), rectHeight(rectangle));
}

std::vector<uint8_t> GdiFrameSource::grab(const RECT& rectangle, const std::vector<HWND>&) {
    return grabScreenGdiOpaque(rectangle.left, rectangle.top, rectWidth(rectangle), rectHeight(rectangle));
}

FrameSources defaultFrameSources() {
    return {std::make_shared<WgcOnceFrameSource>(), std::make_shared<DxgiFrameSource>(),
            std::make_shared<GdiFrameSource>()};
}

std::unique_ptr<ScrollFrameSession> newWgcSession() {
    return std::make_unique<WgcCapture>();
}

bool comInitMta() {
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void wgcGrabOnceThread(RECT rectangle, std::vector<HWND> ownWindows, std::vector<uint8_t>* out) {
    const bool com = comInitMta();
    {
        // The inner block destroys the capture, and with it its COM pointers, before
        // CoUninitialize closes the apartment.
        std::unique_ptr<ScrollFrameSession> capture = newWgcSession();
        if (capture->start(rectangle, ownWindows)) *out = capture->grabFrame(rectangle, 600);
        capture->stop();
    }
    if (com) CoUninitialize();
}
