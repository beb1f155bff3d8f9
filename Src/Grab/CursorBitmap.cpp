// A mouse cursor as BGRA pixels: the capture window draws the captured cursor with them and the recording
// overlays it. Colour cursors come from their colour bitmap (with the AND mask where they carry no alpha),
// monochrome ones from their AND and XOR masks.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "Grab/CursorBitmap.h"

// A monochrome cursor has no colour bitmap and its mask holds two images, so a 32 x 64 mask gives
// 32 x 32. Sizes are held to 256; either pointer may be null.
bool cursorBitmapSize(const ICONINFO& icon, int* width, int* height) {
    int w = 0, h = 0;
    BITMAP bm{};
    if (icon.hbmColor && GetObjectW(icon.hbmColor, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
        w = bm.bmWidth;
        h = bm.bmHeight;
    } else if (icon.hbmMask && GetObjectW(icon.hbmMask, sizeof bm, &bm) && bm.bmWidth >= 1 && bm.bmHeight >= 2) {
        // The AND and the XOR mask one above the other.
        w = bm.bmWidth;
        h = bm.bmHeight / 2;
    } else {
        return false;
    }
    if (width) *width = std::clamp(w, 1, 256);
    if (height) *height = std::clamp(h, 1, 256);
    return true;
}

// Reads the whole bitmap and picks the wanted rows and columns from it; out is filled only on
// success. The bitmap may be wider than width but must reach down to firstRow + rows.
bool readMaskBits(HDC dc, HBITMAP bitmap, int width, int rows, int firstRow, std::vector<uint8_t>& out) {
    if (!bitmap || width <= 0 || rows <= 0 || firstRow < 0) return false;
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth < width || bm.bmHeight < firstRow + rows) return false;
    // DIB rows are padded to 4 bytes: 33 pixels need 8 bytes, 32 need 4.
    const int stride = ((bm.bmWidth + 31) / 32) * 4;
    // GetDIBits writes a two-entry colour table for 1-bit images, while BITMAPINFO has room for
    // one.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = bm.bmWidth;
    info.header.biHeight = bm.bmHeight;  // bottom-up
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * bm.bmHeight);
    if (GetDIBits(dc, bitmap, 0, bm.bmHeight, bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) !=
        bm.bmHeight)
        return false;
    out.assign(static_cast<size_t>(width) * rows, 0);
    for (int i = 0; i < rows; ++i) {
        // Rows are stored bottom-up: in a mask 64 high, firstRow 32 with i 0 is stored row 31. The
        // leftmost pixel is the highest bit of its byte.
        const uint8_t* row = bits.data() + static_cast<size_t>(bm.bmHeight - 1 - (firstRow + i)) * stride;
        for (int j = 0; j < width; ++j) out[static_cast<size_t>(i) * width + j] = (row[j / 8] >> (7 - j % 8)) & 1;
    }
    return true;
}

// Returns true only if some pixel ends up visible; a fully transparent image gives false with bgra
// already filled.
bool cursorBitmapPixels(HDC dc, const ICONINFO& icon, int width, int height, std::vector<uint8_t>& bgra,
                        std::vector<uint8_t>* invertMarks) {
    if (!dc || width <= 0 || height <= 0) return false;
    const size_t count = static_cast<size_t>(width) * height;
    bgra.assign(count * 4, 0);
    if (invertMarks) invertMarks->clear();
    if (icon.hbmColor) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        if (GetDIBits(dc, icon.hbmColor, 0, height, bgra.data(), &info, DIB_RGB_COLORS) != height) return false;
        bool anyAlpha = false;
        for (size_t i = 0; i < count && !anyAlpha; ++i) anyAlpha = bgra[i * 4 + 3] != 0;
        // With alpha 0 everywhere the bitmap carries no alpha of its own, and the cursor would be
        // invisible as it is. The AND mask then decides: 1 clears the pixel, 0 makes it opaque.
        // With no readable mask all pixels become opaque.
        if (!anyAlpha) {
            std::vector<uint8_t> andMask;
            const bool haveMask = readMaskBits(dc, icon.hbmMask, width, height, 0, andMask);
            for (size_t i = 0; i < count; ++i) {
                if (haveMask && andMask[i]) std::memset(&bgra[i * 4], 0, 4);
                else bgra[i * 4 + 3] = 255;
            }
        }
    } else {
        // The XOR image is read from row height on, so height must be half the mask's height. AND
        // 0 draws black or white by the XOR bit; AND 1 with XOR 0 leaves the pixel transparent.
        std::vector<uint8_t> andMask, xorMask;
        if (!readMaskBits(dc, icon.hbmMask, width, height, 0, andMask) ||
            !readMaskBits(dc, icon.hbmMask, width, height, height, xorMask))
            return false;
        if (invertMarks) invertMarks->assign(count, 0);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = &bgra[i * 4];
            if (!andMask[i]) {
                const uint8_t v = xorMask[i] ? 255 : 0;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            } else if (xorMask[i]) {
                // Inverts the screen: shown white, marked for the caller.
                p[0] = p[1] = p[2] = p[3] = 255;
                if (invertMarks) (*invertMarks)[i] = 1;
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (bgra[i * 4 + 3] != 0) return true;
    return false;
}
