/*
 * Shows the document's pages as a scrollable grid of cards, lets the mouse select and reorder
 * them, and composes single pages into output pixels. Files enter through addImages, which appends
 * to the page list; a repaint then leads through applyLayout to paint. Painting and hit testing
 * share columns, cardImageHeight and cardRect, so a card is found where it is drawn, and a change
 * to the grid belongs there. The grid works in scaled canvas pixels less the scroll offset, while
 * renderPage works in page pixels and knows neither.
 */
#include "ImageEdit/ImageEditMerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/AnimatedImage.h"
#include "Core/ImageFile.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/WinBase.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr uint32_t kAccent = 0x34C759FF;

// A Direct2D bitmap of straight BGRA pixels (premultiplied on the way).
ComPtr<ID2D1Bitmap> bitmapOf(ID2D1RenderTarget* target, const LoadedImage& image) {
    ComPtr<ID2D1Bitmap> bitmap;
    // An image without size or pixels yields a null bitmap, as does a failed creation, so callers
    // have to test the result.
    if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return bitmap;
    std::vector<uint8_t> px = image.pixels;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 becomes
        // 100. The work is done on a copy, because the loaded image must keep its straight
        // colours.
        for (int k = 0; k < 3; ++k) px[i + k] = uint8_t((px[i + k] * a + 127) / 255);
    }
    // At 96 dpi one Direct2D unit equals one pixel, so the bitmap's size can be used directly as
    // its pixel size.
    const auto props = D2D1::BitmapProperties(
        D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    target->CreateBitmap(D2D1::SizeU(image.width, image.height), px.data(), UINT32(image.width) * 4, props,
                         &bitmap);
    return bitmap;
}

// The bitmap drawn into dest, clipped to a rounded rectangle: a bitmap brush filling the geometry (Wine's
// Direct2D has no layers).
void fillRoundedWithBitmap(ID2D1RenderTarget* ctx, ID2D1Bitmap* bitmap, const D2D1_RECT_F& dest,
                           const D2D1_ROUNDED_RECT& mask, float opacity) {
    const D2D1_SIZE_F size = bitmap->GetSize();
    if (size.width <= 0 || size.height <= 0) return;
    ComPtr<ID2D1BitmapBrush> brush;
    if (FAILED(ctx->CreateBitmapBrush(bitmap, &brush))) return;
    brush->SetInterpolationMode(D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    brush->SetOpacity(opacity);
    // The scale comes first and the shift second. A bitmap 400 wide drawn into a dest 100 wide at
    // x 50 is scaled by 0.25 and then moved, ending at 150; the other order would scale the shift
    // as well.
    brush->SetTransform(D2D1::Matrix3x2F::Scale((dest.right - dest.left) / size.width,
                                                (dest.bottom - dest.top) / size.height) *
                        D2D1::Matrix3x2F::Translation(dest.left, dest.top));
    ComPtr<ID2D1Factory> factory;
    ctx->GetFactory(&factory);
    ComPtr<ID2D1RoundedRectangleGeometry> round;
    ComPtr<ID2D1RectangleGeometry> rect;
    if (!factory || FAILED(factory->CreateRoundedRectangleGeometry(mask, &round))) return;
    // The image's own rectangle inside the mask: clip to it so the brush's edge pixels do not repeat outward.
    ctx->PushAxisAlignedClip(dest, D2D1_ANTIALIAS_MODE_ALIASED);
    ctx->FillGeometry(round.Get(), brush.Get());
    ctx->PopAxisAlignedClip();
}

}  // namespace

ImageEditMerge::ImageEditMerge(Nimb::WinBase* w) : Nimb::Canvas(w) {
    setSwapChainMode();
    setWidthPercent(100);
    setHeightPercent(100);
    setFlexGrow(1);
    // These events report the mouse for the whole window in window coordinates. Press and wheel
    // test for a hit on the canvas themselves; move and release do not, so a drag goes on outside
    // it.
    downToken_ = window->mouseDownEvent([this](POINT p, bool right) { onMouseDown(p, right); });
    moveToken_ = window->mouseMoveEvent([this](POINT p) { onMouseMove(p); });
    upToken_ = window->mouseUpEvent([this](POINT p, bool right) { onMouseUp(p, right); });
    wheelToken_ = window->wheelEvent([this](POINT p, float delta) { onWheel(p, delta); });
}

