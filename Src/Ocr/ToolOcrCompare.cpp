/*
 * Shows the source picture in a draggable window beside the result window. The constructor does
 * all the setup: it makes the bitmap, hooks the mouse events, asks placeOcrCompare for a
 * rectangle, then creates and shows the window. onCreated adds the canvas that render later draws
 * the bitmap on.
 */
#include "Ocr/ToolOcrCompare.h"

#include <algorithm>
#include <cmath>

#include "Nimb/Canvas.h"
#include "Nimb/Pixels.h"
#include "Nimb/PopupPlacement.h"

using namespace Nimb;

RECT placeOcrCompare(const RECT& R, const RECT& A, float scale, int imageWidth, int imageHeight) {
    int margin = int(std::lround(8 * scale));
    int availW = A.right - 2 * margin - A.left, availH = A.bottom - 2 * margin - A.top;
    if (availW < 2) availW = 1;
    if (availH < 2) availH = 1;
    double f = 1;
    // The smaller ratio makes both sides fit: 3808 by 1024 in 1904 by 1024 gives 0.5, so 1904 by
    // 512.
    if (imageWidth > availW || imageHeight > availH)
        f = std::min(double(availH) / imageHeight, double(availW) / imageWidth);
    int ww = int(std::lround(imageWidth * f)), wh = int(std::lround(imageHeight * f));
    if (ww < 2) ww = 1;
    if (wh < 2) wh = 1;
    int x = R.left - ww - margin, y = R.top + (R.bottom - wh - R.top) / 2;
    if (x < A.left) {
        x = R.right + margin;
        // With an 800-wide window, margin 8 and a work area 1920 wide, a result spanning 500 to
        // 1300 fails on the left (-308) and on the right (2108), so it goes above.
        if (A.right < R.right + ww + margin) {
            x = R.left + (R.right - ww - R.left) / 2;
            y = R.top - wh - margin;
        }
    }
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
    x = std::clamp(x, int(A.left), std::max(int(A.left), int(A.right) - ww));
    y = std::clamp(y, int(A.top), std::max(int(A.top), int(A.bottom) - wh));
    return RECT{x, y, x + ww, y + wh};
}

ToolOcrCompare::ToolOcrCompare(HWND resultWindow, float resultScale, const std::vector<uint8_t>& image,
                               int imageWidth, int imageHeight)
    : imageWidth(imageWidth < 2 ? 1 : imageWidth), imageHeight(imageHeight < 2 ? 1 : imageHeight) {
    scale = resultScale > 0 ? resultScale : 1;
    opaqueFrame = true;  // the picture covers every pixel
    createBitmapFromBgra(imageWidth, imageHeight, image, bitmap.ReleaseAndGetAddressOf());

    mouseDownEvent.add([this](POINT, bool right) {
        if (right || !hwnd) return;
        dragging = true;
        // Screen coordinates, because client coordinates shift as the window moves under the
        // cursor.
        GetCursorPos(&dragStartCursor);
        dragStartWindow = POINT{x, y};
        // Capture keeps the moves coming when the cursor outruns the window.
        SetCapture(hwnd);
    });
    mouseMoveEvent.add([this](POINT) {
        if (!dragging) return;
        POINT cursor;
        GetCursorPos(&cursor);
        // Measured from the start of the drag, so no error builds up: cursor 500 to 530 takes a
        // window at 300 to 330.
        setPosition(dragStartWindow.x + cursor.x - dragStartCursor.x, dragStartWindow.y + cursor.y - dragStartCursor.y);
    });
    mouseUpEvent.add([this](POINT, bool) {
        if (!dragging) return;
        dragging = false;
        if (GetCapture() == hwnd) ReleaseCapture();
    });

    RECT R{};
    if (resultWindow) GetWindowRect(resultWindow, &R);
    // The parameters hide the members of the same name; this-> picks the members, which are at
    // least 1.
    RECT place = placeOcrCompare(R, monitorWorkArea(R), scale, this->imageWidth, this->imageHeight);
    setSize((place.right - place.left) / scale, (place.bottom - place.top) / scale);
    setPosition(place.left, place.top);
    create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    if (!hwnd) return;
    // On a top-level window this sets the owner, which keeps it above the result window.
    if (resultWindow) SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(resultWindow));
    ShowWindow(hwnd, SW_SHOW);
}

ToolOcrCompare::~ToolOcrCompare() {
    if (hwnd && IsWindow(hwnd)) {
        // Cleared first so messages during destruction do not find this object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
}

void ToolOcrCompare::onCreated() {
    root->setBackground(Color{});
    root->setCornerRadius(0);
    canvas = root->add<Canvas>();
    canvas->setSizePercent(100, 100);
    if (!canvas->surface) canvas->setSwapChainMode();
}

void ToolOcrCompare::render() {
    WinBase::render();
    if (!canvas || !bitmap) return;
    ID2D1DeviceContext* dc = canvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    dc->DrawBitmap(bitmap.Get(), D2D1::RectF(0, 0, std::floor(width), std::floor(height)), 1.0f,
                   D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, nullptr);
    canvas->endDraw();
}

LRESULT ToolOcrCompare::onSetCursor() {
    SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    return TRUE;
}
