// Image files into the collage: their pixel size, covering a cell with an image, and placing dropped or chosen
// files into a cell or as new cells.
#include <algorithm>

#include "Core/AnimatedImage.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

using Microsoft::WRL::ComPtr;

namespace {

// The size of a cell made for a file whose size cannot be read.
constexpr int kFallbackWidth = 240, kFallbackHeight = 180;

// GetKeyState sets the high bit while the key is down, which makes the value negative.
bool shiftHeld() {
    return GetKeyState(VK_SHIFT) < 0;
}

}  // namespace

// Reads the size of the first frame and remembers it by path, so later calls don't open the file
// again. A failure is not remembered, so the next call tries the file again; w and h are then 0.
bool ImageEditCollage::imagePixelSize(const std::wstring& path, int& w, int& h) {
    w = h = 0;
    if (path.empty()) return false;
    if (auto it = images.pixelSizes.find(path); it != images.pixelSizes.end()) {
        w = it->second.first;
        h = it->second.second;
        return w > 0 && h > 0;
    }
    ComPtr<IWICImagingFactory> factory;
    factory = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT fw = 0, fh = 0;
    if (!factory ||
        FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&fw, &fh)) || fw < 1 || fh == 0)
        return false;
    w = int(fw);
    h = int(fh);
    images.pixelSizes[path] = {w, h};
    return true;
}

// Scales the image evenly until it covers the cell's box, with the excess on one axis. For a 400 x
// 200 image in a 100 x 100 box, k is max(0.5, 0.25) = 0.5, the image is drawn 200 x 100, and the
// scales become 2 and 1. Cells that fill, or whose image size cannot be read, keep scale 1.
void ImageEditCollage::coverImage(CollageCell& cell) {
    cell.scaleX = cell.scaleY = 1;
    if (cell.imagePath.empty() || cell.fillCell) return;
    int iw = 0, ih = 0;
    if (!imagePixelSize(cell.imagePath, iw, ih)) return;
    const D2D1_RECT_F r = outlineBounds(cell);
    const float bw = std::max(r.right - r.left, 1.0f), bh = std::max(r.bottom - r.top, 1.0f);
    const float k = std::max(bh / ih, bw / iw);
    cell.scaleY = k * ih / bh;
    cell.scaleX = k * iw / bw;
}

void ImageEditCollage::setCellImage(int index, const std::wstring& path, bool fill) {
    if (!isValidCell(index) || path.empty()) return;
    pushUndo();
    CollageCell& cell = board.cells[index];
    cell.imagePath = path;
    // Must be set before coverImage, which leaves the scales at 1 for a filling cell.
    cell.fillCell = fill;
    cell.zoom = 1;
    cell.offsetX = cell.offsetY = 0;
    coverImage(cell);
    selectCell(index);
    notifyChanged(true);
    redraw();
}

// Makes a cell of the image's own pixel size, one document unit per pixel. It records no undo step
// and sends no notification; addImages does both around it.
void ImageEditCollage::addImageCell(const std::wstring& path, D2D1_POINT_2F topLeft) {
    int w = 0, h = 0;
    if (!imagePixelSize(path, w, h)) {
        w = kFallbackWidth;
        h = kFallbackHeight;
    }
    CollageCell cell;
    cell.outline = rectOutline(topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + h);
    cell.imagePath = path;
    cell.scaleX = cell.scaleY = 1;
    coverImage(cell);
    board.cells.push_back(std::move(cell));
    selected = int(board.cells.size()) - 1;
}

