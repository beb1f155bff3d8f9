/*
 * Hands out a Direct2D context for each frame and shows the result through the visual's brush.
 * beginDraw creates the pixels or fits them to the node's size, and endDraw must follow each call
 * that gave a context. A plain surface lends its context for one frame; swap-chain mode keeps a
 * context of its own and points it at the back buffer.
 */
#include "Nimb/Canvas.h"

#include "Nimb/GraphicsDevice.h"

namespace Nimb {

Canvas::Canvas(WinBase* w) : Node(w) {}

Canvas::~Canvas() {
    if (drawing) endDraw();
    if (context && targetBitmap) context->SetTarget(nullptr);
    targetBitmap.Reset();
    swapChain.reset();
    context.Reset();
    surface.reset();
}

void Canvas::releaseDeviceResources() {
    if (drawing) endDraw();
    if (context && targetBitmap) context->SetTarget(nullptr);
    targetBitmap.Reset();
    swapChain.reset();
    context.Reset();
    if (surface || useSwapChain) visual->setBrush(nullptr);
    surface.reset();
}

void Canvas::setSwapChainMode() {
    if (!surface && !swapChain) useSwapChain = true;
}

ID2D1DeviceContext* Canvas::beginDraw() {
    // Sizes are cut to whole pixels: a width of 0.6 becomes 0 and gives no context.
    int w = int(width), h = int(height);
    if (drawing || w <= 0 || h <= 0) return nullptr;
    if (useSwapChain) {
        auto* device = GraphicsDevice::instance();
        if (!context) {
            if (!device->d2dDevice ||
                FAILED(device->d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context)))
                return nullptr;
            context->SetDpi(96, 96);
        }
        if (swapChain) {
            Vec2 size = swapChain->buffers[0]->size();
            if (size.x != w || size.y != h) {
                // The context and targetBitmap both refer to the old pixels, so they let go before
                // the buffers are resized.
                context->SetTarget(nullptr);
                targetBitmap.Reset();
                for (auto& buffer : swapChain->buffers)
                    if (!buffer->resize(w, h)) return nullptr;
            }
        } else {
            // Built in a local, so a failed buffer leaves swapChain null and the next call starts
            // afresh.
            auto chain = std::make_unique<CanvasSwapChain>();
            for (auto& buffer : chain->buffers) {
                buffer = window->createDrawingSurface(float(w), float(h));
                if (!buffer) return nullptr;
            }
            chain->brush = window->compositor->createSurfaceBrush();
            chain->brush->setStretch(Stretch::None);
            visual->setBrush(chain->brush);
            swapChain = std::move(chain);
        }
        targetBitmap = swapChain->buffers[swapChain->back]->bitmap();
        context->SetTarget(targetBitmap.Get());
        context->BeginDraw();
        // The context outlives the frame and would otherwise start with the transform the last
        // drawing left.
        context->SetTransform(D2D1::Matrix3x2F::Identity());
        drawing = true;
        return context.Get();
    }
    if (surface) {
        Vec2 size = surface->size();
        if ((size.x != w || size.y != h) && !surface->resize(w, h)) return nullptr;
    } else {
        surface = window->createDrawingSurface(float(w), float(h));
        if (!surface) return nullptr;
        auto brush = window->compositor->createSurfaceBrush(surface);
        brush->setStretch(Stretch::None);
        visual->setBrush(brush);
    }
    context.Reset();
    POINT offset{};
    context = surface->beginDraw(&offset);
    if (!context) return nullptr;
    // The surface may place the drawing at an offset; the translation puts (0, 0) at the node's
    // corner.
    context->SetTransform(D2D1::Matrix3x2F::Translation(float(offset.x), float(offset.y)));
    drawing = true;
    return context.Get();
}

void Canvas::endDraw() {
    if (!drawing) return;
    drawing = false;
    if (useSwapChain) {
        context->EndDraw();
        swapChain->brush->setSurface(swapChain->buffers[swapChain->back]);
        // The first frame goes into buffer 0, which is then shown; back becomes 1, so the next
        // frame goes into buffer 1.
        swapChain->back ^= 1;
        return;
    }
    surface->endDraw();
    context.Reset();
}

}  // namespace Nimb