ImageEditMerge::~ImageEditMerge() {
    // The handlers capture this, so they must be removed before the canvas goes away.
    if (window) {
        window->mouseDownEvent.remove(downToken_);
        window->mouseMoveEvent.remove(moveToken_);
        window->mouseUpEvent.remove(upToken_);
        window->wheelEvent.remove(wheelToken_);
    }
    thumbs_.clear();
}

void ImageEditMerge::repaint() {
    requestRedraw();
    if (window) {
        // Painting happens inside applyLayout, so the layout has to be marked dirty as well;
        // invalidating the window alone would not ask for a new pass.
        window->layoutDirty = true;
        if (window->hwnd) InvalidateRect(window->hwnd, nullptr, FALSE);
    }
}

void ImageEditMerge::addImages(const std::vector<std::wstring>& paths) {
    bool kept = false;
    for (const auto& path : paths) {
        if (!isCollageImageFile(path)) continue;
        kept = true;
        const ImageSize size = readImageSize(path);
        // Only pages with a known positive size are added, since renderPage falls back on that
        // size when none is set for the document. The same path may be added repeatedly; its pages
        // share one thumbnail.
        if (size.width > 0 && size.height > 0) pages.push_back({path, size.width, size.height});
    }
    if (!kept) return;
    if (onChanged) onChanged();
    repaint();
}

// This is a scale factor, not dots per inch: 1 is normal size, and also the answer without a
// window.
float ImageEditMerge::dpi() const {
    return window && window->scale > 0 ? window->scale : 1.0f;
}

int ImageEditMerge::columns() const {
    const float s = dpi();
    // The grid has a margin of 29 on both sides, cards 130 wide and gaps of 36, hence a pitch of
    // 166.
    const float a = width - 58 * s;
    if (130 * s >= a) return 1;
    // n cards have only n - 1 gaps, so one gap is added before dividing. At scale 1 and width 900,
    // 878 / 166 gives 5 columns. The result is at least 1, which the divisions in cardRect and
    // slotAt rely on.
    return std::max(int(std::floor((a + 36 * s) / (166 * s))), 1);
}

// Gives the height before scaling, in the page's proportions: a page of 1000 by 1500 makes a card
// 195 high. The limits keep extreme pages usable, and 160 serves when no page size is set.
float ImageEditMerge::cardImageHeight() const {
    if (pageWidth <= 0 || pageHeight <= 0) return 160;
    return std::clamp(float(pageHeight) * 130 / float(pageWidth), 40.0f, 400.0f);
}

// The result is relative to the canvas, not the window. At scale 1 with 5 columns and height 160,
// card 7 sits in column 2 of row 1, at left 361 and top 243 less the scroll. The extra 54 per row
// holds the file name.
D2D1_RECT_F ImageEditMerge::cardRect(int i) const {
    const float s = dpi(), h = cardImageHeight();
    const int n = columns(), col = i % n, row = i / n;
    const float l = col * 166 * s + 29 * s;
    const float t = row * (h + 54) * s + 29 * s - scroll;
    return {l, t, l + 130 * s, t + h * s};
}

// Takes window coordinates and returns an insertion slot, not strictly a card: the gap right of
// and below a card belongs to that card's slot. Outside the canvas, in the top or left margin or
// beyond the last column it returns -1.
int ImageEditMerge::slotAt(POINT p) const {
    if (!hitTest(p)) return -1;
    const float s = dpi(), h = cardImageHeight();
    const float x = float(p.x) - left, y = float(p.y) - top + scroll;
    if (x < 29 * s || y < 29 * s) return -1;
    const int n = columns();
    const int col = int(std::floor((x - 29 * s) / (166 * s)));
    if (col < 0 || col >= n) return -1;
    const int slot = col + n * int(std::floor((y - 29 * s) / ((h + 54) * s)));
    // Empty places after the last card become pages.size(), which means appending: with 3 pages, a
    // point in the fifth column gives slot 3.
    return std::min(slot, int(pages.size()));
}

float ImageEditMerge::largestScroll() const {
    const float s = dpi(), h = cardImageHeight();
    const int n = columns();
    const float rows = std::ceil(float(pages.size()) / float(n));
    // Twelve pages in 5 columns make 3 rows; at scale 1 and card height 160 that is 3 * 214 + 29 =
    // 671, so a canvas 500 high scrolls by up to 171. Content that fits gives 0.
    return std::max((h + 54) * rows * s + 29 * s - height, 0.0f);
}

