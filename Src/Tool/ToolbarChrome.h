#pragma once
// Painting of the tool bars' bodies: rounded bars with a one-DIP inner border and popup bodies with a caret that
// points at their anchor, all drawn at twice the resolution and scaled down. Outlines are flattened to polygons
// and the inner border is the ring between an outline and its inset copy: Wine's Direct2D strokes arcs wrongly
// and has no layers, and the polygons give the same pixels on Windows.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Nimb/Color.h"

namespace Nimb {
class Node;
}

namespace ToolbarChrome {

// Draws in coordinates relative to the painted rectangle's top-left corner, multiplied by the scale it gets.
using Painter = std::function<void(ID2D1DeviceContext* context, float scale)>;

void paintSupersampled(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, const Painter& painter);
// A rounded rectangle (rect and radius times scale) with an inner border of borderWidth x scale.
void paintRoundRect(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                    float borderWidth, float scale);
// A rounded body inside rect less one pixel, with an inner border.
void paintRoundBar(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                   float borderWidth);
// A rounded body with a caret whose tip is at (caretX, tipY) on its top or bottom edge; the caret is
// |tipY - baseY| high and twice that wide. borderColor 0 (0xRRGGBBAA) is the tool-bar border colour.
void paintBarWithCaret(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                       float borderWidth, float caretX, float tipY, float baseY, uint32_t borderColor);
// The body of a popup window of width x height pixels whose caret (6 DIP high, at caretX) points down when
// caretBelow, else up; borderWidth in DIPs.
void paintPopupBackground(ID2D1DeviceContext* context, float width, float height, float scale, ID2D1Brush* brush,
                          float caretX, bool caretBelow, float borderWidth, uint32_t borderColor);
// The same bodies composed on the CPU into a width x height frame of premultiplied 0xAARRGGBB pixels, the rest
// transparent: the fill colour, and the border in borderColor (0xRRGGBBAA; 0 is the tool-bar border colour).
std::vector<uint32_t> roundBarPixels(int width, int height, float radius, Nimb::Color fill, float borderWidth);
std::vector<uint32_t> popupBackgroundPixels(int width, int height, float scale, Nimb::Color fill, float caretX,
                                            bool caretBelow, float borderWidth, uint32_t borderColor);
Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> makeSolidBrush(ID2D1DeviceContext* context, uint32_t rgba);
// Keeps a popup's row clear of its 6-DIP caret strip.
void setCaretInset(Nimb::Node* barNode, bool caretBelow);

// Geometry of the painters, in the painter's coordinates.
using Outline = std::vector<D2D1_POINT_2F>;
// The corner radius of a bar body painted into rect: the radius limited to half the body left inside a 1-pixel inset.
float bodyRadius(const D2D1_RECT_F& rect, float radius);
// Clockwise outline of a rounded rectangle, its corners flattened.
Outline roundRectOutline(const D2D1_RECT_F& rect, float radius);
// Clockwise outline of a rounded body with a caret; it starts at the caret's tip. The tip's x is kept clear of the
// rounded corners.
Outline caretOutline(const D2D1_RECT_F& body, float radius, float caretX, float tipY, float baseY);
// The outline moved inwards by distance (mitred corners).
Outline insetOutline(const Outline& outline, float distance);

}  // namespace ToolbarChrome
