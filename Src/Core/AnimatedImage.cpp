/*
 * Turns animated GIF, WebP and PNG files into full-canvas premultiplied BGRA frames with a delay
 * in milliseconds for each, and judges from a file's extension and leading bytes whether it counts
 * as animated. The loaders check the size limits first, then take one frame at a time: undo the
 * previous frame as its disposal code asks, save the canvas if this frame will have to be undone,
 * draw the frame and store a copy of the canvas. GIF and WebP frames come from WIC, with libwebp
 * as the fallback for WebP; an animated PNG is cut into one ordinary PNG per frame, which WIC then
 * decodes. The output is filled while decoding runs, so its content counts only when a loader
 * returns true.
 */
#include "Core/AnimatedImage.h"

#include <wrl/client.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Core/ImageFile.h"
#include "Core/WebpDecode.h"
#include "Nimb/Util.h"
#include "Nimb/Wic.h"

using Microsoft::WRL::ComPtr;

namespace {

// One canvas of 8192 x 8192 at 4 bytes per pixel takes exactly kMaxBytes, so two frames of that
// size are already refused.
constexpr int kMaxSide = 8192;
constexpr uint64_t kMaxBytes = 268435456;  // 256 MiB: all frames together, and files read whole
// With fewer frames the file is a still picture, and the loaders return false.
constexpr int kMinGifFrames = 2;
constexpr int kMaxGifFrames = 600;

// Zero is refused. A negative int passed here converts to a huge unsigned value and is refused
// too.
bool sideOk(uint64_t v) {
    return v >= 1 && v <= kMaxSide;
}

// Call this after sideOk has passed for both sides, which keeps the 64-bit product far from
// overflow. A 1920 x 1080 frame takes 8294400 bytes, so 32 frames fit and 33 do not.
bool framesFit(uint64_t width, uint64_t height, uint64_t count) {
    return width * height * count * 4 <= kMaxBytes;
}

// PNG stores its numbers with the high byte first. Each byte is widened before the shift, so a
// high byte of 0x80 or more does not land in the sign bit of an int.
uint32_t readBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t readBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// RIFF, the container of WebP, stores its sizes with the low byte first.
uint32_t readLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void putBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads pieces of a file at given offsets.
class FileProbe {
public:
    // The share flags let the open succeed while another program writes, renames or deletes the
    // file. A failed open is not reported here; it makes each later read return false.
    explicit FileProbe(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~FileProbe() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    // True only when the full size was read, so a truncated file ends the chunk walks below
    // instead of leaving them with half a header. Each read seeks to an absolute offset and does
    // not depend on the one before.
    bool read(uint64_t offset, void* out, DWORD size) {
        if (file_ == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        // The offset is compared before the seek because a larger value would have turned negative
        // in the signed LARGE_INTEGER.
        return offset <= INT64_MAX && SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) &&
               ReadFile(file_, out, size, &got, nullptr) && got == size;
    }

private:
    // Owned by the probe and closed in its destructor, so probes are passed by reference and not
    // copied.
    HANDLE file_;
};

// Walks the chunk headers without reading the picture data, and stops at the first chunk that
// settles the question.
bool sniffWebpAnimated(FileProbe& file) {
    uint8_t head[12];
    if (!file.read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
        return false;
    // Skips "RIFF", the 4-byte file size and "WEBP".
    uint64_t offset = 12;
    // The bound keeps a file made of many tiny chunks from causing a long series of reads.
    for (int i = 0; i < 32; ++i) {
        uint8_t chunk[8];
        if (!file.read(offset, chunk, 8)) return false;
        const uint32_t size = readLe32(chunk + 4);
        if (std::memcmp(chunk, "ANIM", 4) == 0) return true;
        // The extended header carries the animation bit (value 2) in the first byte of its
        // payload, so its answer is final either way.
        if (std::memcmp(chunk, "VP8X", 4) == 0) {
            uint8_t flags = 0;
            return file.read(offset + 8, &flags, 1) && (flags & 2) != 0;
        }
        // Image data reached before an animation marker means a plain still file.
        if (std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0) return false;
        // Payloads are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14. The sum
        // is 64-bit, so a size near 4 GiB cannot wrap and send the walk backwards.
        offset += 8 + uint64_t{size} + (size & 1);
    }
    return false;
}

// Relies on the rule that acTL stands before the first IDAT in an animated PNG; reaching IDAT or
// IEND first means a still picture.
bool sniffPngAnimated(FileProbe& file) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t head[8];
    if (!file.read(0, head, 8) || std::memcmp(head, signature, 8) != 0) return false;
    uint64_t offset = 8;
    for (int i = 0; i < 64; ++i) {
        uint8_t chunk[8];
        if (!file.read(offset, chunk, 8)) return false;
        if (std::memcmp(chunk + 4, "acTL", 4) == 0) return true;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) return false;
        // A chunk is length, type, data and a 4-byte checksum. The usual IHDR of 13 bytes at
        // offset 8 puts the next chunk at 8 + 8 + 13 + 4 = 33.
        offset += 8 + uint64_t{readBe32(chunk)} + 4;
    }
    return false;
}

// The canvas on which frames are composed (premultiplied BGRA).
class Compositor {
public:
    // The canvas starts fully transparent.
    Compositor(int width, int height)
        : width_(width), height_(height), canvas_(static_cast<size_t>(pixelBufferBytes(width, height)), 0) {}

