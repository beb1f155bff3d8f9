/*
 * Turns image files into straight BGRA buffers and back, scales such buffers, and measures the
 * screen and the cursor. Reading goes through decodeImageFile, which tries WIC first and libwebp
 * second and can stop once the size is known. Writing goes through saveImageFile: WebP is
 * compressed by encodeWebp, while the other formats go through encodeWicToStream into a temporary
 * file that then replaces the target. History lookups read the settings under localStateMutex, and
 * the cursor measurement keeps its latest result in cursorCache.
 */
#include "Core/ImageFile.h"
#include "Nimb/Dib.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Wic.h"

#include <d2d1_1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Core/ClipboardTransfer.h"
#include "Core/HistoryStore.h"
#include "Core/TextFile.h"
#include "Core/WebpDecode.h"
#include "Nimb/Util.h"

using Microsoft::WRL::ComPtr;

namespace {

// The file path of the first stored history item with this id, also when its file is gone; "" without one.
std::wstring historyItemPath(const std::wstring& id) {
    if (!Setting::instance || id.empty()) return {};
    // Held for the whole scan, because items points into the history section and must not change
    // while it is walked.
    std::lock_guard lock(localStateMutex);
    const Rt::JsonValue* items = Setting::instance->getHistorySection().find(L"items");
    if (!items || items->ValueType() != Rt::JsonValueType::Array) return {};
    for (const Rt::JsonValue& element : items->GetArray()) {
        if (element.ValueType() != Rt::JsonValueType::Object) continue;
        Setting::HistoryItem item = historyItemFromJson(element.GetObject());
        if (item.id == id) return item.filePath;
    }
    return {};
}

// The result keeps its dot: "photo.PNG" gives ".png". A dot that belongs to a folder does not
// count, so "C:\a.b\file" gives "".
std::wstring lowerExtension(const std::wstring& path) {
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return Nimb::toLower(path.substr(dot));
}

// Copies a converted frame into a buffer with stride width x 4, in bands small enough for the 32-bit size argument.
bool copyAllPixels(IWICBitmapSource* source, int width, int height, std::vector<uint8_t>& pixels) {
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) return false;
    pixels.assign(static_cast<size_t>(bytes), 0);
    const UINT stride = static_cast<UINT>(width) * 4;
    // CopyPixels takes the buffer size as a 32-bit number, so each band stays within INT_MAX
    // bytes. A width of 10000 has a stride of 40000, which allows 53687 rows per band; taller
    // images take several calls.
    const int bandRows = std::max(1, std::min(height, static_cast<int>(INT_MAX / stride)));
    for (int y = 0; y < height; y += bandRows) {
        int rows = std::min(bandRows, height - y);
        WICRect rect{0, y, width, rows};
        if (FAILED(source->CopyPixels(&rect, stride, stride * static_cast<UINT>(rows),
                                      pixels.data() + static_cast<size_t>(y) * stride))) {
            // Bands already copied are dropped, so that a failed decoder leaves no partial pixels
            // for the next one.
            pixels.clear();
            return false;
        }
    }
    return true;
}

// Fills out only on success: the size is written after the pixels have been copied, so the libwebp
// attempt that follows a failure starts from an empty result.
bool decodeWithWic(const std::wstring& path, bool wantPixels, LoadedImage& out) {
    auto factory = newWicFactory();
    if (!factory) return false;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)))
        return false;
    UINT w = 0, h = 0;
    if (FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return false;
    // Size-only callers leave before any converter exists, which spares them the conversion and
    // the pixel buffer; out.pixels stays empty.
    if (!wantPixels) {
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        return true;
    }
    // Files come in many pixel formats (indexed, 24-bit, grey); the converter brings each to the
    // 4-byte straight-alpha layout that copyAllPixels assumes.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    if (!copyAllPixels(converter.Get(), static_cast<int>(w), static_cast<int>(h), out.pixels)) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return true;
}

// WebP without a WIC decoder: the first composited frame from libwebp.
bool decodeWithLibwebp(const std::wstring& path, bool wantPixels, LoadedImage& out) {
    std::vector<uint8_t> file;
    // The content decides here, not the extension, so a WebP file under another name is still
    // read.
    if (!readFileWhole(path, UINT32_MAX, file) || !isWebpData(file.data(), file.size())) return false;
    WebpFrameReader reader(file, false);
    if (!reader.ok()) return false;
    if (wantPixels) {
        const uint8_t* canvas = reader.next();
        if (!canvas) return false;
        // The canvas comes from the reader, which ends with this function, so the pixels are
        // copied out.
        out.pixels.assign(canvas, canvas + pixelBufferBytes(reader.width(), reader.height()));
    }
    out.width = reader.width();
    out.height = reader.height();
    return true;
}

