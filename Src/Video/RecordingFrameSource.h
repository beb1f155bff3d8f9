#pragma once
// The recorded screen area as one BGRA frame per pass of the MP4 recorder: GDI (BitBlt into a bottom-up DIB) or
// DXGI desktop duplication, whose half-float HDR frames are mapped to 8-bit sRGB through the shared tone table with
// a soft knee. Also the frame grab of the animated writer and the area average that reduces frames.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Grab/DuplicatedFrames.h"
#include "Grab/ScreenCopy.h"
#include "Video/Overlays.h"

struct AnimRecordState;

namespace VideoMp4 {
struct DESKTOPCAPTUREPARAMS;

// The frame source of one attempt of the MP4 recorder.
class FrameSource {
public:
    FrameSource() = default;
    ~FrameSource() { release(); }
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // 0, or -2 when the rectangle is empty or a DC or the DIB cannot be made.
    int openGdi(const RECT& rect);
    // A Direct3D 11 device (-1 when none) and the duplication of the output (-2).
    int openDevice(IDXGIAdapter* adapter, uint32_t outputIndex);
    bool openDuplication(uint32_t outputIndex);
    bool createStaging(int width, int height, DXGI_FORMAT format);
    // The staging texture as it lies on the desktop.
    FrameOrientation orientation() const;
    void release();
    void buildHdrLut();

    // One frame of the pass into frame() (BGRA bottom-up after HDR conversion); false ends the recording.
    bool takeFrame(DESKTOPCAPTUREPARAMS& params);
    // Hands the duplicated frame back to the system.
    void releaseFrame();

    bool gdi() const { return screen_.isOpen(); }
    bool hdrFrames() const { return format_ == 10; }
    // Re-reads the white level of the duplicated monitor (HDR recordings, every 2 s).
    void refreshWhiteLevel();

    // Frame size as opening found it.
    int frameWidth = 0, frameHeight = 0;
    // The current frame (BGRA, 4 bytes a pixel, bottom-up) and its screen origin.
    std::vector<uint8_t>& frame() { return hdrFrames() ? converted_ : buffer_; }
    int originX = 0, originY = 0;

    float whiteLevel = 80.0f;
    std::array<uint8_t, 65536> hdrLut{};
    bool hdrLutValid = false;
    float hdrLutLevel = 0;

    RECT outputRect{};  // desktop rectangle of the duplicated output
    int modeWidth = 0, modeHeight = 0, rotation = 1, effectiveRotation = 1;
    int stagingWidth = 0, stagingHeight = 0;

private:
    bool takeGdiFrame(DESKTOPCAPTUREPARAMS& params);
    bool takeDuplicatedFrame(DESKTOPCAPTUREPARAMS& params);
    void followOnOutput(DESKTOPCAPTUREPARAMS& params);
    void publishTexels(DESKTOPCAPTUREPARAMS& params, const D3D11_MAPPED_SUBRESOURCE& map);
    void convertHdr();

    ScreenCopy screen_;  // the GDI way
    RECT source_{};

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGIOutputDuplication* duplication_ = nullptr;
    ID3D11Texture2D* staging_ = nullptr;
    IDXGIResource* acquired_ = nullptr;
    int format_ = 0;
    DXGI_FORMAT stagingFormat_ = DXGI_FORMAT_UNKNOWN;
    DXGI_FORMAT duplicationFormat_ = DXGI_FORMAT_UNKNOWN;
    uint64_t whiteCheck_ = 0;

    bool followed_ = false;
    int64_t lastFollow_ = 0;
    POINT followOffset_{};
    bool haveFollowOffset_ = false;

    std::vector<uint8_t> buffer_, converted_;
};

}  // namespace VideoMp4

void boxDownscale(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* destination,
                  int destinationWidth, int destinationHeight);

// The frame grab of the animated writer: GDI copy of the area, overlays, RGB output (reduced when smaller).
struct AnimatedGrab {
    ScreenCopy screen;  // top-down, of the area's size
    CursorCache cursors;
    ClickPulse pulse;
};
bool grabAnimatedFrame(AnimatedGrab& grab, AnimRecordState& state, std::vector<uint8_t>& frame,
                       std::vector<uint8_t>& rgb, int outW, int outH);
