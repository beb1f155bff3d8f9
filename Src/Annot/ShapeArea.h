#pragma once
// Region effects over a rotatable rectangle: highlight, mosaic and blur, watermark and the aged-repost patina.
// ShapeArea holds the rectangle (with optional corner radii) and its editing; each effect keeps a cached
// rendering in step with the geometry through rebuildEffect and releaseEffect.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Annot/Geometry.h"
#include "Annot/ShapeBase.h"
#include "Annot/ToolId.h"

struct ShapeStyle;

class ShapeArea : public ShapeBase {
public:
    explicit ShapeArea(AnnotHost* host);
    ShapeArea(const ShapeArea& other) = default;

    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragEnd(float x, float y) override;
    void setHandleCursor() override;
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    void commitGeometry() override;

    // Re-renders the effect from the pixels below.
    virtual void rebuildEffect() {}
    // Drops cached effect bitmaps.
    virtual void releaseEffect() {}
    virtual bool hasRadiusHandles() { return false; }
    // Hit margin of the region.
    virtual float handleSize() { return 6 * dpi(); }

    void updateHandles();
    // The region in content coordinates: the inscribed ellipse or the (rounded) box, turned by angle; null
    // without a factory.
    Microsoft::WRL::ComPtr<ID2D1Geometry> areaGeometry(bool asEllipse);
    // The same region flattened into a closed polygon (content coordinates, within 0.25 px of the curve).
    std::vector<D2D1_POINT_2F> areaOutline(bool asEllipse) const;

    float radii[4] = {0, 0, 0, 0};
    RoundBox::CornerDrag corners;
    D2D1_RECT_F box{};
    std::vector<D2D1_RECT_F> handleRects = std::vector<D2D1_RECT_F>(8);
    D2D1_POINT_2F moveOffset{};
    float angle = 0;
    int rotateCorner = 0;
    float rotateStartAngle = 0, rotateStartPointer = 0;
};

// A highlighted area: everything outside all highlights is dimmed by the host's overlay, and bordered
// highlights share one outline. It draws nothing by itself.
class ShapeHighlight : public ShapeArea {
public:
    explicit ShapeHighlight(AnnotHost* host);
    ShapeHighlight(const ShapeHighlight& other);

    void paint(ID2D1DeviceContext*) override {}
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    uint32_t packedColor() override;
    float strokeWidth() override { return width; }
    bool hasRadiusHandles() override { return !ellipse; }

    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> borderBrush;
    float width = 2;
    bool ellipse = false;
    bool bordered = false;
};

// Mosaic blocks (or a box blur) over what lies below the region: the pixels under it and the shapes below it
// in z-order, rendered off screen, processed on the CPU and drawn back clipped to the region.
class ShapeMosaic : public ShapeArea {
public:
    explicit ShapeMosaic(AnnotHost* host);
    ShapeMosaic(const ShapeMosaic& other) = default;

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    void paintSelectedFill(ID2D1DeviceContext* dc) override;
    float strokeWidth() override { return strength; }
    void rebuildEffect() override;
    void releaseEffect() override;

    // The processed pixels around the region, or null.
    Microsoft::WRL::ComPtr<ID2D1Bitmap> buildEffectBitmap();
    // Block size and blur radius for the current strength.
    int blockSize() const;
    int blurRadius() const;

    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> selectionBrush;
    Microsoft::WRL::ComPtr<ID2D1Bitmap> effectBitmap;
    Microsoft::WRL::ComPtr<ID2D1BitmapBrush> effectBrush;
    Microsoft::WRL::ComPtr<ID2D1Bitmap> sourceBitmap;
    D2D1_POINT_2F effectOrigin{};
    D2D1_RECT_F effectRect{0, 0, -1, -1};
    float strength = 30;
    bool blur = false;
};

// Averages every block of block x block pixels (smaller at the right and bottom edges) from the top-left corner.
void pixelateBgra(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, uint32_t block);
// Two passes of a horizontal and a vertical box filter of radius min(radius, 24); edges repeat.
void boxBlurBgra(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int radius);