    const std::vector<uint8_t>& canvas() const { return canvas_; }
    // Copies the whole canvas. Call it before drawing the frame that is to be undone, since
    // restore brings back the state of this moment.
    void save() { saved_ = canvas_; }

    // Makes the rectangle transparent; parts outside the canvas are ignored.
    void clear(int64_t x, int64_t y, int64_t w, int64_t h) {
        forEachRow(x, y, w, h, [&](size_t at, size_t bytes) { std::memset(canvas_.data() + at, 0, bytes); });
    }

    void restore(int64_t x, int64_t y, int64_t w, int64_t h) {
        // Without an earlier save the sizes differ and the canvas stays as it is.
        if (saved_.size() != canvas_.size()) return;
        forEachRow(x, y, w, h,
                   [&](size_t at, size_t bytes) { std::memcpy(canvas_.data() + at, saved_.data() + at, bytes); });
    }

    // The source must hold sw * sh tightly packed premultiplied pixels. It may lie partly or
    // wholly outside the canvas and is clipped. With blend off, source pixels replace the canvas,
    // transparent ones included; with it on, pixels of alpha 0 change nothing.
    void blit(const std::vector<uint8_t>& src, int sw, int sh, int64_t x, int64_t y, bool blend) {
        const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + sw, width_);
        const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + sh, height_);
        for (int64_t cy = y0; cy < y1; ++cy) {
            // Starts past the clipped part of the source: at x = -3 the first column drawn is 0,
            // which is source column 3.
            const uint8_t* s = src.data() + ((cy - y) * sw + (x0 - x)) * 4;
            uint8_t* d = canvas_.data() + (cy * width_ + x0) * 4;
            for (int64_t cx = x0; cx < x1; ++cx, s += 4, d += 4) {
                const int a = s[3];
                if (!blend || a == 255) {
                    std::memcpy(d, s, 4);
                } else if (a != 0) {
                    // Source-over for premultiplied colour: the source is added unscaled, and 127
                    // rounds the division to nearest. For a = 128, s = 64 and d = 200 this gives
                    // (200 * 127 + 127) / 255 = 100, plus 64 = 164. The cap stops a sum above 255
                    // from wrapping in the byte.
                    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255, (d[c] * (255 - a) + 127) / 255 + s[c]));
                    d[3] = static_cast<uint8_t>(std::min(255, a + (d[3] * (255 - a) + 127) / 255));
                }
            }
        }
    }

private:
    // Clips the rectangle to the canvas and calls op with the byte offset and byte length of each
    // remaining row. For x = -2 and w = 5 columns 0 to 2 remain, 12 bytes per row.
    template <typename Op>
    void forEachRow(int64_t x, int64_t y, int64_t w, int64_t h, Op op) {
        const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, width_);
        const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, height_);
        // An empty width must stop here, as a negative length would become a huge size_t. An empty
        // height simply runs no loop.
        if (x0 >= x1) return;
        for (int64_t row = y0; row < y1; ++row)
            op(static_cast<size_t>((row * width_ + x0) * 4), static_cast<size_t>((x1 - x0) * 4));
    }

    int width_;
    int height_;
    std::vector<uint8_t> canvas_;
    std::vector<uint8_t> saved_;
};

