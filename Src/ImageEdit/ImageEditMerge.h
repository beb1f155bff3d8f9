#pragma once
// Document mode's canvas: the pages to merge into one document as a grid of cards, each the page's image fitted
// into the page shape with the file name under it. Pages are added, selected by click or band, reordered by
// dragging and scrolled with the wheel; the export renders each page at full size.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Nimb/Canvas.h"

struct LoadedImage;

struct MergePage {
    std::wstring path;
    int width = 0, height = 0;  // of the image when it was added
};

class ImageEditMerge : public Nimb::Canvas {
public:
    explicit ImageEditMerge(Nimb::WinBase* window);
    ~ImageEditMerge() override;
    void applyLayout() override;

    std::function<void()> onChanged;
    std::vector<MergePage> pages;
    float border = 0;                   // page pixels around the image
    uint32_t background = 0xFFFFFFFF;   // 0xRRGGBBAA, 0 none
    int pageWidth = 0, pageHeight = 0;  // 0: each page takes its image's size
    float scroll = 0;
    bool pressed = false, dragging = false;
    int draggedPage = -1, dropSlot = -1;
    POINT pointer{}, pressPoint{};  // node-relative pixels
    std::vector<int> selection;
    bool band = false;
    POINT bandStart{}, bandEnd{};

    // Image files are appended as pages (files whose size cannot be read are dropped).
    void addImages(const std::vector<std::wstring>& paths);
    // The page at its full output size as premultiplied BGRA; false out of range or on an imaging failure.
    bool renderPage(int index, std::vector<uint8_t>& pixels, int& width, int& height);
    // The same from the page's image decoded already.
    bool renderPage(int index, const LoadedImage& image, std::vector<uint8_t>& pixels, int& width, int& height);
    ID2D1Bitmap* thumbnail(ID2D1RenderTarget* target, const std::wstring& path, int* width, int* height);

    // Geometry in node-relative pixels.
    float dpi() const;
    int columns() const;
    float cardImageHeight() const;  // DIPs
    D2D1_RECT_F cardRect(int index) const;
    int slotAt(POINT window) const;
    float largestScroll() const;

    void onMouseDown(POINT p, bool right);
    void onMouseMove(POINT p);
    void onMouseUp(POINT p, bool right);
    void onWheel(POINT p, float delta);

private:
    // The page filled with the background and the straight-alpha image put over it at (x, y), premultiplied.
    bool composeOnPage(const LoadedImage& image, int x, int y, int w, int h, std::vector<uint8_t>& pixels) const;
    void paint(ID2D1DeviceContext* ctx);
    void repaint();
    struct Thumb {
        Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
        int width = 0, height = 0;
    };
    std::map<std::wstring, Thumb> thumbs_;
    Rt::EventToken downToken_{}, moveToken_{}, upToken_{}, wheelToken_{};
};

// The name shortened in the middle of its stem ("…") so that it fits maxWidth at the font size.
std::wstring elideFileName(const std::wstring& name, float maxWidth, float fontSize);
float measureTextWidth(float fontSize, float fallback, const std::wstring& text);
