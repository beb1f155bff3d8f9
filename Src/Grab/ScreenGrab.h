#pragma once
// The one-shot grab of the capture: any rectangle of the virtual screen as a top-down opaque BGRA pixel buffer (width x height x 4
// bytes, stride width x 4, alpha 255, empty on failure). When a monitor runs with advanced colour (HDR) the rectangle
// is read through DXGI desktop duplication and FP16 frames are tone-mapped to 8-bit sRGB with each monitor's SDR
// white level; otherwise the GDI screen copy is used. Duplication sessions are cached per output and released 5 s
// after their last use.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Grab/DuplicatedFrames.h"

std::vector<uint8_t> grabScreen(int x, int y, int width, int height);
// The same into out (width x height x 4 bytes), its alpha left as read (GDI leaves it 0); false on failure.
bool grabScreenInto(int x, int y, int width, int height, uint8_t* out);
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

// EnumDisplayMonitors callback: appends a MonitorEntry to the std::vector<MonitorEntry> passed as data.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data);
std::vector<MonitorEntry> listMonitors();
// Diagnostics of the HDR grab: the first 80 lines of the process go to the debugger output and, when the
// environment variable KORVANE_HDR_LOG is set, to "Korvane-hdr.log" in the temporary folder.
void hdrLog(const std::wstring& message);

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
// Whether a reaper runs (it stops once it finds the cache empty).
bool dxgiReaperActive();