// A size of 0 x 0 is the only sign of failure. The result is built anew when both decoders fail,
// so nothing half-filled can reach the caller.
LoadedImage decodeImageFile(const std::wstring& path, bool wantPixels) {
    LoadedImage out;
    if (path.empty() || !pathExists(path)) return out;
    if (decodeWithWic(path, wantPixels, out) || decodeWithLibwebp(path, wantPixels, out)) return out;
    return LoadedImage{};
}

// The container of the imaging component's encoder that writes this extension (".avif"), or false.
bool findEncoderForExtension(const std::wstring& extension, GUID& container) {
    // The extension must arrive in lower case and with its dot, since only the encoder's own list
    // is lowered before comparing.
    auto factory = newWicFactory();
    if (!factory || extension.empty()) return false;
    ComPtr<IEnumUnknown> components;
    if (FAILED(factory->CreateComponentEnumerator(WICEncoder, WICComponentEnumerateDefault, &components))) return false;
    ComPtr<IUnknown> unknown;
    ULONG fetched = 0;
    while (components->Next(1, &unknown, &fetched) == S_OK && fetched == 1) {
        ComPtr<IWICBitmapEncoderInfo> info;
        if (SUCCEEDED(unknown.As(&info))) {
            UINT length = 0;
            if (SUCCEEDED(info->GetFileExtensions(0, nullptr, &length)) && length > 0) {
                std::wstring list(length, L'\0');
                if (SUCCEEDED(info->GetFileExtensions(length, list.data(), &length))) {
                    // The reported length includes the terminating null; left in, it would stand
                    // between the last extension and the comma added next, and that entry would
                    // never match.
                    list.resize(wcslen(list.c_str()));
                    // Commas at both ends make the search match whole entries: in ",.jpg,.jpeg,"
                    // the text ",.jpeg," is found, but ",.jp," is not.
                    list = L"," + Nimb::toLower(list) + L",";
                    if (list.find(L"," + extension + L",") != std::wstring::npos &&
                        SUCCEEDED(info->GetContainerFormat(&container)))
                        return true;
                }
            }
        }
        unknown.Reset();
    }
    return false;
}

// The Catmull-Rom cubic: 1 at distance 0, 0 at distances 1 and from 2 on, slightly negative
// between 1 and 2. At 0.5 it gives 0.5625 and at 1.5 it gives -0.0625.
float cubicWeight(float x) {
    float t = std::fabs(x);
    if (t <= 1.0f) return 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    if (t < 2.0f) return -0.5f * t * t * t + 2.5f * t * t - 4.0f * t + 2.0f;
    return 0.0f;
}

// Source position, first tap and the four weights for one output coordinate.
struct Taps {
    int first;
    float w[4];
    float sum;
};

// Pixel centres lie at half positions, hence the added and subtracted 0.5. Going from 4 pixels to
// 2, output 0 maps to source 0.5, so first is -1 and the weights are -0.0625, 0.5625, 0.5625,
// -0.0625 with the sum 1. The first tap may lie outside the image; resizeBicubic clamps it.
Taps cubicTaps(int i, int srcSize, int dstSize) {
    float s = srcSize == 1 ? 0.0f : (i + 0.5f) * srcSize / dstSize - 0.5f;
    float f = std::floor(s);
    Taps taps{static_cast<int>(f) - 1, {}, 0.0f};
    for (int k = 0; k < 4; ++k) {
        taps.w[k] = cubicWeight(k - 1 - (s - f));
        taps.sum += taps.w[k];
    }
    // Keeps the later division by the sum defined.
    if (taps.sum == 0.0f) taps.sum = 1.0f;
    return taps;
}

// The last measured offset and the cursor handle it belongs to. While valid is false, dx and dy
// mean nothing.
struct CursorCache {
    HCURSOR handle = nullptr;
    bool valid = false;
    float dx = 0.0f;
    float dy = 0.0f;
};
CursorCache cursorCache;

}  // namespace

LoadedImage loadImageFile(const std::wstring& path) {
    return decodeImageFile(path, true);
}

ImageSize readImageSize(const std::wstring& path) {
    LoadedImage image = decodeImageFile(path, false);
    return {image.width, image.height};
}

