#pragma once
// Reading the screen, shared by the capture, the recording and the scrolling capture.
//
// The one-shot grab: any rectangle of the virtual screen as a top-down opaque BGRA pixel buffer (width x height x 4
// bytes, stride width x 4, alpha 255, empty on failure). When a monitor runs with advanced colour (HDR) the rectangle
// is read through DXGI desktop duplication and FP16 frames are tone-mapped to 8-bit sRGB with each monitor's SDR
// white level; otherwise the GDI screen copy is used. Duplication sessions are cached per output and released 5 s
// after their last use.
//
// Below it, what every reader of desktop duplication shares: display colour, the half-float tone table, how a
// duplicated surface lies on the desktop, and its upright copy.
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_5.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

std::vector<uint8_t> grabScreen(int x, int y, int width, int height);
// The GDI copy of the rectangle, opaque (GDI leaves the fourth byte 0); empty on failure.
std::vector<uint8_t> grabScreenGdiOpaque(int x, int y, int width, int height);
// Empty when a side is below 1, when no monitor has advanced colour enabled or when any DXGI step fails.
std::vector<uint8_t> grabScreenDxgi(int x, int y, int width, int height);
// Marks every cached duplication session cold, so the next grab waits for a fresh frame.
void releaseDxgiSessions();

struct MonitorEntry {
    RECT rect{};  // rcMonitor, virtual-screen pixels
    std::wstring deviceName;
};

struct DisplayColorInfo {
    std::wstring deviceName;  // GDI device name of the path's source
    bool advancedColor = false;
    float sdrWhiteNits = 80;
};

struct DisplayColor {
    bool advancedColor = false;
    float sdrWhiteNits = 80;
};

// EnumDisplayMonitors callback: appends a MonitorEntry to the std::vector<MonitorEntry> passed as data.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data);
std::vector<MonitorEntry> listMonitors();
// Advanced colour and SDR white level of every active display path.
std::vector<DisplayColorInfo> queryDisplayColorInfos();
// {false, 80} for a device name that is not listed.
DisplayColor lookupDisplayColor(const std::vector<DisplayColorInfo>& infos, const std::wstring& deviceName);
// The SDR white level of the monitor when it runs with advanced colour, else 80.
float sdrWhiteLevelNits(HMONITOR monitor);
// The SDR white level in nits from the display configuration's field (thousandths of 80 nits).
float sdrWhiteNitsFromLevel(ULONG level);
// Diagnostics of the HDR grab: the first 80 lines of the process go to the debugger output and, when the
// environment variable KORVANE_HDR_LOG is set, to "Korvane-hdr.log" in the temporary folder.
void hdrLog(const std::wstring& message);
// IEEE 754 binary16 to binary32.
float halfToFloat(uint16_t half);
// One half-float channel value to 8-bit sRGB for an SDR white level in nits (80 when not above 1). With the soft
// knee, values above 0.9 of the white are compressed towards it instead of clipped.
uint8_t toneMapHalf(uint16_t half, float whiteNits, bool softKnee = false);
// The 65536-entry table of toneMapHalf for every half-float pattern.
void fillToneTable(float whiteNits, uint8_t* table, bool softKnee = false);

// How a duplicated surface lies on the desktop.
struct FrameOrientation {
    int rotation = 1;  // DXGI mode rotation: 1 identity, 2 90 degrees, 3 180 degrees, 4 270 degrees
    int width = 0;     // the surface in desktop orientation
    int height = 0;
};
// Surface size sw x sh, desktop size dw x dh, rotation reported by the duplication.
FrameOrientation orientFrame(int sw, int sh, int dw, int dh, int rotation);
// The texel of a sw x sh surface that shows desktop pixel (x, y) of the output under the rotation.
POINT rotatedTexel(int rotation, int x, int y, int sw, int sh);
// An FP16 frame whose sampled pixels (about 128 x 64 of them) all have red, green and blue at most 0.001.
bool frameLooksBlack(const uint8_t* data, int pitch, int sw, int sh);
// Copies the part of a surface that lies in the output buffer, upright. An FP16 surface (8 bytes per pixel,
// red, green, blue, alpha halves) goes through the tone table; an 8-bit BGRA surface is copied. Alpha is 255.
// offX, offY: where the monitor's top-left corner lies in the output.
struct SurfacePixels {
    const uint8_t* data = nullptr;
    int pitch = 0;
    int width = 0, height = 0;  // surface size
    bool fp16 = false;
    const uint8_t* toneTable = nullptr;  // for FP16
    FrameOrientation orientation;
};
void copyFramePixels(const SurfacePixels& src, uint8_t* out, int outW, int outH, int offX, int offY);

// A duplication of the output for the device: with halfFloat, FP16 frames are asked for first and 8-bit BGRA when
// the system refuses them (bgraOnly tells which); without, BGRA only.
HRESULT duplicateOutput(IDXGIOutput5* output, ID3D11Device* device, bool halfFloat, IDXGIOutputDuplication** out,
                        bool* bgraOnly = nullptr);

// One duplication session of one output.
struct DxgiSession {
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    std::mutex mutex;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGIOutputDuplication> duplication;
    ComPtr<ID3D11Texture2D> staging;
    int format = 0;  // DXGI format: 10 R16G16B16A16_FLOAT, 87 B8G8R8A8_UNORM
    RECT desktopRect{};
    int surfaceWidth = 0, surfaceHeight = 0;
    int rotation = 1;
    int effectiveRotation = 1;
    int orientedWidth = 0, orientedHeight = 0;
    bool warm = false;
    float sdrWhiteNits = 80;
    bool toneTableValid = false;
    float toneTableWhite = 0;
    std::vector<uint8_t> toneTable = std::vector<uint8_t>(65536);
    std::atomic<uint64_t> lastUse{0};

    bool open(IDXGIAdapter1* adapter, IDXGIOutput* output, const MonitorEntry& monitor, const DisplayColor& color);
    void reset();
    bool grab(IDXGIAdapter1* adapter, IDXGIOutput* output, const MonitorEntry& monitor, const DisplayColor& color,
              uint8_t* buffer, int outW, int outH, int offX, int offY);
    bool ensureStaging(const D3D11_TEXTURE2D_DESC& desc);
    void updateOrientation();
    bool readPixels(uint8_t* buffer, int outW, int outH, int offX, int offY, bool& black);
    void buildToneTable();
};

struct DxgiSessionKey {
    uint32_t luidLow = 0;
    int32_t luidHigh = 0;
    int32_t outputIndex = 0;  // running number over all adapters
};

// The cached session of the key (last use set to now), or a new cold one appended to the cache; a session
// added starts the reaper that prunes the cache every second while it holds any.
std::shared_ptr<DxgiSession> acquireDxgiSession(const DxgiSessionKey& key);
// Resets and drops the sessions idle for more than 5000 ms at now.
void pruneDxgiSessions(uint64_t now);
size_t dxgiSessionCount();
