// The tiled watermark text. The area is axis-aligned, so an axis-aligned clip keeps the turned rows inside it
// (the same pixels a layer clipped to the area gives, without layers, which Wine lacks).
#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

// Styles the shape at once from the host's current settings. With no host or no style bar
// applyToolStyle returns early, no text format is made and paint draws nothing.
ShapeWatermark::ShapeWatermark(AnnotHost* h) : ShapeArea(h) {
    applyToolStyle();
}

std::unique_ptr<ShapeBase> ShapeWatermark::cloneForHost(AnnotHost* target) {
    auto copy = copyForHost(*this, target);
    // The wmOpacity setting lives in the colour's alpha, so GetColor is enough to give the copy a
    // brush of the same look.
    if (brush) copy->brush = annotBrush(brush->GetColor());
    return copy;
}

void ShapeWatermark::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    float barScale = host->styleBar()->styleScale();
    // 25 at bar scale 1.5 and dpi 1.5 stays 25, while 12 at scale 1 and dpi 1.5 would be 8 and is
    // raised to 12. The 0.01 floor prevents a division by zero.
    fontSize = std::max(styleWidthOf(sub, ToolId::Watermark) * barScale / std::max(dpi(), 0.01f), 12.0f);
    angleDegrees = sub.wmAngle;
    hasText = !sub.wmText.empty();
    text = hasText ? sub.wmText : kPlaceholder;
    D2D1_COLOR_F color = sub.currentColor();
    // Replaces the current colour's own alpha; a setting of 80 is held to 50 and gives 0.5.
    color.a = std::clamp(sub.wmOpacity, 5, 50) / 100.0f;
    setBrushColor(brush, color);
    // A text format's size is fixed when it is created, so each style change needs a new one.
    textFormat.Reset();
    IDWriteFactory* factory = annotWriteFactory();
    if (factory) {
        std::wstring family = Nimb::GraphicsDevice::instance()->resolveFamily(L"Microsoft YaHei UI");
        factory->CreateTextFormat(family.c_str(), nullptr, DWRITE_FONT_WEIGHT_SEMI_BOLD, DWRITE_FONT_STYLE_NORMAL,
                                  DWRITE_FONT_STRETCH_NORMAL, fontSize, L"zh-cn", &textFormat);
    }
    host->repaint();
}

void ShapeWatermark::paint(ID2D1DeviceContext* dc) {
    if (!dc || !textFormat || !brush) return;
    float aw = box.right - box.left, ah = box.bottom - box.top;
    if (aw < 2 || ah < 2) return;
    // Estimate of four ems, kept when the text can't be measured.
    float textWidth = 4 * fontSize;
    ComPtr<IDWriteTextLayout> layout;
    DWRITE_TEXT_METRICS metrics;
    if (IDWriteFactory* factory = annotWriteFactory();
        factory && SUCCEEDED(factory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), textFormat.Get(),
                                                       4096, 2 * fontSize, &layout)) &&
        SUCCEEDED(layout->GetMetrics(&metrics)))
        textWidth = metrics.widthIncludingTrailingWhitespace;
    float m = 1.6f * fontSize + textWidth, l = 2.1f * fontSize;
    // Half the diagonal reaches the corners at any angle, and one extra step covers shifted rows
    // and tile edges. A 300 by 400 area with m 132 and l 42 gives 250 + 132 = 382.
    float t = std::hypot(aw, ah) / 2 + std::max(l, m);
    D2D1_POINT_2F c = D2D1::Point2F((box.left + box.right) / 2, (box.top + box.bottom) / 2);

    // Pushed before the rotation is set; under the turned transform Direct2D would clip to the
    // larger bounding box of the turned area.
    dc->PushAxisAlignedClip(box, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    D2D1_MATRIX_3X2_F saved;
    dc->GetTransform(&saved);
    dc->SetTransform(D2D1::Matrix3x2F::Rotation(-angleDegrees, c) * saved);
    int row = 0;
    for (float y = -t; y < t; y += l, ++row) {
        // Odd rows start half a step to the right, which staggers the tiles like bricks.
        for (float x = (row % 2) * m / 2 - t; x < t; x += m)
            dc->DrawText(text.c_str(), static_cast<UINT32>(text.size()), textFormat.Get(),
                         D2D1::RectF(c.x + x, c.y + y - 0.35f * fontSize, c.x + x + m, c.y + y + 1.2f * fontSize),
                         brush.Get());
    }
    dc->SetTransform(saved);
    dc->PopAxisAlignedClip();
}