bool hasSystemImageEncoder(const std::wstring& extension) {
    // findEncoderForExtension compares lower-case names with a dot, so the argument is brought
    // into that form.
    std::wstring ext = Nimb::toLower(L"." + extension);
    GUID container;
    return findEncoderForExtension(ext, container);
}

bool saveImageFile(const std::wstring& path, int width, int height, const uint8_t* pixels, int quality) {
    if (path.empty() || width < 1 || height < 1 || !pixels) return false;
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes > UINT32_MAX) return false;  // beyond what the encoders take in one buffer
    const std::wstring ext = lowerExtension(path);

    if (ext == L".webp") {
        std::vector<uint8_t> webp;
        if (!encodeWebp(pixels, width, height, width * 4, true, quality < 1 ? 90.0f : static_cast<float>(quality), 4,
                        webp))
            return false;
        return writeFileBytes(path, webp.data(), webp.size());
    }

    GUID container = GUID_ContainerFormatPng;
    // A negative value makes encodeWicToStream leave the quality property out, so PNG and BMP keep
    // the encoder's own settings.
    float encoderQuality = -1.0f;
    std::vector<uint8_t> reduced;
    if (ext == L".jpg" || ext == L".jpeg") {
        container = GUID_ContainerFormatJpeg;
        // WIC expects a fraction from 0 to 1: quality 80 becomes 0.8, anything above 100 becomes
        // 1, and 0 falls back to 0.92.
        encoderQuality = quality > 0 ? std::clamp(quality / 100.0f, 0.01f, 1.0f) : 0.92f;
    } else if (ext == L".bmp") {
        container = GUID_ContainerFormatBmp;
    } else if (ext == L".avif" || ext == L".jxl") {
        // Only a real encoder of that format may write such a file; PNG data under these names would mislead readers.
        if (!findEncoderForExtension(ext, container)) return false;
        if (quality > 0) encoderQuality = std::clamp(quality / 100.0f, 0.01f, 1.0f);
    } else if (ext == L".png" && quality >= 1 && quality <= 99) {
        // PNG is lossless, so quality lowers the number of distinct colour levels instead, which
        // tends to compress better. Quality 50 keeps 4 bits per channel (shift 4); from 94 up the
        // result rounds to 8 bits and the pixels stay untouched.
        int bits = std::clamp(static_cast<int>(std::lround(quality * 8.0 / 100.0)), 1, 8);
        int shift = 8 - bits;
        if (shift > 0) {
            // The caller's buffer is const, so rounding works on a copy. It is declared outside
            // this branch because pixels points into it until encoding is done.
            reduced.assign(pixels, pixels + bytes);
            const int half = 1 << (shift - 1);
            // Rounds to the nearest level and leaves alpha alone. With shift 4, 100 becomes (108
            // >> 4) << 4 = 96, while 255 would become 256 and wrap to 0 in a byte without the min.
            for (size_t i = 0; i < reduced.size(); i += 4)
                for (size_t c = 0; c < 3; ++c)
                    reduced[i + c] = static_cast<uint8_t>(std::min(255, ((reduced[i + c] + half) >> shift) << shift));
            pixels = reduced.data();
        }
    }

    // Encoded beside the target and then moved over it: a failure (a full disk) leaves the old file as it was.
    auto factory = newWicFactory();
    ComPtr<IWICStream> stream;
    const std::wstring temp = atomicTempPath(path);
    if (!factory || FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromFilename(temp.c_str(), GENERIC_WRITE)))
        return false;
    bool ok = encodeWicToStream(stream.Get(), width, height, pixels, container, encoderQuality);
    // Releases the stream so that the file is closed before it is flushed and moved over the
    // target.
    stream.Reset();
    ok = ok && flushFileToDisk(temp);
    std::wstring error;
    if (!ok) DeleteFileW(temp.c_str());
    return ok && replaceWithTempFile(temp, path, error);
}

