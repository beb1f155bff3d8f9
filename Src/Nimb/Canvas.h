#pragma once
// A node whose owner draws with Direct2D between beginDraw and endDraw, into a drawing surface or, in
// swap-chain mode, into two buffers that alternate (the shown one is never drawn into). It never clears.
#include "Nimb/Node.h"

namespace Nimb {

// Two buffers of the canvas' size; present shows the back buffer and makes the other one the back buffer.
struct CanvasSwapChain {
    std::array<std::shared_ptr<DrawingSurface>, 2> buffers;
    std::shared_ptr<SurfaceBrush> brush;
    int back = 0;
};

class Canvas : public Node {
public:
    explicit Canvas(WinBase* window);
    ~Canvas() override;

    std::shared_ptr<DrawingSurface> surface;
    ComPtr<ID2D1DeviceContext> context;
    std::unique_ptr<CanvasSwapChain> swapChain;
    ComPtr<ID2D1Bitmap1> targetBitmap;
    bool useSwapChain = false;
    bool drawing = false;

    void render() override {}
    void releaseDeviceResources() override;
    // Only before the first beginDraw.
    void setSwapChainMode();
    // A context drawing into the node's pixels, or null (empty node, already drawing, no device).
    ID2D1DeviceContext* beginDraw();
    void endDraw();
};

}  // namespace Nimb