// The durations of the ANMF chunks of a WebP file, in file order, each clamped to 20..1000 ms.
std::vector<int> webpFrameDurations(const std::vector<uint8_t>& file) {
    std::vector<int> durations;
    if (file.size() < 20 || std::memcmp(file.data(), "RIFF", 4) != 0) return durations;
    uint64_t offset = 12;
    while (offset + 8 <= file.size()) {
        const uint32_t size = readLe32(file.data() + offset + 4);
        // An ANMF payload begins with 16 bytes of frame header, and the duration sits 12 bytes
        // into it, at offset + 20. The last test keeps its three bytes inside the file.
        if (std::memcmp(file.data() + offset, "ANMF", 4) == 0 && size >= 16 && offset + 23 <= file.size()) {
            const uint8_t* p = file.data() + offset + 20;
            // A 24-bit number with the low byte first: E8 03 00 is 232 + 3 * 256 = 1000 ms.
            int ms = p[0] | (p[1] << 8) | (p[2] << 16);
            durations.push_back(std::clamp(ms, 20, 1000));
        }
        offset += 8 + uint64_t{size} + (size & 1);
    }
    return durations;
}

// A frame without a parsed duration is shown for 100 ms.
int webpDelay(const std::vector<int>& durations, size_t index) {
    return index < durations.size() ? durations[index] : 100;
}

// Animated WebP through libwebp, for systems whose imaging component has no WebP decoder. libwebp hands out full
// composited canvases; they are placed at (0, 0) without disposal, as the imaging component's frames would be.
bool loadWebpFramesWithLibwebp(const std::wstring& path, AnimatedImage& out) {
    std::vector<uint8_t> file;
    if (!readFileWhole(path, kMaxBytes, file)) return false;
    WebpFrameReader reader(file, true);
    if (!reader.ok()) return false;
    const int count = reader.frameCount();
    const int w = reader.width(), h = reader.height();
    // The checks come before the output is touched and before the canvas is allocated.
    if (count < kMinGifFrames || count > kMaxGifFrames || !sideOk(w) || !sideOk(h) || !framesFit(w, h, count))
        return false;
    const std::vector<int> durations = webpFrameDurations(file);
    out.width = w;
    out.height = h;
    out.frames.clear();
    Compositor compositor(w, h);
    const size_t bytes = static_cast<size_t>(pixelBufferBytes(w, h));
    std::vector<uint8_t> frame;
    for (int i = 0; i < count; ++i) {
        const uint8_t* canvas = reader.next();
        if (!canvas) return false;
        // The copy gives blit the vector it takes, with exactly w * h * 4 bytes.
        frame.assign(canvas, canvas + bytes);
        compositor.blit(frame, w, h, 0, 0, true);
        out.frames.push_back({webpDelay(durations, i), compositor.canvas()});
    }
    return out.frames.size() >= 2;
}

// One fcTL record of an animated PNG together with the image data that follows it.
struct ApngFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    // The delay is the fraction delayNum / delayDen of a second.
    uint16_t delayNum = 0;
    uint16_t delayDen = 0;
    // As applied below: 1 clears the frame's area before the next frame, 2 restores what was there
    // before this one, other values leave it.
    uint8_t dispose = 0;
    // Zero replaces the canvas pixels, other values draw over them.
    uint8_t blend = 0;
    // The compressed data joined from the frame's IDAT or fdAT chunks, without chunk headers or
    // sequence numbers.
    std::vector<uint8_t> data;
};

int apngDelay(uint16_t num, uint16_t den) {
    // A denominator of 0 counts as 100, so 3/0 gives 3 * 1000 / 100 = 30 ms.
    int d = den < 1 ? 100 : den;
    int ms = num * 1000 / d;
    // Catches a zero numerator and fractions under a millisecond, such as 1/2000; both become 100
    // ms. A short but nonzero delay is raised by the clamp instead: 1/100 gives 10, then 20.
    if (ms <= 0) ms = 100;
    return std::clamp(ms, 20, 1000);
}

// Leaves value untouched and returns false when the entry is missing or has another type, so the
// caller's default stands. Negative numbers become 0, and ones too large for an int become
// INT32_MAX.
bool readUnsigned(IWICMetadataQueryReader* reader, const wchar_t* name, int& value) {
    PROPVARIANT v;
    // Must precede the query, because the variant is cleared below even when the query fails.
    PropVariantInit(&v);
    bool ok = SUCCEEDED(reader->GetMetadataByName(name, &v));
    if (ok) {
        switch (v.vt) {
        case VT_UI1: value = v.bVal; break;
        case VT_UI2: value = v.uiVal; break;
        case VT_UI4: value = static_cast<int>(std::min<ULONG>(v.ulVal, INT32_MAX)); break;
        case VT_I2: value = std::max<int>(v.iVal, 0); break;
        case VT_I4: value = std::max<int>(v.lVal, 0); break;
        default: ok = false;
        }
    }
    PropVariantClear(&v);
    return ok;
}

}  // namespace

