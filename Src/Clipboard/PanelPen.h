#pragma once
// What the panel's frame is drawn with: Direct2D into the panel's canvas, or the CPU into a frame of pixels (the
// panel then shows without the graphics device and without reading a Direct2D frame back). Colours are 0xRRGGBBAA;
// the CPU draws fills, outlines, lines and texts, each cut to the innermost clip.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <windows.h>

#include <cstdint>
#include <vector>

// What text() calls drew on the CPU, to be drawn again without laying the texts out: each text's coverage in a box
// placed at whole pixels from the point they were recorded against. The colour is not part of it.
struct TextPixels {
    struct Piece {
        LONG dx = 0, dy = 0;
        int width = 0, height = 0;
        std::vector<uint8_t> coverage;
    };
    std::vector<Piece> pieces;
    bool complete = true;  // false when a text could not be drawn
    size_t bytes() const;
};

class PanelPen {
public:
    // Draws with the context (between its BeginDraw and EndDraw).
    explicit PanelPen(ID2D1DeviceContext* context) : context_(context) {}
    // Draws into a transparent width x height frame.
    PanelPen(int width, int height);

    // The Direct2D context; null on the CPU.
    ID2D1DeviceContext* context() const { return context_; }
    // The frame drawn on the CPU: premultiplied 0xAARRGGBB, top-down.
    std::vector<uint32_t>& pixels() { return pixels_; }

    void fillRound(const D2D1_RECT_F& rect, float radius, uint32_t rgba);
    // The outline centred on the rounded rectangle's edge.
    void strokeRound(const D2D1_RECT_F& rect, float radius, uint32_t rgba, float width);
    void line(D2D1_POINT_2F from, D2D1_POINT_2F to, uint32_t rgba, float width);
    // The layout with its top-left corner at the point.
    void text(IDWriteTextLayout* layout, D2D1_POINT_2F at, uint32_t rgba);
    // On the CPU, the texts drawn from now on are also recorded whole (not cut to the clips), against the point.
    void startRecording(D2D1_POINT_2F origin);
    TextPixels stopRecording();
    // Recorded texts drawn in the colour, the point they were recorded against now at origin (the same fraction of a
    // pixel), cut to the clips. CPU only.
    void drawPixels(const TextPixels& texts, D2D1_POINT_2F origin, uint32_t rgba);
    // Pixels whose centres lie inside the rectangle (and inside the clips around it).
    void pushClip(const D2D1_RECT_F& rect);
    void popClip();

private:
    ID2D1DeviceContext* context_ = nullptr;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    std::vector<RECT> clips_;
    bool recording_ = false;
    POINT recordOrigin_{};
    TextPixels recorded_;

    ID2D1SolidColorBrush* brush(uint32_t rgba);
    RECT clip() const;
    // Blends the colour over the pixels of box (frame pixels) at the coverage (box-sized, one value a pixel).
    template <class Coverage>
    void blend(const RECT& box, uint32_t rgba, Coverage coverage);
    void fillOutlines(const std::vector<std::vector<D2D1_POINT_2F>>& add, const std::vector<D2D1_POINT_2F>* cut,
                      uint32_t rgba);
};
