/*
 * Turns SVG text into cropped straight-alpha pixels and keeps previews as image files.
 * svgPreviewPath answers from an existing preview file or calls renderSvgToPng, which checks the
 * text with isSvgText, sizes the bitmap from svgAspectRatio, draws through Direct2D and hands the
 * premultiplied result to unpremultiplyAndCrop. Text checks read a lower-cased head of the markup,
 * so they ignore case and have a bounded cost. openImageAsPin stands apart: it loads an image file
 * and passes its pixels on to be shown as a pin.
 */
#include "Core/Svg.h"

#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwctype>

#include "Core/D2DSvg.h"
#include "Core/FeatureLaunch.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Pixels.h"
#include "Nimb/Util.h"

using Microsoft::WRL::ComPtr;

namespace {

// Cuts before lower-casing, so a text of millions of characters costs no more than limit
// characters.
std::wstring lowerHead(const std::wstring& text, size_t limit) {
    return Nimb::toLower(text.substr(0, std::min(text.size(), limit)));
}

bool isSeparator(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ' || c == L','; }

size_t skipQuotes(const std::wstring& s, size_t i) {
    while (i < s.size() && (s[i] == L'"' || s[i] == L'\'')) ++i;
    return i;
}

// A decimal number at s[i] as far as it reads; false when none.
bool readNumber(const std::wstring& s, size_t& i, float& value) {
    // On failure i and value stay as they were; on success i stands on the first character after
    // the number, so "24px" gives 24 and leaves i at "p".
    if (i >= s.size()) return false;
    const wchar_t* start = s.c_str() + i;
    wchar_t* end = nullptr;
    double v = std::wcstod(start, &end);
    if (end == start) return false;
    i += size_t(end - start);
    value = float(v);
    return true;
}

}  // namespace

bool isSvgText(const std::wstring& text) {
    if (text.size() < 16 || text.size() > 16777216) return false;
    std::wstring head = lowerHead(text, 1048576);
    size_t open = head.find(L"<svg");
    if (open == std::wstring::npos) return false;
    // Either end form counts, but only after the opening tag; a "/>" of a child element is
    // accepted too.
    return head.find(L"</svg", open) != std::wstring::npos || head.find(L"/>", open) != std::wstring::npos;
}

float svgAttributeNumber(const std::wstring& tag, const std::wstring& name, float fallback) {
    // The leading space keeps "stroke-width=" from matching when "width" is asked for.
    size_t at = tag.find(L" " + name + L"=");
    if (at == std::wstring::npos) return fallback;
    // The 2 stands for the space and the equals sign: with "width" found at 4, the value starts at
    // 4 + 5 + 2 = 11.
    size_t i = skipQuotes(tag, at + name.size() + 2);
    float value = 0;
    // Written as !(value > 0) so that NaN, which wcstod can read, also gives the fallback.
    if (!readNumber(tag, i, value) || !(value > 0)) return fallback;
    return value;
}

float svgAspectRatio(const std::wstring& text) {
    std::wstring head = lowerHead(text, 4096);
    if (size_t at = head.find(L"viewbox="); at != std::wstring::npos) {
        // 8 is the length of "viewbox=", lower case because head was lowered.
        size_t i = skipQuotes(head, at + 8);
        float numbers[4]{};
        int read = 0;
        while (read < 4 && readNumber(head, i, numbers[read])) {
            ++read;
            while (i < head.size() && isSeparator(head[i])) ++i;
        }
        // The first two numbers are the origin and do not matter here: "0 0 48 24" gives 48 / 24 =
        // 2.
        if (read == 4 && numbers[2] > 1 && numbers[3] > 1) return numbers[2] / numbers[3];
    }
    std::wstring tag = head.substr(0, head.find(L'>'));
    float w = svgAttributeNumber(tag, L"width", 0), h = svgAttributeNumber(tag, L"height", 0);
    return w > 1 && h > 1 ? w / h : 1.f;
}

// Copies each row, divides colour by alpha in the copy and grows a bounding box around visible
// pixels in the same pass, then cuts the copy down to that box. src is left unchanged and must
// hold height rows of at least width * 4 bytes.
bool unpremultiplyAndCrop(const uint8_t* src, uint32_t pitch, int width, int height, int& outWidth, int& outHeight,
                          std::vector<uint8_t>& pixels) {
    outWidth = outHeight = 0;
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    // The box starts inside out, so the first visible pixel sets all four sides, and right stays
    // -1 when there is none.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * pitch;
        uint8_t* out = pixels.data() + size_t(y) * size_t(width) * 4;
        std::copy(row, row + size_t(width) * 4, out);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = out + size_t(x) * 4;
            unsigned a = p[3];
            if (a == 0) continue;
            if (a < 255)
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, p[c] * 255u / a));
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        pixels.clear();
        return false;
    }
    // Both edges are inclusive, hence the + 1: left 10 and right 19 make 10 columns.
    int cw = right - left + 1, ch = bottom - top + 1;
    if (cw < width || ch < height) {
        std::vector<uint8_t> cropped(size_t(cw) * size_t(ch) * 4);
        for (int y = 0; y < ch; ++y)
            std::copy_n(pixels.data() + (size_t(top + y) * size_t(width) + size_t(left)) * 4, size_t(cw) * 4,
                        cropped.data() + size_t(y) * size_t(cw) * 4);
        pixels.swap(cropped);
    }
    outWidth = cw;
    outHeight = ch;
    return true;
}

