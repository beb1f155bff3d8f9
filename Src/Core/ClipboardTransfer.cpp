/*
 * Puts pictures and file lists on the Windows clipboard and turns what is found there back into
 * image files or BGRA pixels. An outgoing picture is built as PNG and two bitmap blocks before the
 * clipboard is opened, and copies of these are handed over. Incoming content is tried in order: a
 * file list, PNG bytes, then bitmaps, and pictures without a file are written under a temporary
 * name. Pixel buffers are top-down with four bytes per pixel, so the bitmap code flips rows where
 * the clipboard format stores them bottom-up. A separate pair of functions lets a caller announce
 * a clipboard change and later recognise it by sequence number and time.
 */
#include "Core/ClipboardTransfer.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"

using Microsoft::WRL::ComPtr;

HWND clipboardWatchWindow = nullptr;
// Updated by copyImageToClipboard after a successful write, provided Setting::instance exists.
uint32_t lastClipboardSequence = 0;

namespace {
uint32_t expectedBaseline = 0;
// Tick count of the deadline; 0 means no change is expected.
ULONGLONG expectedUntil = 0;
}  // namespace

// Keeps a single expectation, so a new call replaces the one before. The baseline is the sequence
// number before the change, which any different number then counts as.
void expectOwnClipboardChange(uint32_t baseline, uint32_t withinMs) {
    expectedBaseline = baseline;
    expectedUntil = GetTickCount64() + withinMs;
}

// Answers true once per expectation. With baseline 40 and a deadline at tick 10500, sequence 40 at
// 10100 gives false and keeps waiting, 41 at 10200 gives true and ends the wait, and 42 gives
// false. Had 41 first been seen at 10600, it would give false and end the wait too.
bool takeExpectedOwnClipboardChange(uint32_t sequence) {
    if (expectedUntil == 0) return false;
    const bool own = sequence != expectedBaseline && GetTickCount64() <= expectedUntil;
    if (own || GetTickCount64() > expectedUntil) expectedUntil = 0;
    return own;
}

namespace {

// Largest width or height, itself included, that readClipboardDib and readClipboardBitmap accept.
constexpr int kMaxDibSide = 32768;

// A movable global block of size bytes filled by fill(pointer); null on failure.
template <typename Fill>
HGLOBAL makeGlobalBlock(size_t size, Fill fill) {
    // SetClipboardData requires memory allocated as movable, hence the lock around the filling.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    fill(static_cast<uint8_t*>(p));
    GlobalUnlock(block);
    return block;
}

HGLOBAL makePngBlock(int width, int height, const uint8_t* pixels) {
    ComPtr<IStream> stream;
    // TRUE makes the stream own its memory and free it on release, so the encoded bytes are copied
    // to a block of their own below.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        !encodeWicToStream(stream.Get(), width, height, pixels, GUID_ContainerFormatPng, -1.0f))
        return nullptr;
    STATSTG stat{};
    HGLOBAL source = nullptr;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
        stat.cbSize.QuadPart > SIZE_MAX || FAILED(GetHGlobalFromStream(stream.Get(), &source)))
        return nullptr;
    const void* bytes = GlobalLock(source);
    if (!bytes) return nullptr;
    // The length comes from the stream's Stat, as the memory behind a stream can be larger than
    // what was written to it.
    HGLOBAL block = makeGlobalBlock(static_cast<size_t>(stat.cbSize.QuadPart), [&](uint8_t* p) {
        std::memcpy(p, bytes, static_cast<size_t>(stat.cbSize.QuadPart));
    });
    GlobalUnlock(source);
    return block;
}

HGLOBAL makeDibV5Block(int width, int height, const uint8_t* pixels) {
    const uint64_t bytes = pixelBufferBytes(width, height);
    // Keeps header and pixels together within 32 bits, which bV5SizeImage also needs.
    if (bytes > UINT32_MAX - sizeof(BITMAPV5HEADER)) return nullptr;
    return makeGlobalBlock(sizeof(BITMAPV5HEADER) + static_cast<size_t>(bytes), [&](uint8_t* p) {
        BITMAPV5HEADER header{};
        header.bV5Size = sizeof header;
        header.bV5Width = width;
        // A negative height marks the rows as top-down, the order of the source, so the pixels go
        // over in a single copy.
        header.bV5Height = -height;
        header.bV5Planes = 1;
        header.bV5BitCount = 32;
        header.bV5Compression = BI_BITFIELDS;
        header.bV5SizeImage = static_cast<DWORD>(bytes);
        // Read as little-endian 32-bit values, these masks describe bytes in the order blue,
        // green, red, alpha.
        header.bV5RedMask = 0x00FF0000;
        header.bV5GreenMask = 0x0000FF00;
        header.bV5BlueMask = 0x000000FF;
        header.bV5AlphaMask = 0xFF000000;
        header.bV5CSType = 0x73524742;  // LCS_sRGB
        header.bV5Intent = LCS_GM_GRAPHICS;
        std::memcpy(p, &header, sizeof header);
        std::memcpy(p + sizeof header, pixels, static_cast<size_t>(bytes));
    });
}