// The extension decides which check runs. An .apng file is accepted unopened and a GIF by its
// signature alone, so a true result does not promise two frames; the loaders settle that when they
// count them.
bool isAnimatedImageFile(const std::wstring& path) {
    if (path.empty()) return false;
    size_t dot = path.find_last_of(L'.');
    size_t slash = path.find_last_of(L"\\/");
    // A dot before the last separator belongs to a folder, as in C:\a.b\file, which has no
    // extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
    std::wstring ext = Nimb::toLower(path.substr(dot));
    if (ext == L".apng") return true;
    // Other extensions are turned away before the file is opened.
    if (ext != L".gif" && ext != L".webp" && ext != L".png") return false;
    FileProbe file(path);
    if (ext == L".gif") {
        char head[6];
        return file.read(0, head, 6) && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
    }
    return ext == L".webp" ? sniffWebpAnimated(file) : sniffPngAnimated(file);
}

// Adds a reference for each call, on top of the one the static pointer holds. Returns null when
// the factory cannot be created.
IWICImagingFactory* wicFactory() {
    static std::mutex lock;
    static IWICImagingFactory* shared = nullptr;  // kept until the process ends
    // Covers both the creation and the AddRef, so two threads arriving first do not make two
    // factories.
    std::lock_guard<std::mutex> guard(lock);
    // After a failure the pointer stays null and the next call tries again.
    if (!shared) shared = newWicFactory().Detach();
    if (shared) shared->AddRef();
    return shared;
}

// Converts any WIC source to the pixel layout the compositor draws: premultiplied BGRA, rows
// packed without padding. The width and height are set only on success.
bool wicFrameToPbgra(IWICImagingFactory* factory, IWICBitmapSource* source, std::vector<uint8_t>& pixels, int& width,
                     int& height) {
    if (!factory || !source) return false;
    UINT w = 0, h = 0;
    if (FAILED(source->GetSize(&w, &h)) || !sideOk(w) || !sideOk(h)) return false;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    // The side check above limits the buffer to 256 MiB, so its size fits the UINT passed to
    // CopyPixels.
    pixels.assign(static_cast<size_t>(pixelBufferBytes(w, h)), 0);
    if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size()), pixels.data()))) {
        pixels.clear();
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Fields whose metadata is missing or unreadable keep the defaults of GifFrameInfo.
GifFrameInfo readGifFrameInfo(IWICBitmapFrameDecode* frame) {
    GifFrameInfo info;
    ComPtr<IWICMetadataQueryReader> reader;
    if (!frame || FAILED(frame->GetMetadataQueryReader(&reader))) return info;
    readUnsigned(reader.Get(), L"/imgdesc/Left", info.left);
    readUnsigned(reader.Get(), L"/imgdesc/Top", info.top);
    int delay = 0;
    // GIF counts delays in hundredths of a second: 5 becomes 50 ms, while 0 and 1 are raised to 20
    // ms.
    if (readUnsigned(reader.Get(), L"/grctlext/Delay", delay)) info.delayMs = std::clamp(delay * 10, 20, 1000);
    readUnsigned(reader.Get(), L"/grctlext/Disposal", info.disposal);
    return info;
}

// Serves GIF and WebP alike. The flag chooses where delays come from and whether libwebp is tried
// when WIC cannot open the file.
bool loadGifFrames(const std::wstring& path, bool webp, AnimatedImage& out) {
    ComPtr<IWICImagingFactory> factory;
    factory = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    if (!factory) return false;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  &decoder)))
        return webp && loadWebpFramesWithLibwebp(path, out);
    UINT count = 0;
    if (FAILED(decoder->GetFrameCount(&count)) || count < kMinGifFrames || count > kMaxGifFrames) return false;
    ComPtr<IWICBitmapFrameDecode> first;
    UINT w = 0, h = 0;
    // The first frame's size becomes the canvas size; parts of later frames beyond it are clipped
    // by blit.
    if (FAILED(decoder->GetFrame(0, &first)) || FAILED(first->GetSize(&w, &h)) || !sideOk(w) || !sideOk(h) ||
        !framesFit(w, h, count))
        return false;
    first.Reset();

    std::vector<int> durations;
    // WebP delays are parsed from the file itself, since readGifFrameInfo asks for GIF metadata.
    if (webp) {
        std::vector<uint8_t> file;
        if (!readFileWhole(path, kMaxBytes, file)) return false;
        durations = webpFrameDurations(file);
    }

    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.frames.clear();
    Compositor compositor(out.width, out.height);
    GifFrameInfo previous;
    int previousWidth = 0, previousHeight = 0;
    std::vector<uint8_t> pixels;
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IWICBitmapFrameDecode> frame;
        if (FAILED(decoder->GetFrame(i, &frame))) return false;
        GifFrameInfo info;
        if (webp) {
            // Position and disposal keep their GifFrameInfo defaults for WebP.
            info.delayMs = webpDelay(durations, i);
        } else {
            info = readGifFrameInfo(frame.Get());
        }
        int fw = 0, fh = 0;
        if (!wicFrameToPbgra(factory.Get(), frame.Get(), pixels, fw, fh)) return false;
        // The previous frame is undone only now because its stored copy had to show it. The area
        // is that frame's own rectangle, which is why its size is remembered along with its info.
        if (i > 0) {
            if (previous.disposal == 2) compositor.clear(previous.left, previous.top, previousWidth, previousHeight);
            if (previous.disposal == 3) compositor.restore(previous.left, previous.top, previousWidth, previousHeight);
        }
        // Belongs between the previous frame's disposal and this frame's drawing; saving later
        // would keep the very pixels that must go.
        if (info.disposal == 3) compositor.save();
        compositor.blit(pixels, fw, fh, info.left, info.top, true);
        // Stores a copy of the canvas, so later drawing does not alter frames already stored.
        out.frames.push_back({info.delayMs, compositor.canvas()});
        previous = info;
        previousWidth = fw;
        previousHeight = fh;
    }
    return out.frames.size() >= 2;
}

