#pragma once
// Chrome drawn on the CPU straight into the capture window's frame (opaque 0xAARRGGBB pixels, top-down), only
// inside the rectangles that changed. Shapes are filled where a pixel's centre lies inside them, as the capture
// window's Direct2D chrome shows under Wine, so both give the same pixels; texts are rasterised by DirectWrite.
// Without a Direct2D read-back a frame costs what its changed pixels cost.
#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Nimb/Color.h"
#include "Nimb/CpuDrawing.h"

class WinCap;

class ChromePixels {
public:
    // The rectangles may overlap; every pixel is drawn once.
    ChromePixels(uint32_t* frame, int width, int height, const std::vector<RECT>& clips);

    // Edges through a pixel's centre take the pixel on the left and top side only.
    void fillRect(const D2D1_RECT_F& rect, Nimb::Color color);
    // What lies inside outer and outside inner (an inner rectangle without area leaves the whole outer one).
    void fillRing(const D2D1_RECT_F& outer, const D2D1_RECT_F& inner, Nimb::Color color);
    // The outline of a rectangle stroked width wide, centred on its edges.
    void strokeRect(const D2D1_RECT_F& rect, float width, Nimb::Color color);
    // A filled polygon (nonzero winding): the pixels more than half covered, which are those whose centre it holds
    // but where an edge passes right through a centre.
    void fillPolygon(const Nimb::Figure& outline, Nimb::Color color);
    // The layout drawn with its top left at (x, y). With a key (naming the text, its font, box and alignment)
    // its pixels are kept for the next frames: drawKeptText then draws them without the layout.
    void drawText(IDWriteTextLayout* layout, float x, float y, Nimb::Color color, const std::wstring& key = {});
    // False, drawing nothing, when no text is kept under key for an origin at that place within a pixel.
    bool drawKeptText(const std::wstring& key, float x, float y, Nimb::Color color);
    // Calls paint(x, y, pixel) for every pixel of area inside the clip rectangles.
    template <class Paint>
    void forEachPixel(const RECT& area, Paint&& paint) {
        for (const RECT& clip : clips_) {
            RECT r{};
            if (!IntersectRect(&r, &clip, &area)) continue;
            for (LONG y = r.top; y < r.bottom; ++y) {
                uint32_t* row = frame_ + size_t(y) * width_;
                for (LONG x = r.left; x < r.right; ++x) paint(x, y, row[x]);
            }
        }
    }
    // The pixels a float rectangle touches, within the clip rectangles' bounds.
    RECT touched(const D2D1_RECT_F& r) const;

private:
    void blendText(const RECT& box, const std::vector<uint8_t>& coverage, Nimb::Color color);

    uint32_t* frame_;
    int width_, height_;
    std::vector<RECT> clips_;  // disjoint, inside the frame
    RECT bounds_{};
};

// a less b as up to four rectangles, added to out.
void subtractRect(const RECT& a, const RECT& b, std::vector<RECT>& out);
// The pixels of rects inside bounds as rectangles that do not overlap.
std::vector<RECT> disjointRects(const std::vector<RECT>& rects, const RECT& bounds);

// The capture window's chrome over its frame's background inside rects: the selection's frame, handles and
// information bar, the magnifier and the captured cursor. False, with nothing drawn, while the window shows
// something only Direct2D draws.
bool drawCaptureChromeOnCpu(WinCap& window, const std::vector<RECT>& rects, uint32_t* frame);