HGLOBAL makeDibBlock(int width, int height, const uint8_t* pixels) {
    // Rounds a row up to a multiple of four: 5 pixels take 15 bytes, (15 + 3) with the low two
    // bits cleared is 16. Alpha has no place in this 24-bit form and is dropped.
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t bytes = stride * static_cast<uint64_t>(height);
    if (bytes > UINT32_MAX - sizeof(BITMAPINFOHEADER)) return nullptr;
    return makeGlobalBlock(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(bytes), [&](uint8_t* p) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = static_cast<DWORD>(bytes);
        std::memcpy(p, &header, sizeof header);
        uint8_t* rows = p + sizeof header;
        for (int y = 0; y < height; ++y) {
            // The positive biHeight above promises bottom-up rows, so the first row written is the
            // last one of the source.
            const uint8_t* src = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
            uint8_t* dst = rows + static_cast<size_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                dst[x * 3] = src[x * 4];
                dst[x * 3 + 1] = src[x * 4 + 1];
                dst[x * 3 + 2] = src[x * 4 + 2];
            }
            // Memory from GlobalAlloc is not cleared without GMEM_ZEROINIT, so the padding is
            // zeroed to keep stray bytes off the clipboard.
            std::memset(dst + static_cast<size_t>(width) * 3, 0, stride - static_cast<size_t>(width) * 3);
        }
    });
}

void freeBlocks(std::initializer_list<HGLOBAL> blocks) {
    for (HGLOBAL b : blocks)
        if (b) GlobalFree(b);
}

// Sets a block on the open clipboard; the block is freed when the clipboard does not take it.
bool setOrFree(UINT format, HGLOBAL block) {
    // Once SetClipboardData succeeds the system owns the block, and it must not be freed here. A
    // format of 0, from a failed registration, counts as a refusal.
    if (block && format && SetClipboardData(format, block)) return true;
    if (block) GlobalFree(block);
    return false;
}

// Sets a copy of the block on the open clipboard (a try that goes again sets fresh copies).
bool setCopy(UINT format, HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    const void* bytes = GlobalLock(block);
    if (!bytes) return false;
    HGLOBAL copy = makeGlobalBlock(size, [&](uint8_t* p) { std::memcpy(p, bytes, size); });
    GlobalUnlock(block);
    return setOrFree(format, copy);
}

std::wstring lowerTail(const std::wstring& path) {
    // The result includes the dot. A dot in a folder name alone gives something like ".d\file",
    // which matches no extension.
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos) return {};
    return Nimb::toLower(path.substr(dot));
}

// Atomic, so calls on several threads at once still get different numbers.
std::atomic<unsigned> pasteCounter{0};

}  // namespace

void copyImageToClipboard(int width, int height, const uint8_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels) return;
    HGLOBAL png = makePngBlock(width, height, pixels);
    // Each block is made only if the one before it succeeded, so a non-null dib below means that
    // all three exist.
    HGLOBAL dibV5 = png ? makeDibV5Block(width, height, pixels) : nullptr;
    HGLOBAL dib = dibV5 ? makeDibBlock(width, height, pixels) : nullptr;
    const UINT pngFormat = RegisterClipboardFormatW(L"PNG");
    const bool copied = dib && Nimb::writeClipboard([&] {
        // Stops at the first format that cannot be set, and the write then counts as failed.
        return setCopy(CF_DIBV5, dibV5) && setCopy(CF_DIB, dib) && setCopy(pngFormat, png);
    });
    // The clipboard received copies, so the originals are freed whether or not the write worked.
    freeBlocks({png, dibV5, dib});
    // Read after the write, so the number includes the change just made.
    if (copied && Setting::instance) lastClipboardSequence = GetClipboardSequenceNumber();
}

