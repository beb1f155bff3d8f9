#pragma once
// The pointer effects a recording draws into its frames (the on-screen ones are excluded from capture): click
// ripples and the popped cursor, the highlight disc and trail, the magnifier lens and the cursor itself.
// Frames are BGRA, 4 bytes a pixel, with the screen position of their top-left pixel; the MP4 recorder passes
// bottom-up frames, the animated writer top-down ones.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Annot/PenStroke.h"

struct OverlayFrame {
    uint8_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    int originX = 0, originY = 0;  // screen position of the top-left pixel
    bool bottomUp = false;

    bool usable() const {
        return pixels && width > 0 && height > 0 && bytes >= size_t(width) * size_t(height) * 4;
    }
    // The pixel at frame column x of frame line y (counted from the top).
    uint8_t* at(int x, int y) const {
        const int row = bottomUp ? height - 1 - y : y;
        return pixels + (size_t(row) * width + x) * 4;
    }
};

struct ClickMark {
    int32_t x = 0, y = 0;  // screen coordinates
    uint64_t time = 0;     // GetTickCount64
};

// Click ripple and cursor-pop snapshot of a recording.
struct ClickOverlay {
    bool enabled = false;
    bool ripple = false;
    bool cursorPop = false;
    uint32_t colour = 0;  // 0xRRGGBBAA, AA unused
    float scale = 1.0f;
    std::vector<ClickMark> clicks;  // oldest first
    bool popImage = false;
    int32_t popCursorX = 0, popCursorY = 0;
    int32_t hotspotX = 0, hotspotY = 0;
    int32_t popWidth = 0, popHeight = 0;
    std::vector<uint8_t> popPixels;  // BGRA, straight alpha, top-down
};

// Highlight and trail snapshot of a recording.
struct PointerOverlay {
    bool enabled = false;
    bool highlight = false;
    bool trail = false;
    uint32_t colour = 0;  // 0xRRGGBBAA
    float scale = 1.0f;
    int32_t centerX = 0, centerY = 0;
    TimedTrail trailPoints = freshTrail();

    static TimedTrail freshTrail() {
        TimedTrail t;
        t.width = 4.0f;
        t.lifetime = 600;
        return t;
    }
};

struct LensView {
    int32_t centerX = 0, centerY = 0;
    int32_t size = 150;
    float zoom = 1.5f;
};

struct CursorImage {
    HCURSOR handle = nullptr;
    POINT position{};
    bool showing = false;
    int width = 0, height = 0;
    int hotspotX = 0, hotspotY = 0;
    std::vector<uint8_t> pixels;       // BGRA, straight alpha, top-down
    std::vector<uint8_t> invertMarks;  // monochrome cursors: non-zero where the screen is inverted
    bool valid = false;

    // Offset from the hotspot to the centre of the drawn (alpha > 0) pixels; (0, 0) without any.
    void visualCenter(float& dx, float& dy) const;
};

bool grabCursorImage(CursorImage& image);

// The last grabbed cursor; grabbed again only when the cursor handle changes.
class CursorCache {
public:
    // The current cursor with this reading's position and showing flag; null without a cursor.
    const CursorImage* current();
    float offsetX = 0, offsetY = 0;  // visual-centre offset of the cached image
    bool hasOffset = false;

private:
    HCURSOR handle_ = nullptr;
    CursorImage image_;
};

void sampleBilinear(const uint8_t* pixels, int width, int height, float x, float y, uint8_t out[4]);
void blendOver(uint8_t* destination, const uint8_t* source, float factor);

// The magnifier disc into an S x S BGRA destination from an n x n patch centred on the lens centre.
void renderLensDisc(uint8_t* destination, int S, const LensView& view, const uint8_t* patch, int n);
void drawLensOverlay(OverlayFrame& frame, const LensView& view);
void drawClickEffects(OverlayFrame& frame, const ClickOverlay& overlay, uint64_t now = GetTickCount64());
// The highlight and trail drawn on a patch around the pointer (premultiplied BGRA, top-down); false when there is
// nothing to draw or drawing failed.
bool renderPointerOverlay(const PointerOverlay& overlay, std::vector<uint8_t>& patch, int& left, int& top,
                          int& width, int& height, uint64_t now = GetTickCount64());
void compositePointerOverlay(OverlayFrame& frame, const PointerOverlay& overlay);
void drawCursorImage(OverlayFrame& frame, int x, int y, const CursorImage& image, float scale);

// The calling thread's WIC imaging factory and single-threaded Direct2D factory.
bool ensureD2dFactories();
void releaseD2dFactories();
struct IWICImagingFactory;
struct ID2D1Factory;
IWICImagingFactory* threadWicFactory();
ID2D1Factory* threadD2dFactory();

// Everything a recorder draws on one frame, in drawing order.
struct OverlayInputs {
    bool lens = false;
    int lensSize = 150;
    float lensZoom = 1.5f;
    bool drawCursor = true;
    bool hideCursor = false;
    float cursorScale = 1.0f;
    ClickOverlay click;
    PointerOverlay pointer;
};
// cursor: the cursor image of this frame (null when hidden or missing); cursorPos: its position, else
// GetCursorPos's.
void drawRecordingOverlays(OverlayFrame& frame, const OverlayInputs& inputs, const CursorImage* cursor,
                           POINT cursorPos, float offsetX, float offsetY);

// The click pulse of the drawn cursor: 1 + 0.8 sin(pi t / 320) for 320 ms after a button went down.
class ClickPulse {
public:
    float update(uint64_t now);

private:
    bool first_ = true;
    bool down_ = false;
    bool pulsing_ = false;
    uint64_t since_ = 0;
};