// Loads a file on first use and keeps its bitmap under the path. The returned pointer is still
// owned by thumbs_, so callers must not release it.
ID2D1Bitmap* ImageEditMerge::thumbnail(ID2D1RenderTarget* target, const std::wstring& path, int* w, int* h) {
    auto it = thumbs_.find(path);
    if (it == thumbs_.end()) {
        Thumb thumb;
        const LoadedImage image = loadImageFile(path);
        thumb.bitmap = bitmapOf(target, image);
        // A failure is not stored, so the next paint tries to load the file again. w and h stay
        // untouched in this case, which is why paint sets them to 0 first.
        if (!thumb.bitmap) return nullptr;
        thumb.width = image.width;
        thumb.height = image.height;
        it = thumbs_.emplace(path, thumb).first;
    }
    if (w) *w = it->second.width;
    if (h) *h = it->second.height;
    return it->second.bitmap.Get();
}

void ImageEditMerge::applyLayout() {
    // The base class has to run first, because the drawing depends on the position and size that
    // it settles.
    Nimb::Node::applyLayout();
    if (width <= 0 || height <= 0) return;
    if (ID2D1DeviceContext* ctx = beginDraw()) {
        ctx->Clear(D2D1::ColorF(0, 0, 0, 0));
        paint(ctx);
        endDraw();
    }
}

void ImageEditMerge::paint(ID2D1DeviceContext* ctx) {
    const EditorPalette& palette = imageEditPalette();
    const float s = dpi(), h = cardImageHeight();
    auto fill = solidBrush(ctx, palette.pageFill);
    auto text = solidBrush(ctx, palette.pageText);
    auto accent = solidBrush(ctx, kAccent);
    if (!fill || !text || !accent) return;
    for (int i = 0; i < int(pages.size()); ++i) {
        const D2D1_RECT_F card = cardRect(i);
        // Skipping cards outside the view also puts off loading their thumbnails until they are
        // scrolled in.
        if (card.bottom < 0 || card.top > height) continue;
        const D2D1_ROUNDED_RECT round{card, 20 * s, 20 * s};
        ctx->FillRoundedRectangle(round, fill.Get());
        int w = 0, ih = 0;
        if (ID2D1Bitmap* bitmap = thumbnail(ctx, pages[i].path, &w, &ih); bitmap && w > 0 && ih > 0) {
            const float cw = card.right - card.left, ch = card.bottom - card.top;
            // The border is in page pixels and is scaled to the card: on a page 1300 wide a card
            // of 130 turns a border of 50 into 5. Without a page size there is no such ratio, so
            // no margin is shown.
            const float m = pageWidth > 0 && pageHeight > 0 ? cw / float(pageWidth) * border : 0;
            // Fits the whole image inside the margins. With a card of 130 by 195 and a margin of
            // 5, an image of 600 by 600 gets min(185, 120) / 600 = 0.2. The lower limit of 1 keeps
            // the scale positive under a wide border.
            const float k = std::min(std::max(ch - 2 * m, 1.0f) / ih, std::max(cw - 2 * m, 1.0f) / w);
            const float cx = (card.left + card.right) / 2, cy = (card.top + card.bottom) / 2;
            fillRoundedWithBitmap(ctx, bitmap, {cx - k * w / 2, cy - k * ih / 2, cx + k * w / 2, cy + k * ih / 2},
                                  round, 1);
        }
        const std::wstring& path = pages[i].path;
        const size_t slash = path.find_last_of(L"\\/");
        const std::wstring name = elideFileName(slash == std::wstring::npos ? path : path.substr(slash + 1),
                                                card.right - card.left, 12 * s);
        ComPtr<IDWriteTextLayout> layout;
        layout = Nimb::createTextLayout(name, 12 * s, card.right - card.left, 20 * s);
        if (layout) {
            layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
            // An elided name can still be wider than the card when its extension alone is too
            // long; the clip cuts that off.
            ctx->PushAxisAlignedClip({card.left, card.bottom + 9 * s, card.right, card.bottom + 29 * s},
                                     D2D1_ANTIALIAS_MODE_ALIASED);
            ctx->DrawTextLayout({card.left, card.bottom + 9 * s}, layout.Get(), text.Get());
            ctx->PopAxisAlignedClip();
        }
        if (std::find(selection.begin(), selection.end(), i) != selection.end())
            ctx->DrawRoundedRectangle(round, accent.Get(), 2 * s);
    }
    // A band shows once the pointer moved from its press: a press alone (one that opened a dialog) draws no dot.
    if (band && (bandStart.x != bandEnd.x || bandStart.y != bandEnd.y)) {
        const D2D1_RECT_F r{float(std::min(bandStart.x, bandEnd.x)), float(std::min(bandStart.y, bandEnd.y)),
                            float(std::max(bandStart.x, bandEnd.x)), float(std::max(bandStart.y, bandEnd.y))};
        if (auto bandFill = solidBrush(ctx, 0x34C7591F)) ctx->FillRectangle(r, bandFill.Get());
        ctx->DrawRectangle(r, accent.Get(), 1);
    }
    if (dragging && dropSlot >= 0) {
        const int n = columns();
        // The marker stands in the gap 8 units left of the slot. Its position is computed like in
        // cardRect, because the slot may be one past the last page and then marks the free place
        // after it.
        const float x = (dropSlot % n) * 166 * s + 29 * s - 8 * s;
        const float y = (dropSlot / n) * (h + 54) * s + 29 * s - scroll;
        ctx->FillRectangle({x, y, x + 3 * s, y + h * s}, accent.Get());
    }
    // The dragged card is drawn last, centred on the pointer, so that it lies above the grid. Its
    // original stays visible in place, since the page list changes only on release.
    if (dragging && draggedPage >= 0 && draggedPage < int(pages.size())) {
        const float cw = 130 * s, ch = h * s;
        const D2D1_RECT_F card{pointer.x - cw / 2, pointer.y - ch / 2, pointer.x + cw / 2, pointer.y + ch / 2};
        const D2D1_ROUNDED_RECT round{card, 20 * s, 20 * s};
        // The ghost at 0.65 opacity: each part drawn with that opacity (no layers on Wine's Direct2D).
        fill->SetOpacity(0.65f);
        ctx->FillRoundedRectangle(round, fill.Get());
        fill->SetOpacity(1);
        int w = 0, ih = 0;
        if (ID2D1Bitmap* bitmap = thumbnail(ctx, pages[draggedPage].path, &w, &ih); bitmap && w > 0 && ih > 0) {
            const float k = std::min(ch / ih, cw / w);
            const float cx = float(pointer.x), cy = float(pointer.y);
            fillRoundedWithBitmap(ctx, bitmap, {cx - k * w / 2, cy - k * ih / 2, cx + k * w / 2, cy + k * ih / 2},
                                  round, 0.65f);
        }
        if (auto outline = solidBrush(ctx, 0x34C759AA)) ctx->DrawRoundedRectangle(round, outline.Get(), 2 * s);
    }
}

