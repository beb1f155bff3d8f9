#pragma once
// The source-image window of the OCR result window: the recognised picture unchanged, scaled to fit the work
// area, beside the result window, always on top and moved by dragging anywhere on it. It never takes the focus.
#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "Nimb/WinBase.h"

namespace Nimb {
class Canvas;
}

// Where the window goes for a result window at resultRect (screen pixels) on a monitor with workArea: left of
// it, else right of it, else centred above it, clamped into the work area; the image is never enlarged.
RECT placeOcrCompare(const RECT& resultRect, const RECT& workArea, float scale, int imageWidth, int imageHeight);

class ToolOcrCompare : public Nimb::WinBase {
public:
    // Opens over the result window (its owner) at its scale.
    ToolOcrCompare(HWND resultWindow, float resultScale, const std::vector<uint8_t>& image, int imageWidth,
                   int imageHeight);
    ~ToolOcrCompare() override;

    void render() override;
    void onCreated() override;
    LRESULT onSetCursor() override;

    Nimb::Canvas* canvas = nullptr;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
    int32_t imageWidth = 1, imageHeight = 1;
    bool dragging = false;
    POINT dragStartCursor{};
    POINT dragStartWindow{};
};