// The stride is in bytes, and bgra selects between 4-byte BGRA and 3-byte RGB input. Quality and
// method are clamped to libwebp's ranges, and out stays empty on failure.
bool encodeWebp(const uint8_t* pixels, int width, int height, int stride, bool bgra, float quality, int method,
                std::vector<uint8_t>& out) {
    out.clear();
    if (!pixels || width <= 0 || height <= 0 || stride <= 0) return false;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return false;
    config.lossless = 0;
    config.thread_level = 0;
    config.quality = std::clamp(quality, 0.0f, 100.0f);
    config.method = std::clamp(method, 0, 6);
    if (!WebPValidateConfig(&config)) return false;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return false;
    // Must be set before the import, which then converts straight to the YUV planes that lossy
    // encoding uses.
    picture.use_argb = 0;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    bool ok = bgra ? WebPPictureImportBGRA(&picture, pixels, stride) : WebPPictureImportRGB(&picture, pixels, stride);
    if (ok) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        ok = WebPEncode(&config, &picture) && writer.size > 0;
        // Copied before WebPMemoryWriterClear frees the writer's memory. Both clean-up calls below
        // run on success and failure alike.
        if (ok) out.assign(writer.mem, writer.mem + writer.size);
    }
    WebPMemoryWriterClear(&writer);
    WebPPictureFree(&picture);
    return ok;
}

// Writes one single-frame image into the caller's stream. The order is fixed by WIC: options
// before the frame's Initialize, then size and format, then pixels, then the two commits.
bool encodeWicToStream(IStream* stream, int width, int height, const uint8_t* pixels, const GUID& container,
                       float quality, const GUID* frameFormat) {
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (!stream || !pixels || bytes == 0 || bytes > UINT32_MAX) return false;
    auto factory = newWicFactory();
    ComPtr<IWICBitmapEncoder> encoder;
    if (!factory || FAILED(factory->CreateEncoder(container, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache)))
        return false;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> bag;
    if (FAILED(encoder->CreateNewFrame(&frame, &bag))) return false;
    // The bag has to be filled before frame->Initialize reads it; an encoder that rejects the
    // option fails the whole call.
    if (quality >= 0 && bag) {
        PROPBAG2 option{};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = quality;
        if (FAILED(bag->Write(1, &option, &value))) return false;
    }
    // SetPixelFormat both reads and writes this variable: the encoder replaces it with the nearest
    // format it supports, so it must be a local copy and be compared again afterwards.
    WICPixelFormatGUID format = frameFormat ? *frameFormat : GUID_WICPixelFormat32bppBGRA;
    if (FAILED(frame->Initialize(bag.Get())) || FAILED(frame->SetSize(width, height)) ||
        FAILED(frame->SetPixelFormat(&format)))
        return false;
    ComPtr<IWICBitmap> bitmap;
    if (FAILED(factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                               static_cast<UINT>(bytes), const_cast<BYTE*>(pixels), &bitmap)))
        return false;
    // JPEG, for example, has no alpha and picks another format; the pixels are converted to the
    // format actually chosen.
    if (format != GUID_WICPixelFormat32bppBGRA) {
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(bitmap.Get(), format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)) ||
            FAILED(frame->WriteSource(converter.Get(), nullptr)))
            return false;
    } else if (FAILED(frame->WriteSource(bitmap.Get(), nullptr))) {
        return false;
    }
    // The frame has to be committed before the encoder, which then finishes the container.
    return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// Each output pixel blends 4 x 4 source pixels, weighted by the product of a row and a column