void copyFilesToClipboard(const std::vector<std::wstring>& paths, bool move) {
    if (paths.empty()) return;
    size_t chars = 0;
    // Counts a terminator per path: names of 3 and 5 characters need 4 + 6 = 10. The block adds 2
    // more bytes for the empty string that ends the list.
    for (const auto& p : paths) chars += p.size() + 1;
    const UINT effectFormat = RegisterClipboardFormatW(L"Preferred DropEffect");
    Nimb::writeClipboard([&] {
        // Built inside the callback because a block the clipboard has taken is no longer ours; a
        // repeated try needs a new one.
        HGLOBAL list = makeGlobalBlock(sizeof(DROPFILES) + 2 + 2 * chars, [&](uint8_t* p) {
            DROPFILES header{};
            header.pFiles = sizeof header;
            header.fWide = TRUE;
            std::memcpy(p, &header, sizeof header);
            auto* text = reinterpret_cast<wchar_t*>(p + sizeof header);
            for (const auto& path : paths) {
                // The size + 1 takes the path's own terminator along as the separator.
                std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
                text += path.size() + 1;
            }
            *text = L'\0';
        });
        if (!setOrFree(CF_HDROP, list)) return false;
        // A plain copy sets no drop effect; a cut adds the move effect, and fails as a whole if
        // that cannot be set.
        if (!move) return true;
        return setOrFree(effectFormat, makeGlobalBlock(sizeof(DWORD), [](uint8_t* p) {
                             DWORD value = DROPEFFECT_MOVE;
                             std::memcpy(p, &value, sizeof value);
                         }));
    });
}

void copyFileToClipboard(const std::wstring& path) {
    copyFilesToClipboard({path}, false);
}

void cutFileToClipboard(const std::wstring& path) {
    copyFilesToClipboard({path}, true);
}

bool collectDroppedImages(std::vector<std::wstring>& out) {
    out.clear();
    const UINT pngFormat = RegisterClipboardFormatW(L"PNG");
    bool listed = false;
    std::string png;
    // The blocks are copied while the clipboard is open; files are written once it is closed.
    const bool read = Nimb::readClipboard([&] {
        // Cleared again here so that a repeated run of the callback does not add to what an
        // earlier one gathered.
        out.clear();
        png.clear();
        listed = IsClipboardFormatAvailable(CF_HDROP);
        if (listed) {
            if (auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP))) {
                UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
                // The first query gives the length without the terminator, the second is told of
                // one character more. That extra null lands on the string's own terminator.
                for (UINT i = 0; i < count; ++i) {
                    UINT length = DragQueryFileW(drop, i, nullptr, 0);
                    std::wstring path(length, L'\0');
                    if (length && DragQueryFileW(drop, i, path.data(), length + 1) == length && isImageFileName(path))
                        out.push_back(path);
                }
            }
            return;
        }
        HGLOBAL data = pngFormat && IsClipboardFormatAvailable(pngFormat) ? GetClipboardData(pngFormat) : nullptr;
        if (auto bytes = data ? static_cast<const char*>(GlobalLock(data)) : nullptr) {
            png.assign(bytes, GlobalSize(data));
            GlobalUnlock(data);
        }
    });
    if (!read) return false;
    // A file list settles the result, even when none of its names is an image; PNG and bitmap data
    // are then not tried.
    if (listed) return !out.empty();

    if (!png.empty()) {
        std::wstring path = pasteTempFilePath();
        // The bytes count as a picture only if a width can be read back from the written file.
        // Otherwise the file is deleted and the bitmap formats are tried.
        if (writeFileBytes(path, png.data(), png.size()) && readImageSize(path).width > 0) {
            out.push_back(path);
            return true;
        }
        DeleteFileW(path.c_str());
    }

    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool got = false;
    Nimb::readClipboard([&] {
        // CF_DIBV5 comes first, CF_DIB next and CF_BITMAP last, since readClipboardBitmap makes
        // every pixel opaque while a 32-bit DIB can keep its alpha.
        got = (IsClipboardFormatAvailable(CF_DIBV5) &&
               readClipboardDib(GetClipboardData(CF_DIBV5), width, height, pixels)) ||
              (IsClipboardFormatAvailable(CF_DIB) && readClipboardDib(GetClipboardData(CF_DIB), width, height, pixels));
        if (!got && IsClipboardFormatAvailable(CF_BITMAP))
            got = readClipboardBitmap(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), width, height, pixels);
    });
    if (!got || width < 1 || height < 1) return false;
    std::wstring path = pasteTempFilePath();
    if (!saveImageFile(path, width, height, pixels.data(), 0)) return false;
    out.push_back(path);
    return true;
}

// Creates the folder but not the file; the caller writes it.
std::wstring pasteTempFilePath() {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder;
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so both
    // cases go to the standard library instead.
    if (length > 0 && length <= 259) {
        folder = buffer;
    } else {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error).wstring();
    }
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += L"Korvane";
    // The result is ignored because the call also fails when the folder already exists, the usual
    // case after the first paste.
    CreateDirectoryW(folder.c_str(), nullptr);
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t name[96];
    // The counter keeps names apart when two are made within the same millisecond.
    swprintf(name, 96, L"paste-%04u%02u%02u-%02u%02u%02u-%03u-%u.png", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds, ++pasteCounter);
    return folder + L"\\" + name;
}

