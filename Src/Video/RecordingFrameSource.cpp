/*
 * Supplies desktop frames to a recording, either as GDI copies of a screen rectangle or from the
 * DXGI duplication of one output. openGdi or openDevice has to succeed first; each takeFrame call
 * then moves the area after the follow point if asked to, and fills buffer_ together with the
 * frame's size and origin. On the duplication path the texture passes through a staging copy that
 * the CPU can read, from which the lens is also served before the pixels are turned upright.
 * Floating-point frames are then tone mapped into converted_. openDuplication runs again when
 * access is lost or the area moves to another output.
 */
#include "Video/RecordingFrameSource.h"

#include <dxgi1_6.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Video/VideoMp4.h"

using Microsoft::WRL::ComPtr;

namespace {

template <class T>
void releaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The point is packed with x in the upper and y in the lower 32 bits. The casts to int32_t restore
// the sign, needed for monitors left of or above the primary: 0xFFFFFFFB0000000A is x = -5, y =
// 10.
int64_t unpackX(int64_t packed) { return int32_t(uint64_t(packed) >> 32); }
int64_t unpackY(int64_t packed) { return int32_t(uint64_t(packed) & 0xFFFFFFFFu); }

// A region with a zero right or bottom edge means the whole output.
bool areaSet(const RECT& r) { return r.right != 0 && r.bottom != 0; }

}  // namespace

// ---- pixel helpers

void boxDownscale(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* destination,
                  int destinationWidth, int destinationHeight) {
    // Averages, for each destination pixel, all source pixels its box touches. Both images are
    // tightly packed with 4 bytes per pixel.
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0)
        return;
    std::vector<int> x0(destinationWidth), x1(destinationWidth);
    for (int j = 0; j < destinationWidth; ++j) {
        x0[j] = int(int64_t(sourceWidth) * j / destinationWidth);
        // The start is rounded down and the end up, so neighbouring boxes may share a pixel. From
        // 5 columns to 2 the ranges are 0 to 3 and 2 to 5, and column 2 counts in both.
        x1[j] = int((int64_t(sourceWidth) * (j + 1) + destinationWidth - 1) / destinationWidth);
        // Every range keeps at least one column, so the division by count below never meets zero,
        // even when the destination is larger than the source.
        x1[j] = std::min(std::max(x1[j], x0[j] + 1), sourceWidth);
    }
    for (int i = 0; i < destinationHeight; ++i) {
        const int y0 = int(int64_t(sourceHeight) * i / destinationHeight);
        int y1 = int((int64_t(sourceHeight) * (i + 1) + destinationHeight - 1) / destinationHeight);
        y1 = std::min(std::max(y1, y0 + 1), sourceHeight);
        for (int j = 0; j < destinationWidth; ++j) {
            uint32_t sum[4] = {};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = source + (size_t(y) * sourceWidth + x0[j]) * 4;
                for (int x = x0[j]; x < x1[j]; ++x, p += 4)
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
            }
            const uint32_t count = uint32_t(y1 - y0) * uint32_t(x1[j] - x0[j]);
            uint8_t* out = destination + (size_t(i) * destinationWidth + j) * 4;
            for (int k = 0; k < 4; ++k) out[k] = uint8_t(sum[k] / count);
        }
    }
}

namespace VideoMp4 {

// ---- opening and closing

int FrameSource::openGdi(const RECT& rect) {
    // Returns 0 on success and -2 when the rectangle is empty or the screen copy cannot be set up.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return -2;
    if (!screen_.open(w, h, true)) {
        release();
        return -2;
    }
    source_ = rect;
    frameWidth = w;
    frameHeight = h;
    originX = rect.left;
    originY = rect.top;
    // The zeroed buffer gives a black picture until the first copy.
    buffer_.assign(size_t(w) * h * 4, 0);
    return 0;
}

// Returns 0 on success, -1 when no Direct3D device could be created, and -2 when there is a device
// but the output cannot be duplicated.
int FrameSource::openDevice(IDXGIAdapter* adapter, uint32_t outputIndex) {
    static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                               D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                               D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    const UINT flags = D3D11_CREATE_DEVICE_VIDEO_SUPPORT;
    HRESULT hr = E_FAIL;
    // A given adapter has to be paired with the unknown driver type, otherwise Direct3D rejects
    // the call. If this attempt fails or there is no adapter, the loop below tries hardware, then
    // the software drivers.
    if (adapter)
        hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels, ARRAYSIZE(levels),
                               D3D11_SDK_VERSION, &device_, nullptr, &context_);
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE}) {
        if (SUCCEEDED(hr)) break;
        hr = D3D11CreateDevice(nullptr, type, nullptr, flags, levels, ARRAYSIZE(levels), D3D11_SDK_VERSION, &device_,
                               nullptr, &context_);
    }
    if (FAILED(hr) || !device_) return -1;
    return openDuplication(outputIndex) ? 0 : -2;
}