// A repeated, turned, translucent text over an area. Never picked or selected.
class ShapeWatermark : public ShapeArea {
public:
    explicit ShapeWatermark(AnnotHost* host);
    ShapeWatermark(const ShapeWatermark& other) = default;

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void hitTest(float, float) override { activeHandle = -1; }
    bool isUnselectable() override { return true; }

    static constexpr const wchar_t* kPlaceholder = L"请输入文字...";

    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    Microsoft::WRL::ComPtr<IDWriteTextFormat> textFormat;
    float fontSize = 25;
    float angleDegrees = 45;
    std::wstring text = kPlaceholder;
    bool hasText = false;  // the user typed a text
};

// The aged-repost look: the area rendered, shrunk, passed through generations of JPEG re-encoding with slight
// random rescales, optionally tinted green and stamped with a fake sharer's handle, and scaled back.
class ShapePatina : public ShapeArea {
public:
    explicit ShapePatina(AnnotHost* host);
    ShapePatina(const ShapePatina& other) = default;

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void hitTest(float, float) override { activeHandle = -1; }
    bool isUnselectable() override { return true; }
    // Processes the pixels under the area into the result.
    void rebuild();
    // Generations of re-encoding for the strength: 1..40.
    static int generations(int strength);

    Microsoft::WRL::ComPtr<ID2D1Bitmap> result;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> fallbackBrush;
    int strength = 15;
    bool greenTint = true, stamp = true;
    int stampPlacement = 0, stampSize = 20;
    bool dirty = true;
    int lastGenerations = 0;  // generations the last build ran
};

// The generator state and options of one patina build.
struct PatinaWork {
    bool greenTint = true, stamp = true;
    int stampPlacement = 0, stampSize = 20;
    uint32_t pitch = 0, width = 0, height = 0;
    uint32_t state = 0;
};

// The seed of every patina build: 32-bit FNV-1a of "Korvane-patina".
uint32_t patinaSeed();
// One xorshift32 step, then (state mod 100000) / 100000.
double patinaFraction(uint32_t& state);
// lo + (hi - lo) x fraction rounded half away from zero.
int patinaRandInt(uint32_t& state, int lo, int hi);
void greenShiftPixels(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, float amount);
// Encodes the pixels as a JPEG of the quality (5..100) and decodes them back in place; false leaves them unchanged.
bool jpegRoundTrip(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int quality);
std::wstring fakeRepostHandle(uint32_t& state);
void stampRepostText(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int placement, int size,
                     uint32_t& state);
void resizeBilinear(const uint8_t* source, uint32_t sourcePitch, uint32_t sourceWidth, uint32_t sourceHeight,
                    uint8_t* target, uint32_t targetPitch, uint32_t targetWidth, uint32_t targetHeight);
void applyPatinaExtras(PatinaWork& work, uint8_t* pixels);
// A round trip that tests put in the place of jpegRoundTrip: when set, its callers use it instead.
using JpegRoundTripFn = bool (*)(uint8_t*, uint32_t, uint32_t, uint32_t, int);
extern JpegRoundTripFn patinaRoundTrip;

// The style bar's width of a tool in its own units: the current width while the tool is the bar's, else the last
// one set for it, else the tool's default.
float styleWidthOf(const ShapeStyle& sub, ToolId tool);

// Draws the highlights above every other shape: the area outside them dimmed, their borders.
void paintHighlightOverlay(ID2D1DeviceContext* dc, AnnotHost* host, const std::vector<ShapeHighlight*>& highlights);

// A device context of its own on the toolkit's device, for the effects' off-screen renderings (they may run while
// the toolkit's context is drawing); null without a device.
ID2D1DeviceContext* effectContext();
// Set while an effect draws on that context: a rebuild it sets off waits for a later paint.
extern bool effectContextBusy;