// Judges by the extension alone, in any letter case: "Photo.JPG" passes as ".jpg". The file is not
// opened.
bool isImageFileName(const std::wstring& path) {
    static const wchar_t* const accepted[] = {L".png", L".jpg", L".jpeg", L".webp", L".bmp", L".gif", L".tif", L".tiff"};
    std::wstring ext = lowerTail(path);
    return !ext.empty() && std::any_of(std::begin(accepted), std::end(accepted), [&](auto a) { return ext == a; });
}

bool writeFileBytes(const std::wstring& path, const void* data, size_t size) {
    // A null pointer is accepted for an empty write only.
    if (size && !data) return false;
    std::wstring error;
    return writeFileAtomic(path, std::string_view(static_cast<const char*>(data), size), error);
}

// The block is locked and read but not freed, as clipboard data stays owned by the clipboard. The
// outputs change only on success.
bool readClipboardDib(HGLOBAL memory, int& width, int& height, std::vector<uint8_t>& pixels) {
    if (!memory) return false;
    const size_t size = GlobalSize(memory);
    const auto* block = static_cast<const uint8_t*>(GlobalLock(memory));
    if (!block) return false;
    bool ok = false;
    BITMAPINFOHEADER header{};
    // With a block that is too short the header stays zero, and the size test below refuses it.
    if (size >= sizeof header) std::memcpy(&header, block, sizeof header);
    const int64_t rawHeight = header.biHeight;
    const int64_t absHeight = rawHeight < 0 ? -rawHeight : rawHeight;
    if (size >= sizeof header && header.biSize >= sizeof header && header.biWidth > 0 && rawHeight != INT32_MIN &&
        absHeight > 0 && header.biWidth <= kMaxDibSide && absHeight <= kMaxDibSide &&
        (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS) &&
        (header.biBitCount == 24 || header.biBitCount == 32)) {
        const int w = header.biWidth;
        const int h = static_cast<int>(absHeight);
        const uint64_t rowSize = ((static_cast<uint64_t>(w) * header.biBitCount + 31) / 32) * 4;
        uint64_t offset = header.biSize;
        // A basic 40-byte header is followed by three 4-byte colour masks, so pixels start at 52.
        // Longer headers hold the masks within biSize.
        if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof header) offset += 12;
        if (offset + rowSize * h <= size) {
            // Filled with 255 so that 24-bit pictures, whose loop writes just three bytes per
            // pixel, come out opaque.
            std::vector<uint8_t> out(static_cast<size_t>(pixelBufferBytes(w, h)), 255);
            const bool bottomUp = rawHeight > 0;
            bool anyAlpha = false;
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = block + offset + rowSize * (bottomUp ? h - 1 - y : y);
                uint8_t* dst = out.data() + static_cast<size_t>(y) * w * 4;
                if (header.biBitCount == 32) {
                    std::memcpy(dst, src, static_cast<size_t>(w) * 4);
                    for (int x = 0; x < w; ++x) anyAlpha = anyAlpha || dst[x * 4 + 3] != 0;
                } else {
                    for (int x = 0; x < w; ++x) {
                        dst[x * 4] = src[x * 3];
                        dst[x * 4 + 1] = src[x * 3 + 1];
                        dst[x * 4 + 2] = src[x * 3 + 2];
                    }
                }
            }
            // Zero alpha in every pixel is taken as a writer that left the byte unused, and the
            // picture is made opaque instead of invisible. One non-zero value is enough to keep
            // the alpha as stored.
            if (header.biBitCount == 32 && !anyAlpha)
                for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
            width = w;
            height = h;
            pixels = std::move(out);
            ok = true;
        }
    }
    GlobalUnlock(memory);
    return ok;
}

bool readClipboardBitmap(HBITMAP bitmap, int& width, int& height, std::vector<uint8_t>& pixels) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return false;
    if (bm.bmWidth < 1 || bm.bmWidth > kMaxDibSide || bm.bmHeight < 1 || bm.bmHeight > kMaxDibSide) return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(pixelBufferBytes(bm.bmWidth, bm.bmHeight)));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // Negative height asks GetDIBits for top-down rows, matching the output order.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, bm.bmHeight, buffer.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows copied; a partial picture is refused.
    if (rows != bm.bmHeight) return false;
    // The fourth byte carries no alpha in BI_RGB output, so it is set to opaque.
    for (size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 255;
    width = bm.bmWidth;
    height = bm.bmHeight;
    pixels = std::move(buffer);
    return true;
}
