/*
 * Records a screen area as an animated GIF, WebP or APNG. recordAnimated runs the loop: it grabs a
 * frame, encodes it, then waits until the next one is due. GIF frames go to the encoder that
 * writes the open file, while WebP and APNG frames are compressed as still images, stripped to
 * their image data and kept in memory until the end, when a container is built around them.
 * AnimRecordState carries the stop and pause flags, and its event cuts the waits short.
 */
#include "Video/AnimRecording.h"

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "Core/ImageFile.h"
#include "Nimb/FrameTrace.h"
#include "Video/CapVideo.h"
#include "Video/GifRgbEncoder.h"
#include "Video/RecordingFrameSource.h"

using Microsoft::WRL::ComPtr;

namespace {

// Builds the byte-wise table of the reflected CRC-32 that PNG uses. For n = 128, seven shifts
// bring the bit down to 1 and the eighth step yields 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// PNG stores its numbers with the high byte first, RIFF with the low byte first; mixing up the Be
// and Le helpers gives wrong lengths.
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t getBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t getLe32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
void putLe24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// One frame as PNG through the imaging component; its IDAT data, and the IHDR data when none is stored yet.
bool encodeApngFrame(IWICImagingFactory* factory, const std::vector<uint8_t>& rgb, int w, int h,
                     std::vector<uint8_t>& bgr, std::vector<uint8_t>& ihdr, std::vector<uint8_t>& idat) {
    // The encoder is asked for 24-bit BGR, so red and blue trade places. The caller's buffer is
    // reused from frame to frame.
    bgr.resize(rgb.size());
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        bgr[i] = rgb[i + 2];
        bgr[i + 1] = rgb[i + 1];
        bgr[i + 2] = rgb[i];
    }
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    // SetPixelFormat may replace this value with the nearest format the encoder supports, hence
    // the comparison afterwards: the rows are laid out for BGR and would be misread as anything
    // else.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // TRUE hands the memory block to the stream, which frees it on its last release, so nothing
    // here calls GlobalFree. The frame must be committed before the encoder.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(UINT(w), UINT(h))) || FAILED(frame->SetPixelFormat(&format)) ||
        !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
        FAILED(frame->WritePixels(UINT(h), UINT(w) * 3, UINT(bgr.size()), bgr.data())) || FAILED(frame->Commit()) ||
        FAILED(encoder->Commit()))
        return false;
    STATSTG stat{};
    HGLOBAL global = nullptr;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(stream.Get(), &global))) return false;
    // The length comes from Stat because the memory block may be larger than the PNG written into
    // it.
    const size_t size = size_t(stat.cbSize.QuadPart);
    const auto* png = static_cast<const uint8_t*>(GlobalLock(global));
    if (!png) return false;
    idat.clear();
    if (size > 8 && size >= 16) {
        // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data (length,
        // type, CRC), so a 13-byte IHDR at 8 puts the next chunk at 33.
        for (size_t offset = 8; offset + 8 <= size;) {
            const uint32_t length = getBe32(png + offset);
            if (offset + length + 12 > size) break;
            const uint8_t* type = png + offset + 4;
            const uint8_t* data = png + offset + 8;
            if (!std::memcmp(type, "IHDR", 4)) {
                // Kept from the first frame only. The finished file has one IHDR for all frames,
                // so they must share size and pixel format.
                if (ihdr.empty()) ihdr.assign(data, data + length);
            } else if (!std::memcmp(type, "IDAT", 4)) {
                // An encoder may split the compressed stream over several IDAT chunks; their data
                // is joined in order, without the chunk headers.
                idat.insert(idat.end(), data, data + length);
            } else if (!std::memcmp(type, "IEND", 4)) {
                break;
            }
            offset += length + 12;
        }
    }
    GlobalUnlock(global);
    return !idat.empty() && !ihdr.empty();
}

}  // namespace