// Despite its name it yields raw pixels; svgPreviewPath does the encoding. The outputs are emptied
// first, so each early return leaves them empty.
bool renderSvgToPng(const std::wstring& text, int longestSide, int& width, int& height, std::vector<uint8_t>& pixels) {
    width = height = 0;
    pixels.clear();
    if (!isSvgText(text) || longestSide < 1) return false;
    Nimb::GraphicsDevice* device = Nimb::GraphicsDevice::instance();
    if (!device || !device->d2dDevice) return false;
    ComPtr<ID2D1DeviceContext> plain;
    ComPtr<ID2D1DeviceContext5> dc;
    // DrawSvgDocument and CreateSvgDocument belong to ID2D1DeviceContext5, so a system without
    // that interface ends here.
    if (FAILED(device->d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &plain)) ||
        FAILED(plain.As(&dc)))
        return false;

    std::string utf8 = Nimb::toUtf8(text);
    if (utf8.empty()) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, utf8.size());
    if (!block) return false;
    if (void* mem = GlobalLock(block)) {
        memcpy(mem, utf8.data(), utf8.size());
        GlobalUnlock(block);
    }
    ComPtr<IStream> stream;
    // TRUE makes the stream own the block and free it on release. Only when no stream was made
    // must the block be freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
        GlobalFree(block);
        return false;
    }

    float r = svgAspectRatio(text);
    int w, h;
    // The longer side gets longestSide: 512 at ratio 2 gives 512 x 256. At ratio 2000 the height
    // rounds to 0 and is raised to 1, since a bitmap needs at least one row.
    if (r >= 1) {
        w = longestSide;
        h = std::max(1, int(std::lround(longestSide / r)));
    } else {
        h = longestSide;
        w = std::max(1, int(std::lround(longestSide * r)));
    }
    ComPtr<ID2D1SvgDocument> doc;
    if (FAILED(dc->CreateSvgDocument(stream.Get(), D2D1::SizeF(float(w), float(h)), &doc)) || !doc) return false;

    D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
        D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(UINT32(w), UINT32(h)), nullptr, 0, &props, &target))) return false;
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    // Untouched pixels must have alpha 0, because the crop takes alpha as the sign of a drawn
    // pixel.
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    dc->DrawSvgDocument(doc.Get());
    // Direct2D batches drawing and reports errors here, not at the draw calls.
    HRESULT hr = dc->EndDraw();
    dc->SetTarget(nullptr);
    if (FAILED(hr)) return false;

    std::vector<uint8_t> premultiplied;
    if (!readBitmapPixels(dc.Get(), target.Get(), D2D1_RECT_U{0, 0, UINT32(w), UINT32(h)}, premultiplied)) return false;
    return unpremultiplyAndCrop(premultiplied.data(), uint32_t(w) * 4, w, h, width, height, pixels);
}

std::wstring svgPreviewPath(const std::wstring& itemId, const std::wstring& text) {
    // The id becomes part of a file name, so it is checked before any path is built.
    if (!isSafeThumbId(itemId) || !isSvgText(text) || !Setting::instance) return L"";
    std::wstring folder = Setting::instance->clipboardImageDir();
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring target = folder + L"\\" + itemId + L".svg3.png";
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // An existing file is reused only when a size can be read from it; otherwise it is deleted
        // and drawn again.
        ImageSize size = readImageSize(target);
        if (size.width > 0 && size.height > 0) return target;
        DeleteFileW(target.c_str());
    }
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!renderSvgToPng(text, 512, w, h, pixels) || !saveImageFile(target, w, h, pixels.data(), 0)) return L"";
    return target;
}

bool openImageAsPin(const std::wstring& idOrPath) {
    std::wstring path = resolveHistoryPath(idOrPath);
    if (path.empty()) return false;
    LoadedImage image = loadImageFile(path);
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return false;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // An 800 pixel image in a 1920 pixel area starts at 1120 / 2 = 560. An image larger than the
    // area starts at its left or top edge instead of outside it.
    int x = work.left + std::max(0, int(work.right - work.left - image.width) / 2);
    int y = work.top + std::max(0, int(work.bottom - work.top - image.height) / 2);
    return featureLaunch().pinPixels(x, y, image.width, image.height, std::move(image.pixels), path);
}