// The stream reads straight from the caller's bytes without copying them, so png must stay
// unchanged until this returns.
bool decodePngBytes(const std::vector<uint8_t>& png, std::vector<uint8_t>& pixels, int& width, int& height) {
    ComPtr<IWICImagingFactory> factory;
    factory = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    // The size test protects the cast to DWORD, and each call runs only if the ones before it
    // succeeded.
    if (!factory || png.empty() || png.size() > UINT32_MAX || FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)))
        return false;
    return wicFrameToPbgra(factory.Get(), frame.Get(), pixels, width, height);
}

void appendPngChunk(std::vector<uint8_t>& png, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    // The length field counts the data alone, not the type or the checksum.
    putBe32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    png.insert(png.end(), head, head + 8);
    if (size) png.insert(png.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The checksum covers the type and the data but not the length, hence the start at head + 4.
    crc = crc32(crc, head + 4, 4);
    // Must be skipped for an empty chunk: given a null pointer, crc32 returns its initial value
    // and would lose the checksum of the type.
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    putBe32(tail, static_cast<uint32_t>(crc));
    png.insert(png.end(), tail, tail + 4);
}

// Works in two passes: the first collects the shared chunks and the frame records, the second
// builds, decodes and composes one small PNG per record.
bool loadApngFrames(const std::wstring& path, AnimatedImage& out) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> file;
    if (!readFileWhole(path, kMaxBytes, file) || file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
        return false;

    std::vector<uint8_t> ihdr, plte, trns;
    bool hasPlte = false, hasTrns = false;
    uint32_t canvasWidth = 0, canvasHeight = 0;
    std::vector<ApngFrame> records;
    if (file.size() >= 20) {
        uint64_t offset = 8;
        // 12 bytes is the smallest chunk: length, type and checksum with no data.
        while (offset + 12 <= file.size()) {
            const uint64_t length = readBe32(file.data() + offset);
            // A chunk running past the end of the file stops the walk; the records gathered so far
            // are still used.
            if (offset + 12 + length > file.size()) break;
            const uint8_t* type = file.data() + offset + 4;
            const uint8_t* data = file.data() + offset + 8;
            // Eight bytes are read below, but a header shorter than 13 is not taken, which leaves
            // the canvas size 0 and fails the load.
            if (std::memcmp(type, "IHDR", 4) == 0 && length > 12) {
                ihdr.assign(data, data + length);
                canvasWidth = readBe32(data);
                canvasHeight = readBe32(data + 4);
            } else if (std::memcmp(type, "PLTE", 4) == 0) {
                plte.assign(data, data + length);
                hasPlte = true;
            } else if (std::memcmp(type, "tRNS", 4) == 0) {
                trns.assign(data, data + length);
                hasTrns = true;
            } else if (std::memcmp(type, "fcTL", 4) == 0 && length > 25) {
                ApngFrame r;
                // The first four bytes are a sequence number and are not needed. The length test
                // above makes data[25], the last byte read, valid.
                r.width = readBe32(data + 4);
                r.height = readBe32(data + 8);
                r.x = readBe32(data + 12);
                r.y = readBe32(data + 16);
                r.delayNum = readBe16(data + 20);
                r.delayDen = readBe16(data + 22);
                r.dispose = data[24];
                r.blend = data[25];
                records.push_back(std::move(r));
            } else if (std::memcmp(type, "IDAT", 4) == 0) {
                // IDAT after an fcTL is the first frame. IDAT before one is the still picture for
                // viewers without animation, and it is left out.
                if (!records.empty()) records.back().data.insert(records.back().data.end(), data, data + length);
            } else if (std::memcmp(type, "fdAT", 4) == 0 && length >= 5) {
                // fdAT is IDAT with a 4-byte sequence number in front, which is dropped here.
                if (!records.empty()) records.back().data.insert(records.back().data.end(), data + 4, data + length);
            } else if (std::memcmp(type, "IEND", 4) == 0) {
                break;
            }
            offset += 12 + length;
        }
    }
    // An ordinary PNG has no fcTL records and is refused here.
    if (records.size() < 2 || !sideOk(canvasWidth) || !sideOk(canvasHeight) ||
        !framesFit(canvasWidth, canvasHeight, records.size()))
        return false;

    out.width = static_cast<int>(canvasWidth);
    out.height = static_cast<int>(canvasHeight);
    out.frames.clear();
    Compositor compositor(out.width, out.height);
    // Points into records, which is not resized during the loop.
    const ApngFrame* previous = nullptr;
    int previousWidth = 0, previousHeight = 0;
    std::vector<uint8_t> pixels;
    for (ApngFrame& r : records) {
        if (r.width < 1) r.width = canvasWidth;
        if (r.height < 1) r.height = canvasHeight;
        // A single frame without image data fails the whole load.
        if (r.data.empty()) return false;

        std::vector<uint8_t> png(signature, signature + 8);
        if (ihdr.size() >= 8) {
            // Only the first eight bytes, width and height, differ per frame; bit depth, colour
            // type and the rest must stay as the compressed data expects.
            std::vector<uint8_t> header = ihdr;
            putBe32(header.data(), r.width);
            putBe32(header.data() + 4, r.height);
            appendPngChunk(png, "IHDR", header.data(), header.size());
        }
        // Each small PNG stands alone, so palette and transparency are repeated in it, ahead of
        // the image data as PNG requires.
        if (hasPlte) appendPngChunk(png, "PLTE", plte.data(), plte.size());
        if (hasTrns) appendPngChunk(png, "tRNS", trns.data(), trns.size());
        // A decoder joins consecutive IDAT chunks, so the cuts may fall anywhere: 150000 bytes
        // become 65536, 65536 and 18928.
        for (size_t at = 0; at < r.data.size(); at += 65536)
            appendPngChunk(png, "IDAT", r.data.data() + at, std::min<size_t>(65536, r.data.size() - at));
        appendPngChunk(png, "IEND", nullptr, 0);

        int fw = 0, fh = 0;
        if (!decodePngBytes(png, pixels, fw, fh)) return false;
        if (previous) {
            // The order is the same as in loadGifFrames, but the codes are one lower: 1 clears and
            // 2 restores.
            if (previous->dispose == 1) compositor.clear(previous->x, previous->y, previousWidth, previousHeight);
            if (previous->dispose == 2) compositor.restore(previous->x, previous->y, previousWidth, previousHeight);
        }
        // For the first frame this saves a transparent canvas, so restoring it later equals
        // clearing.
        if (r.dispose == 2) compositor.save();
        compositor.blit(pixels, fw, fh, r.x, r.y, r.blend != 0);
        out.frames.push_back({apngDelay(r.delayNum, r.delayDen), compositor.canvas()});
        previous = &r;
        previousWidth = fw;
        previousHeight = fh;
    }
    return out.frames.size() >= 2;
}