// Files go one of three ways: the first one into the cell under the pointer, all of them laid out
// on an empty board, or all of them as new cells at the pointer. Files that isCollageImageFile
// rejects are dropped first, and if none remain nothing changes.
void ImageEditCollage::addImages(const std::vector<std::wstring>& paths, POINT client, bool intoCell) {
    std::vector<std::wstring> kept;
    for (const auto& path : paths)
        if (isCollageImageFile(path)) kept.push_back(path);
    if (kept.empty()) return;
    auto sizeOf = [&](const std::wstring& path, int& w, int& h) {
        if (!imagePixelSize(path, w, h)) {
            w = kFallbackWidth;
            h = kFallbackHeight;
        }
    };
    const bool onCanvas = hitTest(client);
    const int target = onCanvas ? cellAt(clientToDoc(client)) : -1;
    if (intoCell && target >= 0) {
        setCellImage(target, kept.front(), shiftHeld());  // the other files are ignored
        return;
    }
    const float b = board.border;
    if (board.cells.empty()) {
        pushUndo();
        // Read once before any cell is added, so all files are placed against the same rectangle.
        const D2D1_RECT_F boardRect = contentBounds();
        const bool widthFixed = board.fixedWidthOn && board.fixedWidth > 0,
                   heightFixed = board.fixedHeightOn && board.fixedHeight > 0;
        // The room between the two borders, kept at 1 or more so that the scale factors stay
        // positive.
        const float usableW = widthFixed ? std::max(board.fixedWidth - 2 * b, 1.0f) : 0;
        const float usableH = heightFixed ? std::max(board.fixedHeight - 2 * b, 1.0f) : 0;
        auto place = [&](const std::wstring& path, float l, float t, float w, float h) {
            CollageCell cell;
            cell.outline = rectOutline(l, t, l + w, t + h);
            cell.imagePath = path;
            coverImage(cell);
            board.cells.push_back(std::move(cell));
        };
        // A fixed width stacks the images in a centred column, separated by the gap. Images are
        // shrunk to fit but not enlarged: with 800 usable, a 1600 x 1200 image becomes 800 x 600.
        if (widthFixed) {
            const bool single = heightFixed && kept.size() == 1;
            float y = boardRect.top + b;
            for (const auto& path : kept) {
                int iw = 0, ih = 0;
                sizeOf(path, iw, ih);
                float e = usableW < iw ? usableW / iw : 1.0f;
                // One image on a board with both sides fixed must fit the height too. With 300
                // usable, the 800 x 600 above shrinks to 400 x 300 and is centred vertically.
                if (single && usableH < ih * e) e = usableH / ih;
                const float w = std::max(iw * e, 1.0f), h = std::max(ih * e, 1.0f);
                const float l = boardRect.left + (boardRect.right - boardRect.left - w) / 2;
                const float t = single ? boardRect.top + b + (usableH - h) / 2 : y;
                place(path, l, t, w, h);
                y += h + board.gap;
            }
        } else if (heightFixed) {
            // A fixed height alone makes a row instead, each image shrunk to the usable height and
            // centred in it.
            float x = boardRect.left + b;
            for (const auto& path : kept) {
                int iw = 0, ih = 0;
                sizeOf(path, iw, ih);
                const float e = usableH < ih ? usableH / ih : 1.0f;
                const float w = std::max(iw * e, 1.0f), h = std::max(ih * e, 1.0f);
                place(path, x, boardRect.top + b + (usableH - h) / 2, w, h);
                x += w + board.gap;
            }
        } else {
            // With no fixed side, cells cascade by 24 units so that each one's corner stays
            // visible.
            for (size_t i = 0; i < kept.size(); ++i) addImageCell(kept[i], {24.0f * i, 24.0f * i});
        }
        fitView();
    } else {
        // With cells already on the board, a drop outside the canvas adds nothing, and it leaves
        // before the undo step is recorded.
        if (!onCanvas) {
            redraw();
            return;
        }
        const D2D1_POINT_2F p = clientToDoc(client);
        pushUndo();
        // Marks where the new cells begin, so that only they are snapped below.
        const size_t first = board.cells.size();
        for (const auto& path : kept) {
            int iw = 0, ih = 0;
            sizeOf(path, iw, ih);
            D2D1_POINT_2F at = p;
            const D2D1_RECT_F boardRect = contentBounds();
            // Keeps the image inside the border on a fixed side. For a board from 0 to 1000 with
            // border 10, an image 300 wide starts between 10 and 690. One too wide for the board
            // starts at 10.
            if (board.fixedWidthOn && board.fixedWidth > 0)
                at.x =
                    std::min(std::max(boardRect.right - b - iw, boardRect.left + b), std::max(p.x, boardRect.left + b));
            if (board.fixedHeightOn && board.fixedHeight > 0)
                at.y =
                    std::min(std::max(boardRect.bottom - b - ih, boardRect.top + b), std::max(p.y, boardRect.top + b));
            addImageCell(path, at);
        }
        for (size_t i = first; i < board.cells.size(); ++i) snapCellToNeighbours(int(i));
    }
    // addImageCell leaves its new cell selected, so the selection is cleared once all are in.
    selected = -1;
    extraSelected.clear();
    notifyChanged(true);
    redraw();
}

std::wstring ImageEditCollage::chooseImageFile() {
    if (!window) return L"";
    const auto& filter = collageOpenFilter();
    return window->pickOpenFile(filter.data(), UINT(filter.size()));
}

// Shift is read after the dialog returns; holding it then stretches the image over the whole cell.
void ImageEditCollage::replaceSelectedImage() {
    if (!hasSelection()) return;
    const std::wstring path = chooseImageFile();
    if (!path.empty()) setCellImage(selected, path, shiftHeld());
}

// Unlike replaceSelectedImage, ignores Shift and always covers the cell in proportion.
void ImageEditCollage::chooseImageForCell(int index) {
    if (!isValidCell(index)) return;
    const std::wstring path = chooseImageFile();
    if (!path.empty()) setCellImage(index, path, false);
}