// Also used to reopen, so it replaces whatever duplication exists. After a failure past that point
// duplication_ is null, and takeDuplicatedFrame returns false until a later call succeeds.
bool FrameSource::openDuplication(uint32_t outputIndex) {
    if (!device_) return false;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIOutput> output;
    DXGI_OUTPUT_DESC desc{};
    if (FAILED(device_->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) || FAILED(dxgiDevice->GetAdapter(&adapter)) ||
        FAILED(adapter->EnumOutputs(outputIndex, &output)) || FAILED(output->GetDesc(&desc)))
        return false;
    outputRect = desc.DesktopCoordinates;
    whiteLevel = sdrWhiteLevelNits(desc.Monitor);
    hdrLutValid = false;
    whiteCheck_ = GetTickCount64();
    // The frame goes back first because releaseFrame calls through duplication_. The old
    // duplication then has to go before the same output can be duplicated again.
    releaseFrame();
    releaseCom(duplication_);
    bool forcedBgra = false;
    HRESULT hr = E_NOINTERFACE;
    ComPtr<IDXGIOutput5> output5;
    if (SUCCEEDED(output.As(&output5))) hr = duplicateOutput(output5.Get(), device_, true, &duplication_, &forcedBgra);
    if (FAILED(hr)) {
        // Systems before the HDR duplication.
        ComPtr<IDXGIOutput1> output1;
        if (FAILED(output.As(&output1))) return false;
        hr = output1->DuplicateOutput(device_, &duplication_);
    }
    if (FAILED(hr) || !duplication_) {
        duplication_ = nullptr;
        return false;
    }
    DXGI_OUTDUPL_DESC dup{};
    duplication_->GetDesc(&dup);
    modeWidth = int(dup.ModeDesc.Width);
    modeHeight = int(dup.ModeDesc.Height);
    // When BGRA was forced, the frames do not have the format of the display mode, so the mode's
    // format must not be used for the staging texture.
    duplicationFormat_ = forcedBgra ? DXGI_FORMAT_B8G8R8A8_UNORM : dup.ModeDesc.Format;
    // An unspecified rotation (0) is treated as 1, not turned. 2 and 4 are the quarter turns and 3
    // is the half turn.
    rotation = dup.Rotation == 0 ? 1 : int(dup.Rotation);
    const bool turned = rotation == 2 || rotation == 4;
    // Frames arrive unrotated, so a quarter turn swaps the sides: a mode of 1080 x 1920 is
    // expected as a texture of 1920 x 1080.
    const int sw = turned ? modeHeight : modeWidth, sh = turned ? modeWidth : modeHeight;
    effectiveRotation = orientFrame(sw, sh, modeWidth, modeHeight, rotation).rotation;
    return createStaging(sw, sh, duplicationFormat_);
}

// The stored size and format change only once the new texture exists. They must match the acquired
// texture, because CopyResource does not scale or convert.
bool FrameSource::createStaging(int width, int height, DXGI_FORMAT format) {
    if (!device_ || width <= 0 || height <= 0) return false;
    releaseCom(staging_);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging_))) return false;
    stagingWidth = width;
    stagingHeight = height;
    stagingFormat_ = format;
    format_ = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 10 : 0;
    return true;
}

// Gives the upright size: a staging texture of 1920 x 1080 with a quarter turn is reported as 1080
// x 1920.
FrameOrientation FrameSource::orientation() const {
    const bool turned = effectiveRotation == 2 || effectiveRotation == 4;
    return {effectiveRotation, turned ? stagingHeight : stagingWidth, turned ? stagingWidth : stagingHeight};
}

// DXGI wants the previous frame returned before the next is acquired. Testing acquired_ avoids
// returning one that was never taken.
void FrameSource::releaseFrame() {
    if (acquired_) {
        releaseCom(acquired_);
        if (duplication_) duplication_->ReleaseFrame();
    }
}