void ImageEditMerge::onMouseDown(POINT p, bool right) {
    if (right || !hitTest(p)) return;
    // q is relative to the canvas like cardRect and the stored gesture points, whereas slotAt
    // expects the window point p. Do not mix the two.
    const POINT q{LONG(p.x - left), LONG(p.y - top)};
    const int i = slotAt(p);
    if (i >= 0 && i < int(pages.size())) {
        const D2D1_RECT_F r = cardRect(i);
        // slotAt also answers for the gaps between cards, so the card's own rectangle decides
        // whether this press takes a card or starts a band.
        if (q.x >= r.left && q.x <= r.right && q.y >= r.top && q.y <= r.bottom) {
            selection = {i};
            pressed = true;
            dragging = false;
            // With the drop slot equal to the page, a release without a drag moves nothing.
            draggedPage = dropSlot = i;
            pressPoint = pointer = q;
            repaint();
            return;
        }
    }
    // A press beside the cards drops the selection and starts a band, which begins as a single
    // point.
    selection.clear();
    band = true;
    bandStart = bandEnd = q;
    repaint();
}

void ImageEditMerge::onMouseMove(POINT p) {
    if ((band || pressed) && !(window->mouseKeys & MK_LBUTTON)) {
        // The release went elsewhere (a dialog that the press opened, a release outside the window): the gesture
        // ends where it stands, moving and selecting nothing more.
        band = pressed = dragging = false;
        draggedPage = dropSlot = -1;
        repaint();
        return;
    }
    const POINT q{LONG(p.x - left), LONG(p.y - top)};
    if (band) {
        bandEnd = q;
        const float l = float(std::min(bandStart.x, bandEnd.x)), r = float(std::max(bandStart.x, bandEnd.x));
        const float t = float(std::min(bandStart.y, bandEnd.y)), b = float(std::max(bandStart.y, bandEnd.y));
        // The selection is rebuilt on every move, so cards the band has left are deselected again.
        // Touching a card is enough, and the indices come out in ascending order.
        selection.clear();
        for (int i = 0; i < int(pages.size()); ++i) {
            const D2D1_RECT_F c = cardRect(i);
            if (l <= c.right && r >= c.left && t <= c.bottom && b >= c.top) selection.push_back(i);
        }
    } else if (pressed) {
        pointer = q;
        const float s = dpi();
        if (!dragging) {
            // A drag begins only once the pointer has moved 4 units on either axis, 6 pixels at
            // scale 1.5, so a slightly shaky click does not reorder pages.
            if (std::abs(q.x - pressPoint.x) < 4 * s && std::abs(q.y - pressPoint.y) < 4 * s) return;
            dragging = true;
        }
        const int slot = slotAt(p);
        // Over a place without a slot the last valid one is kept, so releasing outside the canvas
        // still drops the page at the marker shown.
        if (slot != -1) dropSlot = slot;
    } else {
        return;
    }
    repaint();
}

