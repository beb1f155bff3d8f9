#pragma once
// The recognition panel and the decoded-code popup that the capture window holds.
#include <windows.h>

#include <d2d1_1.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"

namespace Nimb {
class WinBase;
}

#include "Ocr/ToolQrcode.h"

class ToolOcr {
public:
    ToolOcr() = default;
    // The result panel of an image (BGRA, width x height) for an owner window; the window is made by createWindow.
    ToolOcr(Nimb::WinBase* owner, OcrResult result, bool translated, std::vector<uint8_t> image, int width,
            int height);
    HWND hwnd = nullptr;
    bool translateMode = false;
    ~ToolOcr();

    // Lying exactly over a pin: the pin paints its buttons on the panel and takes their clicks.
    bool pinOverlay = false;
    std::function<void(ID2D1DeviceContext*)> overlayPaint;
    std::function<void(POINT)> overlayPointerMove;
    std::function<bool(POINT)> overlayHitTest;
    std::function<bool(POINT)> overlayClick;

    void createWindow(DWORD exStyle, DWORD style);
    // Moves and sizes the panel over the rectangle at that screen origin.
    void placeOver(const D2D1_RECT_F& rect, int originX, int originY);
    // The selected text, else all of it, on the clipboard.
    void copyText();
    // One of the panel's own controls lies under the point (client pixels of the panel).
    bool hitsControl(POINT p) const;
};