// Covers the type and the data but not the length field. The register starts with all bits set and
// is inverted at the end, as PNG demands; null data counts as empty.
uint32_t pngCrc(const uint8_t* type, const uint8_t* data, uint32_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) c = kCrcTable[(c ^ type[i]) & 0xFF] ^ (c >> 8);
    for (uint32_t i = 0; data && i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes length, type, data and CRC in that order. Pass null data only with length 0, or the
// length field announces bytes that do not follow.
void writePngChunk(FILE* file, const char type[4], const uint8_t* data, uint32_t length) {
    uint8_t word[4];
    putBe32(word, length);
    fwrite(word, 1, 4, file);
    fwrite(type, 1, 4, file);
    if (length > 0 && data) fwrite(data, 1, length, file);
    putBe32(word, pngCrc(reinterpret_cast<const uint8_t*>(type), data, data ? length : 0));
    fwrite(word, 1, 4, file);
}

// The size field leaves out the pad byte that keeps chunks at even offsets: 5 bytes of data add 8
// + 5 + 1 = 14 bytes but are recorded as 5. Null data with a size adds that many zeros.
void appendRiffChunk(std::vector<uint8_t>& out, const char fourcc[4], const uint8_t* data, uint32_t size) {
    out.insert(out.end(), fourcc, fourcc + 4);
    const uint8_t le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    out.insert(out.end(), le, le + 4);
    if (size == 0) return;
    if (data) out.insert(out.end(), data, data + size);
    else out.insert(out.end(), size, 0);
    if (size & 1) out.push_back(0);
}

// Output callback for the GIF encoder: context must be the open FILE*, and a short write returns
// -1.
int writeToFile(void* context, const uint8_t* data, size_t length) {
    return fwrite(data, 1, length, static_cast<FILE*>(context)) == length ? 0 : -1;
}

// GIF delays count hundredths of a second, rounded and at least 2: 15 fps gives 7, while the
// millisecond version below gives 67. fps must be above zero, which recordAnimated ensures
// beforehand.
int gifDelayOf(int fps) { return std::max(2, int(100.0 / fps + 0.5)); }
int frameIntervalMsOf(int fps) { return std::max(2, int(1000.0 / fps + 0.5)); }

// Returns the image chunk of a still WebP with an ALPH chunk found before it, headers included,
// since an animation frame embeds them whole. Input without the RIFF and WEBP marks gives an empty
// result.
std::vector<uint8_t> extractWebpFrameChunks(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> out;
    const size_t size = file.size();
    if (size <= 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WEBP", 4)) return out;
    if (size < 20) return out;
    for (size_t offset = 12; offset + 8 <= size;) {
        const uint32_t length = getLe32(&file[offset + 4]);
        if (offset + 8 + length > size) break;
        const size_t padded = size_t(length) + (length & 1) + 8;
        const uint8_t* fourcc = &file[offset];
        const bool image = !std::memcmp(fourcc, "VP8 ", 4) || !std::memcmp(fourcc, "VP8L", 4);
        if (image || !std::memcmp(fourcc, "ALPH", 4)) {
            // The last chunk may lack its pad byte, so the copy is capped at the end of the file.
            const size_t n = std::min(size - offset, padded);
            out.insert(out.end(), file.begin() + offset, file.begin() + offset + n);
            if (image) break;
        }
        offset += padded;
    }
    return out;
}

std::vector<uint8_t> assembleAnimatedWebp(const std::vector<std::vector<uint8_t>>& frames, int outW, int outH,
                                          int fps) {
    std::vector<uint8_t> chunks;
    // 0x02 is the animation flag. Width and height are stored minus one, so 640 is written as 639.
    uint8_t vp8x[10] = {0x02};
    putLe24(vp8x + 4, uint32_t(outW - 1));
    putLe24(vp8x + 7, uint32_t(outH - 1));
    appendRiffChunk(chunks, "VP8X", vp8x, 10);
    // All zeros: a transparent black background and a loop count of 0, which means endless.
    const uint8_t anim[6] = {0, 0, 0, 0, 0, 0};
    appendRiffChunk(chunks, "ANIM", anim, 6);
    const uint32_t duration = fps > 0 ? uint32_t(1000.0 / fps + 0.5) : 100;
    for (const auto& frame : frames) {
        // The 16-byte frame header: position zero in the first 6 bytes, then size minus one,
        // duration in ms and flags. The flag 0x01 clears the frame's area to the background after
        // display.
        std::vector<uint8_t> payload(16, 0);
        putLe24(&payload[6], uint32_t(outW - 1));
        putLe24(&payload[9], uint32_t(outH - 1));
        putLe24(&payload[12], duration);
        payload[15] = 0x01;
        payload.insert(payload.end(), frame.begin(), frame.end());
        appendRiffChunk(chunks, "ANMF", payload.data(), uint32_t(payload.size()));
    }
    std::vector<uint8_t> file(12 + chunks.size());
    // The RIFF size counts the WEBP mark and the chunks, but not the 8 bytes of the RIFF mark and
    // the size itself.
    const uint32_t riffSize = 4 + uint32_t(chunks.size());
    std::memcpy(file.data(), "RIFF", 4);
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(riffSize >> (8 * i));
    std::memcpy(file.data() + 8, "WEBP", 4);
    if (!chunks.empty()) std::memcpy(file.data() + 12, chunks.data(), chunks.size());
    return file;
}

bool writeApngFile(const std::wstring& path, const std::vector<uint8_t>& ihdr,
                   const std::vector<std::vector<uint8_t>>& frames, int outW, int outH, int fps) {
    if (frames.empty() || ihdr.empty()) return false;
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    fwrite(signature, 1, 8, file);
    writePngChunk(file, "IHDR", ihdr.data(), uint32_t(ihdr.size()));
    uint8_t actl[8];
    putBe32(actl, uint32_t(frames.size()));
    // A play count of 0 means endless repetition.
    putBe32(actl + 4, 0);
    writePngChunk(file, "acTL", actl, 8);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Bytes left at zero put the frame at the origin and select no disposal and no blending,
        // so each frame simply replaces the whole picture.
        uint8_t fctl[26] = {};
        // fcTL and fdAT chunks share one running sequence number, and IDAT has none. Frame 0 uses
        // 0, frame 1 uses 1 and 2, frame 2 uses 3 and 4.
        putBe32(fctl, i == 0 ? 0 : uint32_t(2 * i - 1));
        putBe32(fctl + 4, uint32_t(outW));
        putBe32(fctl + 8, uint32_t(outH));
        fctl[21] = 1;  // delay 1 / fps
        const uint16_t den = uint16_t(fps > 0 ? fps : 10);
        fctl[22] = uint8_t(den >> 8);
        fctl[23] = uint8_t(den);
        writePngChunk(file, "fcTL", fctl, 26);
        if (i == 0) {
            // The first frame stays an ordinary IDAT, so a reader that knows no animation still
            // shows it.
            writePngChunk(file, "IDAT", frames[0].data(), uint32_t(frames[0].size()));
        } else {
            std::vector<uint8_t> fdat(4 + frames[i].size());
            putBe32(fdat.data(), uint32_t(2 * i));
            std::copy(frames[i].begin(), frames[i].end(), fdat.begin() + 4);
            writePngChunk(file, "fdAT", fdat.data(), uint32_t(fdat.size()));
        }
    }
    writePngChunk(file, "IEND", nullptr, 0);
    // Closing flushes the buffered bytes, so a failure at that point also returns false.
    return fclose(file) == 0;
}

// Closes the event, so the recording loop must have ended before the state is destroyed.
AnimRecordState::~AnimRecordState() {
    if (changed) CloseHandle(changed);
}

// The flag is set before the event; the other way round, a woken loop could still read the old
// flag and go back to waiting.
void AnimRecordState::requestStop() {
    stop = true;
    if (changed) SetEvent(changed);
}

void AnimRecordState::setPaused(bool pause) {
    paused = pause;
    if (changed) SetEvent(changed);
}

// Does not tell whether the event or the timeout ended the wait, so callers look at the flags
// again. Without an event it is a plain sleep and changes are noticed only after it.
void AnimRecordState::waitForChange(DWORD ms) {
    if (changed) WaitForSingleObject(changed, ms);
    else Sleep(ms);
}

// Blocks until stopped or until a frame fails, then writes what was collected. It returns 0 on
// every path, so the return value does not tell success from failure.
int recordAnimated(AnimRecordState& state) {
    const int outW = state.outWidth > 0 ? state.outWidth : state.width;
    const int outH = state.outHeight > 0 ? state.outHeight : state.height;
    if (state.width <= 0 || state.height <= 0 || outW <= 0 || outH <= 0) return 0;
    const int fps = state.fps > 0 ? state.fps : 10;

    // Format set-up before any capture.
    FILE* gifFile = nullptr;
    GifRgbEncoder gif;
    // CoUninitialize may follow only a successful CoInitializeEx; if the thread already runs in
    // another COM mode, the call fails and must not be balanced.
    bool comInitialised = false;
    ComPtr<IWICImagingFactory> factory;
    if (state.format == AnimGif) {
        gifFile = _wfopen(state.path.c_str(), L"wb");
        if (!gifFile) return 0;
        GifRgbConfig config;
        config.writeFn = writeToFile;
        config.context = gifFile;
        config.genFlags = 3;
        config.numLoops = 0;
        config.width = uint16_t(outW);
        config.height = uint16_t(outH);
        if (!gif.open(config)) {
            fclose(gifFile);
            return 0;
        }
    } else if (state.format == AnimApng) {
        comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory)))) {
            if (comInitialised) CoUninitialize();
            return 0;
        }
    }

    AnimatedGrab grab;
    grab.screen.open(state.width, state.height, false);

    const uint16_t delay = uint16_t(gifDelayOf(fps));
    // GIF capture is paced by the rounded delay so that recording and playback agree: 30 fps gives
    // a delay of 3, thus 30 ms and not 33.
    const int interval = state.format == AnimGif ? delay * 10 : frameIntervalMsOf(fps);
    std::vector<uint8_t> frame, rgb, bgr, ihdr;
    std::vector<std::vector<uint8_t>> frames;
    while (!state.stop) {
        // Paused time leaves no gap in the result, since frames carry a fixed delay and not their
        // capture time.
        if (state.paused) {
            state.waitForChange(50);
            continue;
        }
        const uint64_t t0 = GetTickCount64();
        // A failed grab ends the recording but keeps the frames taken so far.
        if (!grabAnimatedFrame(grab, state, frame, rgb, outW, outH)) break;
        bool ok = true;
        if (state.format == AnimGif) {
            gif.addFrame(rgb.data(), delay);
        } else if (state.format == AnimWebp) {
            std::vector<uint8_t> still;
            ok = encodeWebp(rgb.data(), outW, outH, outW * 3, false, 90, 3, still);
            std::vector<uint8_t> chunks = ok ? extractWebpFrameChunks(still) : std::vector<uint8_t>{};
            ok = !chunks.empty();
            if (ok) frames.push_back(std::move(chunks));
        } else {
            std::vector<uint8_t> idat;
            ok = encodeApngFrame(factory.Get(), rgb, outW, outH, bgr, ihdr, idat);
            if (ok) frames.push_back(std::move(idat));
        }
        if (!ok) break;
        if (state.framesTaken == 0) Nimb::traceStep("recorder: first frame added");
        ++state.framesTaken;
        // The next frame is due one interval after this one began; a stop or pause asked for meanwhile ends the wait.
        const uint64_t due = t0 + uint64_t(interval);
        // A wait can end early, so the time and both flags are checked on every pass. A frame that
        // took longer than the interval is followed by the next at once.
        for (uint64_t now = GetTickCount64(); now < due && !state.stop && !state.paused; now = GetTickCount64())
            state.waitForChange(DWORD(due - now));
    }

    // The encoder must close first, as it writes through gifFile.
    if (state.format == AnimGif) {
        gif.close();
        fclose(gifFile);
    } else if (state.format == AnimWebp) {
        if (!frames.empty()) {
            const std::vector<uint8_t> file = assembleAnimatedWebp(frames, outW, outH, fps);
            if (FILE* out = _wfopen(state.path.c_str(), L"wb")) {
                fwrite(file.data(), 1, file.size(), out);
                fclose(out);
            }
        }
    } else {
        writeApngFile(state.path, ihdr, frames, outW, outH, fps);
        // The factory has to be released while COM is still initialised; left to its destructor,
        // it would go after CoUninitialize.
        factory.Reset();
        if (comInitialised) CoUninitialize();
    }
    releaseD2dFactories();
    return 0;
}

// Runs the recording on the calling thread; without a controller or an animated state there is
// nothing to do.
int runAnimatedRecording(std::stop_token, CapVideo* controller) {
    if (!controller || !controller->animated) return 0;
    return recordAnimated(*controller->animated);
}
