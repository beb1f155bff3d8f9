/*
 * Measures text by building a temporary DirectWrite layout for each call. The font size is
 * multiplied by the scale before the layout is made, so what comes back is already in pixels.
 * Heights and widths come from the layout's metrics, while the ink box comes from drawing the
 * layout into a renderer that collects bounds.
 */
#include "Ocr/OcrTextMeasure.h"

#include <wrl/client.h>

#include <cfloat>

#include "Nimb/GraphicsDevice.h"
#include "Ocr/InkBoundsRenderer.h"

using Microsoft::WRL::ComPtr;

namespace {

ComPtr<IDWriteTextLayout> makeLayout(const std::wstring& text, float fontSizeDip, float maxWidth, float scale,
                                     bool bold) {
    ComPtr<IDWriteTextLayout> layout;
    if (text.empty()) return layout;
    layout = Nimb::createTextLayout(text, fontSizeDip * scale, maxWidth, FLT_MAX);
    if (!layout) return layout;
    DWRITE_TEXT_RANGE all{0, UINT32(text.size())};
    layout->SetFontWeight(bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL, all);
    // Breaks inside a word only when the word alone is wider than the line, so a long word still
    // fits the given width and adds to the height. The callers passing FLT_MAX get no wrapping.
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
    return layout;
}

}  // namespace

float measureTextHeight(const std::wstring& text, float fontSizeDip, float maxWidthDip, float scale, bool bold) {
    if (maxWidthDip <= 0) return 0;
    ComPtr<IDWriteTextLayout> layout = makeLayout(text, fontSizeDip, maxWidthDip * scale, scale, bold);
    DWRITE_TEXT_METRICS metrics{};
    if (!layout || FAILED(layout->GetMetrics(&metrics))) return 0;
    return metrics.height;
}

bool measureTextSize(const std::wstring& text, float fontSizeDip, float scale, bool bold, float& width,
                     float& height) {
    ComPtr<IDWriteTextLayout> layout = makeLayout(text, fontSizeDip, FLT_MAX, scale, bold);
    DWRITE_TEXT_METRICS metrics{};
    // On this path width and height keep the caller's values; a measured size of zero is written
    // to them and then reported as false.
    if (!layout || FAILED(layout->GetMetrics(&metrics))) return false;
    width = metrics.widthIncludingTrailingWhitespace;
    height = metrics.height;
    return width > 0 && height > 0;
}

bool measureInkBounds(const std::wstring& text, float fontSizeDip, float scale, bool bold, float& left, float& top,
                      float& width, float& height) {
    Nimb::GraphicsDevice* device = Nimb::GraphicsDevice::getWithoutDevice();
    ComPtr<IDWriteTextLayout> layout = makeLayout(text, fontSizeDip, FLT_MAX, scale, bold);
    if (!device || !device->d2dFactory || !layout) return false;
    auto* renderer = new InkBoundsRenderer(device->d2dFactory.Get());
    layout->Draw(nullptr, renderer, 0, 0);
    // Success is judged by the collected bounds: without an extent in both directions the result
    // is false and the outputs stay untouched.
    bool found = renderer->hasBounds && renderer->right > renderer->left && renderer->bottom > renderer->top;
    if (found) {
        left = renderer->left;
        top = renderer->top;
        width = renderer->right - renderer->left;
        height = renderer->bottom - renderer->top;
    }
    // The bounds are copied out before this, as the renderer may be gone afterwards.
    renderer->Release();
    return found;
}