// weight. Invalid sizes give an empty vector.
std::vector<uint8_t> resizeBicubic(const uint8_t* pixels, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    std::vector<uint8_t> out;
    const uint64_t bytes = pixelBufferBytes(dstWidth, dstHeight);
    if (!pixels || srcWidth <= 0 || srcHeight <= 0 || bytes == 0 || bytes > SIZE_MAX) return out;
    out.resize(static_cast<size_t>(bytes));
    // Column taps are the same for every row, so they are computed once.
    std::vector<Taps> columns(dstWidth);
    for (int j = 0; j < dstWidth; ++j) columns[j] = cubicTaps(j, srcWidth, dstWidth);
    const size_t srcStride = static_cast<size_t>(srcWidth) * 4;
    for (int i = 0; i < dstHeight; ++i) {
        const Taps row = cubicTaps(i, srcHeight, dstHeight);
        uint8_t* dst = out.data() + static_cast<size_t>(i) * dstWidth * 4;
        for (int j = 0; j < dstWidth; ++j) {
            const Taps& col = columns[j];
            float sum[4] = {};
            for (int k = 0; k < 4; ++k) {
                // Taps beyond an edge repeat the edge pixel, so even a 1 x 1 source can be read.
                const uint8_t* srcRow = pixels + std::clamp(row.first + k, 0, srcHeight - 1) * srcStride;
                for (int l = 0; l < 4; ++l) {
                    const uint8_t* p = srcRow + std::clamp(col.first + l, 0, srcWidth - 1) * 4;
                    float w = col.w[l] * row.w[k];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
                }
            }
            const float norm = col.sum * row.sum;
            // The negative weights can push a sum below 0 or above 255 near sharp edges, so it is
            // clamped before the cast; 0.5 is added to round to nearest.
            for (int c = 0; c < 4; ++c) dst[j * 4 + c] = static_cast<uint8_t>(std::clamp(sum[c] / norm + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

// Covers all monitors together. x and y are negative when a monitor lies to the left of or above
// the primary one.
ScreenRect virtualScreenRect() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Draws the cursor into a bitmap, finds the box around its visible pixels and subtracts the hot
// spot from the box's centre. The work is done once per cursor handle; later calls with the same
// handle use the cache.
void cursorVisualCenterOffset(float& dx, float& dy) {
    dx = 0.0f;
    dy = 0.0f;
    CURSORINFO ci{sizeof ci};
    // Without a current cursor, the last measured offset is used, or (0, 0) if there is none yet.
    if (!GetCursorInfo(&ci) || !ci.hCursor) {
        if (cursorCache.valid) {
            dx = cursorCache.dx;
            dy = cursorCache.dy;
        }
        return;
    }
    if (cursorCache.valid && cursorCache.handle == ci.hCursor) {
        dx = cursorCache.dx;
        dy = cursorCache.dy;
        return;
    }
    ICONINFO icon{};
    if (!GetIconInfo(ci.hCursor, &icon)) return;
    const bool mono = icon.hbmColor == nullptr;
    BITMAP bm{};
    int width = 0, height = 0;
    if (GetObjectW(mono ? icon.hbmMask : icon.hbmColor, sizeof bm, &bm)) {
        width = bm.bmWidth;
        // A cursor without a colour bitmap stores its AND and XOR masks one above the other, so
        // the mask is twice as tall as the cursor: 64 rows mean a height of 32.
        height = mono ? bm.bmHeight / 2 : bm.bmHeight;
    }
    if (width > 0 && height > 0) {
        BITMAPINFO info = Nimb::topDownBitmapInfo(width, height);
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(nullptr);
        HBITMAP section = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (section && bits) {
            HGDIOBJ old = SelectObject(memory, section);
            auto* px = static_cast<uint32_t*>(bits);
            const size_t count = static_cast<size_t>(width) * height;
            const uint32_t key = 0xFFFF00FF;
            // Drawing a monochrome cursor gives no usable alpha, so the bitmap is first filled
            // with a key colour, and each pixel that differs afterwards counts as visible. Colour
            // cursors start from the zeroed section and are judged by alpha.
            if (mono) std::fill(px, px + count, key);
            DrawIconEx(memory, 0, 0, ci.hCursor, width, height, 0, nullptr, DI_NORMAL);
            // GDI may batch its drawing; the flush completes it before the bits are read directly.
            GdiFlush();
            int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
            for (int yy = 0; yy < height; ++yy)
                for (int xx = 0; xx < width; ++xx) {
                    uint32_t v = px[static_cast<size_t>(yy) * width + xx];
                    if (mono ? v != key : (v >> 24) != 0) {
                        minX = std::min(minX, xx);
                        maxX = std::max(maxX, xx);
                        minY = std::min(minY, yy);
                        maxY = std::max(maxY, yy);
                    }
                }
            // maxX stays -1 when nothing visible was found; the offset then remains (0, 0) and is
            // not cached. A box from column 0 to 11 with the hot spot at 0 gives dx = 5.5.
            if (maxX >= 0) {
                dx = (minX + maxX) / 2.0f - static_cast<float>(icon.xHotspot);
                dy = (minY + maxY) / 2.0f - static_cast<float>(icon.yHotspot);
                cursorCache = {ci.hCursor, true, dx, dy};
            }
            // A bitmap must be deselected before it can be deleted.
            SelectObject(memory, old);
        }
        if (section) DeleteObject(section);
        if (memory) DeleteDC(memory);
    }
    // GetIconInfo hands out copies of both bitmaps, which the caller has to delete.
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
}

// An id match wins over a path, and its stored path is returned without checking that the file
// exists; only a plain path is checked.
std::wstring resolveHistoryPath(const std::wstring& idOrPath) {
    std::wstring path = historyItemPath(idOrPath);
    if (!path.empty()) return path;
    return !idOrPath.empty() && pathExists(idOrPath) ? idOrPath : std::wstring();
}
