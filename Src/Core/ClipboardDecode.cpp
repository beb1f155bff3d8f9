// Images read from the clipboard: "PNG" through the imaging component, device-independent bitmaps, CF_BITMAP.
#include "Core/ClipboardDecode.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/AnimatedImage.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"

using Microsoft::WRL::ComPtr;

// One failed check leaves it set: a later check that passes does not clear it, so the flag tells
// about a whole read and not about the last picture tried.
bool clipboardContentTooLarge = false;

bool clipboardContentFits(uint64_t count, uint64_t limit, const wchar_t* what) {
    // A count equal to the limit still passes.
    if (count <= limit) return true;
    clipboardContentTooLarge = true;
    wchar_t line[160];
    swprintf(line, 160, L"[Korvane] clipboard content skipped: %ls %llu over the limit of %llu\n", what,
             static_cast<unsigned long long>(count), static_cast<unsigned long long>(limit));
    OutputDebugStringW(line);
    return false;
}

namespace {

// The size a PNG's header announces is checked before the decoder sees the data: some decoders decode the whole
// picture when they open it, before its size can be asked.
bool pngHeaderFits(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The 24 bytes cover the 8-byte signature, the chunk length, the chunk name at 12, the width
    // at 16 and the height at 20.
    if (size < 24 || std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return true;  // not a PNG header the check can read; the decoder refuses it or reports its size
    auto bigEndian = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // Widened before multiplying, as two 32-bit sides can overflow 32 bits. 8192 x 8192 gives
    // 67108864, exactly the limit, and passes; 8193 x 8192 is refused.
    return clipboardContentFits(uint64_t(bigEndian(16)) * bigEndian(20), kMaxClipboardPixels, L"pixels");
}

}  // namespace

bool decodeClipboardPng(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels) {
    if (!data || size == 0 || size > UINT32_MAX || !pngHeaderFits(data, size)) return false;
    ComPtr<IWICImagingFactory> factory;
    // Assigning the raw pointer adds a reference, which the ComPtr's destructor gives back.
    factory = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    // Evaluated left to right, so each step has what the one before it made. The stream reads the
    // caller's memory in place, so data must stay valid until CopyPixels is done. The width limit
    // keeps the row length w * 4 within an int.
    if (!factory || FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
        w > INT32_MAX / 4 || h > INT32_MAX || !clipboardContentFits(uint64_t(w) * h, kMaxClipboardPixels, L"pixels") ||
        FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    uint64_t bytes = pixelBufferBytes(int(w), int(h));
    // CopyPixels takes the buffer size as a 32-bit count.
    if (bytes == 0 || bytes > UINT32_MAX) return false;
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(bytes), out.data()))) return false;
    // The outputs are set last, so a failed decode leaves the caller's values as they were.
    width = int(w);
    height = int(h);
    pixels = std::move(out);
    return true;
}

bool decodeClipboardDib(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels) {
    BITMAPINFOHEADER header{};
    if (!data || size < sizeof header) return false;
    // Copied out, so the block needs no particular alignment.
    std::memcpy(&header, data, sizeof header);
    // INT32_MIN is refused because its positive counterpart does not fit the int height returned.
    if (header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32) ||
        header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN || header.biSize < sizeof header)
        return false;
    const int64_t rows = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
    if (!clipboardContentFits(uint64_t(header.biWidth) * uint64_t(rows), kMaxClipboardPixels, L"pixels")) return false;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units,
    // so 16 bytes for 15 of colour.
    const uint64_t rowBytes = (uint64_t(header.biBitCount) * uint64_t(header.biWidth) + 31) / 32 * 4;
    // The block must hold the header and every row it promises; nothing past its end is read.
    if (uint64_t(header.biSize) > size || rowBytes * uint64_t(rows) > size - header.biSize) return false;
    const uint64_t outBytes = pixelBufferBytes(header.biWidth, int(rows));
    if (outBytes == 0 || outBytes > SIZE_MAX / 2) return false;
    // Rows start after biSize bytes, which may be more than the basic header read above.
    const auto* base = static_cast<const uint8_t*>(data) + header.biSize;
    const int step = header.biBitCount / 8;
    std::vector<uint8_t> out(static_cast<size_t>(outBytes));
    for (int64_t y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: with 3 rows, output row 0 comes
        // from stored row 2.
        const uint8_t* src = base + rowBytes * uint64_t(header.biHeight > 0 ? rows - 1 - y : y);
        uint8_t* dst = out.data() + size_t(y) * size_t(header.biWidth) * 4;
        for (int x = 0; x < header.biWidth; ++x, src += step, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // BI_RGB gives the fourth byte of a 32-bit pixel no meaning, so it is not taken as
            // alpha.
            dst[3] = 255;
        }
    }
    width = header.biWidth;
    height = int(rows);
    pixels = std::move(out);
    return true;
}

bool decodeClipboardBitmap(HBITMAP bitmap, int& width, int& height, std::vector<uint8_t>& pixels) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) ||
        !clipboardContentFits(uint64_t(std::max(0L, bm.bmWidth)) * uint64_t(std::max(0L, bm.bmHeight)),
                              kMaxClipboardPixels, L"pixels"))
        return false;
    return readClipboardBitmap(bitmap, width, height, pixels);
}