void ImageEditMerge::onMouseUp(POINT, bool right) {
    if (right) return;
    if (band) band = false;
    else if (pressed) {
        pressed = false;
        const int d = draggedPage, t = dropSlot;
        if (dragging && d >= 0 && d < int(pages.size()) && t >= 0 && t != d && t <= int(pages.size())) {
            MergePage page = pages[d];
            pages.erase(pages.begin() + d);
            // Removing the page moves every later slot down by one, which this corrects. With A B
            // C D, dragging A to slot 3 inserts at 2 and gives B C A D; slot 4 inserts at 3, the
            // end.
            const int at = std::max(std::min(t - (d < t ? 1 : 0), int(pages.size())), 0);
            pages.insert(pages.begin() + at, page);
            // Positions have shifted, so the selection is set to the moved page's new index.
            selection = {at};
            if (onChanged) onChanged();
        }
        draggedPage = dropSlot = -1;
        dragging = false;
    }
    repaint();
}

void ImageEditMerge::onWheel(POINT p, float delta) {
    if (!hitTest(p) || delta == 0) return;
    // A positive delta scrolls towards the top; the clamp stops at both ends of the content.
    scroll = std::clamp(scroll - delta, 0.0f, largestScroll());
    repaint();
}

// Loads the page's file and passes it on. Callers that already hold the decoded image can use the
// other overload and avoid a second load. The index is checked here too, before pages is accessed.
bool ImageEditMerge::renderPage(int index, std::vector<uint8_t>& pixels, int& outWidth, int& outHeight) {
    if (index < 0 || index >= int(pages.size())) return false;
    return renderPage(index, loadImageFile(pages[index].path), pixels, outWidth, outHeight);
}