// The frame is returned while the duplication still exists, and the device goes last. The vectors
// are also shrunk, since clear alone would keep their memory.
void FrameSource::release() {
    screen_.close();
    releaseFrame();
    releaseCom(staging_);
    releaseCom(duplication_);
    releaseCom(context_);
    releaseCom(device_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    converted_.clear();
    converted_.shrink_to_fit();
}

// ---- HDR

void FrameSource::buildHdrLut() {
    // A level of 1 or less is taken as unknown and replaced by 80 nits, the luminance of 1.0 in
    // scRGB.
    const float level = whiteLevel > 1 ? whiteLevel : 80.0f;
    // The table is kept while the level stays within half a nit of the one it was built for.
    if (hdrLutValid && std::fabs(hdrLutLevel - level) <= 0.5f) return;
    fillToneTable(level, hdrLut.data(), true);
    hdrLutLevel = level;
    hdrLutValid = true;
}

// Asks the system at most about every 2 seconds and only marks the table as stale; buildHdrLut
// rebuilds it when it is next needed.
void FrameSource::refreshWhiteLevel() {
    const uint64_t now = GetTickCount64();
    if (now - whiteCheck_ <= 2000) return;
    whiteCheck_ = now;
    const float level = sdrWhiteLevelNits(MonitorFromRect(&outputRect, MONITOR_DEFAULTTONEAREST));
    if (std::fabs(level - whiteLevel) >= 0.5f) {
        whiteLevel = level;
        hdrLutValid = false;
    }
}

void FrameSource::convertHdr() {
    buildHdrLut();
    converted_.resize(size_t(frameWidth) * frameHeight * 4);
    SurfacePixels frame;
    frame.data = buffer_.data();
    // Each pixel has four 16-bit floats, hence 8 bytes. Orientation 1 is used because
    // takeDuplicatedFrame has already turned the pixels.
    frame.pitch = frameWidth * 8;
    frame.width = frameWidth;
    frame.height = frameHeight;
    frame.fp16 = true;
    frame.toneTable = hdrLut.data();
    frame.orientation = {1, frameWidth, frameHeight};
    copyFramePixels(frame, converted_.data(), frameWidth, frameHeight, 0, 0);
}

// ---- taking frames

bool FrameSource::takeFrame(DESKTOPCAPTUREPARAMS& params) {
    if (gdi()) return takeGdiFrame(params);
    if (!takeDuplicatedFrame(params)) return false;
    if (hdrFrames()) {
        const int w = frameWidth, h = frameHeight;
        // After access is lost, a reopened duplication can switch to floating point while buffer_
        // still holds the old 4 bytes per pixel. Converting that would read past its end.
        if (buffer_.size() < size_t(w) * h * 8) return false;
        convertHdr();
    }
    return true;
}

bool FrameSource::takeGdiFrame(DESKTOPCAPTUREPARAMS& params) {
    const int w = source_.right - source_.left, h = source_.bottom - source_.top;
    const int64_t point = params.followPoint.load();
    // The rectangle is recomputed only on the first pass or after the point has moved. Here the
    // point itself becomes the top left corner.
    if (params.followMouse && (!followed_ || point != lastFollow_)) {
        followed_ = true;
        lastFollow_ = point;
        const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int vw = GetSystemMetrics(SM_CXVIRTUALSCREEN), vh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        int x = std::max(int(unpackX(point)), vx), y = std::max(int(unpackY(point)), vy);
        // Keeps the rectangle inside the virtual screen. With a screen of 1920 starting at 0 and a
        // width of 800, x = 1500 becomes 1120. An area wider than the screen skips this limit.
        if (vw >= w) x = std::min(x, vx + vw - w);
        if (vh >= h) y = std::min(y, vy + vh - h);
        source_ = RECT{x, y, x + w, y + h};
        originX = x;
        originY = y;
    }
    // CAPTUREBLT includes layered windows, which a plain copy may leave out.
    if (!screen_.copy(source_.left, source_.top, SRCCOPY | CAPTUREBLT)) return false;
    buffer_.resize(size_t(w) * h * 4);
    std::memcpy(buffer_.data(), screen_.pixels(), buffer_.size());
    return true;
}

void FrameSource::followOnOutput(DESKTOPCAPTUREPARAMS& params) {
    const int64_t point = params.followPoint.load();
    RECT& area = params.region;
    const int aw = areaSet(area) ? area.right - area.left : outputRect.right - outputRect.left;
    const int ah = areaSet(area) ? area.bottom - area.top : outputRect.bottom - outputRect.top;
    // The first call fixes the distance from the point to the area's corner. With the output at
    // 1920, area.left = 100 and the point at 2100 it is -80; when the point moves to 2200, fx is
    // 2120 and the area starts at 200 on the output.
    if (!haveFollowOffset_) {
        haveFollowOffset_ = true;
        followOffset_ = POINT{int(area.left + outputRect.left - unpackX(point)),
                              int(area.top + outputRect.top - unpackY(point))};
    }
    if (!params.followMouse || (followed_ && point == lastFollow_)) return;
    followed_ = true;
    lastFollow_ = point;
    const int fx = int(unpackX(point)) + followOffset_.x, fy = int(unpackY(point)) + followOffset_.y;
    // The centre of the area, not the point, decides which monitor it belongs to.
    const POINT centre{fx + aw / 2, fy + ah / 2};
    HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{sizeof info};
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return;
    const RECT m = info.rcMonitor;
    // A monitor too small for the area is not switched to, since the recording's frame size has to
    // stay the same.
    if (m.right - m.left >= aw && m.bottom - m.top >= ah && !EqualRect(&m, &outputRect)) {
        bool opened = false;
        ComPtr<IDXGIDevice> dxgiDevice;
        ComPtr<IDXGIAdapter> adapter;
        if (SUCCEEDED(device_->QueryInterface(IID_PPV_ARGS(&dxgiDevice))) &&
            SUCCEEDED(dxgiDevice->GetAdapter(&adapter))) {
            ComPtr<IDXGIOutput> output;
            for (UINT i = 0; SUCCEEDED(adapter->EnumOutputs(i, &output)); ++i, output.Reset()) {
                DXGI_OUTPUT_DESC desc{};
                // Outputs are matched by desktop rectangle, and only those of the current device's
                // adapter are searched.
                if (FAILED(output->GetDesc(&desc)) || !EqualRect(&desc.DesktopCoordinates, &m)) continue;
                // The current duplication is let go first: when the new one cannot be opened there is none.
                opened = openDuplication(i);
                if (opened) params.outputIndex = i;
                break;
            }
        }
        // Covers a monitor on another adapter as well as a failed open. Its corner is packed the
        // way unpackX and unpackY read it, and the flag reports the change through params.
        if (!opened) {
            params.monitorOrigin = int64_t(m.left) << 32 | uint32_t(m.top);
            params.monitorChanged = true;
        }
    }
    // True if the area stayed on this output or the move succeeded. The region is relative to the
    // output and clamped to it: 800 pixels on a width of 1920 start at 1120 at most.
    if (EqualRect(&outputRect, &m)) {
        const int ow = outputRect.right - outputRect.left, oh = outputRect.bottom - outputRect.top;
        const int x = std::clamp(fx - int(outputRect.left), 0, std::max(ow - aw, 0));
        const int y = std::clamp(fy - int(outputRect.top), 0, std::max(oh - ah, 0));
        area = RECT{x, y, x + aw, y + ah};
    }
}

void FrameSource::publishTexels(DESKTOPCAPTUREPARAMS& params, const D3D11_MAPPED_SUBRESOURCE& map) {
    // Serves the part of the output that the lens has asked for. Without an active tap and a
    // recent request nothing is copied.
    LensScene::Tap* tap = params.tap.get();
    if (!tap || !tap->active) return;
    RECT wanted{};
    {
        // The lock covers only reading the request and, later, storing the result. The pixel copy
        // runs in between without it, so the other side is not held up.
        std::lock_guard guard(tap->lock);
        if (!tap->requested || GetTickCount64() - tap->requestTime > LensScene::Tap::kRequestLifetimeMs) return;
        wanted = tap->requestRect;
    }
    RECT area{};
    if (!IntersectRect(&area, &wanted, &outputRect)) return;
    if (hdrFrames()) buildHdrLut();
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint8_t> image(size_t(w) * h * 4, 0);
    SurfacePixels texels;
    texels.data = static_cast<const uint8_t*>(map.pData);
    texels.pitch = int(map.RowPitch);
    texels.width = stagingWidth;
    texels.height = stagingHeight;
    texels.fp16 = hdrFrames();
    texels.toneTable = hdrLut.data();
    texels.orientation = orientation();
    // The offsets place the output relative to the requested area: with the output at 1920 and the
    // area at 2000, the horizontal offset is -80.
    copyFramePixels(texels, image.data(), w, h, outputRect.left - area.left, outputRect.top - area.top);
    std::lock_guard guard(tap->lock);
    // The request may have expired or been renewed during the copy, so its age is checked again
    // before the result is stored.
    if (GetTickCount64() - tap->requestTime > LensScene::Tap::kRequestLifetimeMs) return;
    tap->pixels = std::move(image);
    tap->dataRect = area;
    tap->hasData = true;
    tap->dataTime = GetTickCount64();
}

bool FrameSource::takeDuplicatedFrame(DESKTOPCAPTUREPARAMS& params) {
    // A true result means that the frame may be used, not that it is new: on a still screen
    // buffer_ keeps the previous picture.
    followOnOutput(params);
    if (!duplication_) return false;  // a move to another output left none
    releaseFrame();
    DXGI_OUTDUPL_FRAME_INFO info{};
    // A timeout of 0 makes the call return at once, so an unchanged screen does not delay the
    // recording.
    HRESULT hr = duplication_->AcquireNextFrame(0, &info, &acquired_);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
        acquired_ = nullptr;
        // A still screen before the first frame: the frame stays black.
        if (buffer_.empty()) buffer_.assign(size_t(frameWidth) * frameHeight * (hdrFrames() ? 8 : 4), 0);
        return true;
    }
    if (hr == DXGI_ERROR_ACCESS_LOST) {
        acquired_ = nullptr;
        releaseCom(duplication_);
        // Up to ten attempts with pauses of 250 ms block the caller for about 2.5 seconds plus the
        // time of the attempts. On success no new frame has been read yet, and buffer_ is left as
        // it was.
        for (int i = 0; i < 10; ++i) {
            if (openDuplication(params.outputIndex)) return true;
            Sleep(250);
        }
        return false;
    }
    if (FAILED(hr) || !acquired_) {
        acquired_ = nullptr;
        return false;
    }
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(acquired_->QueryInterface(IID_PPV_ARGS(&texture)))) return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The first frames may differ from what the mode promised. The staging texture is then rebuilt
    // and the rotation worked out again from the real size.
    if (int(desc.Width) != stagingWidth || int(desc.Height) != stagingHeight || desc.Format != stagingFormat_) {
        if (!createStaging(int(desc.Width), int(desc.Height), desc.Format)) return false;
        duplicationFormat_ = desc.Format;
        effectiveRotation = orientFrame(stagingWidth, stagingHeight, modeWidth, modeHeight, rotation).rotation;
    }
    // The acquired texture cannot be mapped for the CPU, so it is copied first; Map then waits
    // until the copy has finished.
    context_->CopyResource(staging_, texture.Get());
    D3D11_MAPPED_SUBRESOURCE map{};
    if (FAILED(context_->Map(staging_, 0, D3D11_MAP_READ, 0, &map)) || !map.pData) return false;
    // Has to run before Unmap, because it reads straight from the mapped memory.
    publishTexels(params, map);
    const int bpp = hdrFrames() ? 8 : 4;
    const RECT& region = params.region;
    const RECT area = areaSet(region) ? region
                                      : RECT{0, 0, outputRect.right - outputRect.left,
                                             outputRect.bottom - outputRect.top};
    const int w = area.right - area.left, h = area.bottom - area.top;
    frameWidth = w;
    frameHeight = h;
    originX = outputRect.left + (areaSet(region) ? region.left : 0);
    originY = outputRect.top + (areaSet(region) ? region.top : 0);
    buffer_.resize(size_t(w) * h * bpp);
    const auto* texels = static_cast<const uint8_t*>(map.pData);
    if (effectiveRotation == 1) {
        const size_t offset = size_t(bpp) * area.left;
        // The length is cut at the end of the mapped row, and it is 0 when the area starts beyond
        // it, so no row reads into the next.
        const size_t length = offset < map.RowPitch ? std::min<size_t>(map.RowPitch - offset, size_t(w) * bpp) : 0;
        // Rows are stored bottom-up: with h = 1080, screen row 0 goes to row 1079 of the buffer.
        for (int y = 0; y < h && area.top + y < stagingHeight; ++y)
            std::memcpy(&buffer_[size_t(h - 1 - y) * w * bpp], texels + size_t(area.top + y) * map.RowPitch + offset,
                        length);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Turned frames are read pixel by pixel, by asking which texel belongs at each
                // upright position. Positions outside the texture keep the bytes already in the
                // buffer.
                const POINT t = rotatedTexel(effectiveRotation, area.left + x, area.top + y, stagingWidth,
                                             stagingHeight);
                if (t.x < 0 || t.y < 0 || t.x >= stagingWidth || t.y >= stagingHeight) continue;
                std::memcpy(&buffer_[(size_t(h - 1 - y) * w + x) * bpp],
                            texels + size_t(t.y) * map.RowPitch + size_t(t.x) * bpp, bpp);
            }
    }
    context_->Unmap(staging_, 0);
    return true;
}

}  // namespace VideoMp4