bool ImageEditMerge::renderPage(int index, const LoadedImage& image, std::vector<uint8_t>& pixels, int& outWidth,
                                int& outHeight) {
    if (index < 0 || index >= int(pages.size())) return false;
    const MergePage& page = pages[index];
    // A page dimension of 0 means the size of the image file itself. The limit of 10000 per side
    // also bounds the pixel buffer.
    const int w = std::clamp(pageWidth >= 1 ? pageWidth : page.width, 1, 10000);
    const int h = std::clamp(pageHeight >= 1 ? pageHeight : page.height, 1, 10000);
    outWidth = w;
    outHeight = h;
    const float u = border, iw = float(std::max(image.width, 1)), ih = float(std::max(image.height, 1));
    // The area inside the border is at least one pixel, even when the border is wider than half
    // the page.
    const float aw = std::max(float(w) - 2 * u, 1.0f), ah = std::max(float(h) - 2 * u, 1.0f);
    // A page of 1000 by 1500 with border 100 leaves 800 by 1300; an image of 400 by 400 is scaled
    // by min(3.25, 2) = 2 and placed from (100, 350) to (900, 1150).
    float k = std::min(ah / ih, aw / iw);
    // Without any document page size an image is never enlarged. A border then shrinks the
    // picture, while the page keeps the image's own size.
    if (pageWidth == 0 && pageHeight == 0) k = std::min(k, 1.0f);
    const D2D1_RECT_F place{(aw - k * iw) / 2 + u, (ah - k * ih) / 2 + u, (aw + k * iw) / 2 + u,
                            (ah + k * ih) / 2 + u};
    // An image at its own size on whole pixels is a plain copy: composed here, without the drawing device.
    if (!image.pixels.empty() && k == 1 && place.left == std::floor(place.left) &&
        place.top == std::floor(place.top) && place.left >= 0 && place.top >= 0 && place.right <= float(w) &&
        place.bottom <= float(h))
        return composeOnPage(image, int(place.left), int(place.top), w, h, pixels);
    // Everything else, such as scaled or half-pixel placement, is drawn. If no bitmap can be made
    // from the image, the page holds the background alone.
    return renderOffscreen(
        w, h,
        [&](ID2D1RenderTarget* target) {
            if (auto fill = solidBrush(target, background)) target->FillRectangle({0, 0, float(w), float(h)}, fill.Get());
            if (ComPtr<ID2D1Bitmap> picture = bitmapOf(target, image))
                target->DrawBitmap(picture.Get(), place, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        },
        pixels);
}

// Does no bounds checks of its own: the caller has to make sure that the image placed at x, y lies
// wholly on the page and that its pixel buffer is filled.
bool ImageEditMerge::composeOnPage(const LoadedImage& image, int x, int y, int w, int h,
                                   std::vector<uint8_t>& pixels) const {
    const uint8_t a = uint8_t(background);
    auto premultiplied = [a](uint32_t channel) { return uint8_t((channel * a + 127) / 255); };
    // The background is packed as red, green, blue, alpha from the high byte down, while the
    // pixels are stored as blue, green, red, alpha, hence the shifts 8, 16 and 24. For 0x11223380
    // blue is 0x33, before being multiplied by the alpha.
    const uint8_t fill[4] = {premultiplied(background >> 8 & 0xFF), premultiplied(background >> 16 & 0xFF),
                             premultiplied(background >> 24), a};
    pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], fill, 4);
    for (int row = 0; row < image.height; ++row) {
        const uint8_t* src = &image.pixels[size_t(row) * image.width * 4];
        uint8_t* dst = &pixels[(size_t(y + row) * w + x) * 4];
        for (int col = 0; col < image.width; ++col, src += 4, dst += 4) {
            const unsigned sa = src[3], keep = 255 - sa;
            // The source is straight and the target premultiplied, so only the source is
            // multiplied by its alpha. A value of 200 at alpha 128 over opaque white gives (25600
            // + 32385 + 127) / 255 = 227.
            for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * sa + dst[c] * keep + 127) / 255);
            // Over an opaque background the alpha stays 255: 128 plus the remaining 127.
            dst[3] = uint8_t(sa + (dst[3] * keep + 127) / 255);
        }
    }
    return true;
}

float measureTextWidth(float fontSize, float fallback, const std::wstring& text) {
    ComPtr<IDWriteTextLayout> layout;
    // The layout box is practically unlimited, so the text is measured on one line and never wraps
    // at the edge.
    layout = Nimb::createTextLayout(text, fontSize, 3.4e38f, 3.4e38f);
    DWRITE_TEXT_METRICS metrics{};
    if (!layout || FAILED(layout->GetMetrics(&metrics))) return fallback;
    return metrics.widthIncludingTrailingWhitespace;
}

// Shortens the stem and keeps the extension, so that the file type stays readable.
std::wstring elideFileName(const std::wstring& name, float maxWidth, float fontSize) {
    // A measurement that fails returns 0 here and so counts as fitting, which leaves the name
    // whole.
    if (maxWidth <= 0 || name.empty() || measureTextWidth(fontSize, 0, name) <= maxWidth) return name;
    const size_t dot = name.find_last_of(L'.');
    // A dot at the very end is not an extension. In a name that starts with its only dot,
    // everything is extension and the stem is empty.
    const bool hasExt = dot != std::wstring::npos && dot + 1 < name.size();
    const std::wstring ext = hasExt ? name.substr(dot) : L"";
    const std::wstring stem = hasExt ? name.substr(0, dot) : name;
    // Binary search for the longest stem that fits, relying on the width growing with the length.
    // If 6 of 10 characters fit, it tries 5, 8, 6 and 7 and ends with 6.
    int lo = 0, hi = int(stem.size()), best = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (measureTextWidth(fontSize, 0, stem.substr(0, mid) + L"\u2026" + ext) <= maxWidth) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // If not even the ellipsis with the extension fits, that is returned anyway, so the result may
    // be wider than maxWidth.
    return best < 0 ? L"\u2026" + ext : stem.substr(0, best) + L"\u2026" + ext;
}
