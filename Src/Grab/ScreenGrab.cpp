/*
 * Reads a screen rectangle by running a GDI copy and a desktop duplication grab side by side and
 * preferring the second when it yields pixels. The duplication path finds the DXGI output of each
 * monitor the rectangle touches, takes its cached session and lets that session write its part
 * into one shared buffer. A session copies the acquired frame to a staging texture, maps it and
 * converts it; once warm, it can answer from that texture while the screen is unchanged. One mutex
 * guards the cache and another each session's state, and the two are not held together.
 */
#include "Grab/ScreenGrab.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Core/ImageFile.h"
#include "Core/Log.h"
#include "Nimb/Util.h"
#include "Nimb/Runtime/DetachedThread.h"
#include "Nimb/Runtime/Parts.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kFormatFp16 = DXGI_FORMAT_R16G16B16A16_FLOAT;  // 10
constexpr int kFormatBgra = DXGI_FORMAT_B8G8R8A8_UNORM;      // 87
constexpr uint64_t kSessionIdleMs = 5000;

struct CachedSession {
    DxgiSessionKey key;
    std::shared_ptr<DxgiSession> session;
};

std::mutex dxgiSessionCacheMutex;
// On the heap, so no static destructor can destroy the vector at exit while the detached reaper
// still uses it.
std::vector<CachedSession>* dxgiSessionCache = nullptr;  // made on first use, never freed
std::atomic<bool> dxgiReaperRunning{false};

// The caller must hold dxgiSessionCacheMutex, which guards both the lazy creation and the
// contents.
std::vector<CachedSession>& sessionCache() {
    if (!dxgiSessionCache) dxgiSessionCache = new std::vector<CachedSession>();
    return *dxgiSessionCache;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::wstring hrText(HRESULT hr) {
    // The signed decimal form: DXGI_ERROR_ACCESS_LOST, 0x887A0026, is logged as -2005270490.
    return std::to_wstring(static_cast<int32_t>(hr));
}

// Prunes once a second until the cache is empty. The flag is cleared under the cache lock, so a session
// added later finds it clear and starts a new reaper.
void dxgiReaperThread() {
    for (;;) {
        Sleep(1000);
        // Pruning takes the cache lock itself, so it has to run before the lock below; std::mutex
        // is not recursive.
        pruneDxgiSessions(GetTickCount64());
        std::lock_guard<std::mutex> lock(dxgiSessionCacheMutex);
        if (sessionCache().empty()) {
            dxgiReaperRunning = false;
            return;
        }
    }
}

struct FoundOutput {
    ComPtr<IDXGIAdapter1> adapter;
    ComPtr<IDXGIOutput> output;
    int index = 0;
};

// The output whose desktop rectangle equals the monitor's; its index runs over all adapters.
bool findDxgiOutput(IDXGIFactory1* factory, const MonitorEntry& monitor, FoundOutput& found) {
    int running = 0;
    for (UINT a = 0;; ++a) {
        ComPtr<IDXGIAdapter1> adapter;
        if (factory->EnumAdapters1(a, &adapter) == DXGI_ERROR_NOT_FOUND || !adapter) break;
        for (UINT o = 0;; ++o) {
            ComPtr<IDXGIOutput> output;
            if (adapter->EnumOutputs(o, &output) == DXGI_ERROR_NOT_FOUND || !output) break;
            DXGI_OUTPUT_DESC desc{};
            if (SUCCEEDED(output->GetDesc(&desc)) && sameRect(desc.DesktopCoordinates, monitor.rect)) {
                found.adapter = adapter;
                found.output = output;
                found.index = running;
                return true;
            }
            // Outputs that do not match are counted too. With two outputs on the first adapter,
            // the first output of the second adapter gets index 2.
            ++running;
        }
    }
    return false;
}

}  // namespace

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* list = reinterpret_cast<std::vector<MonitorEntry>*>(data);
    MONITORINFOEXW info{};
    // The size of the extended structure tells GetMonitorInfoW to fill in szDevice as well.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) list->push_back({info.rcMonitor, info.szDevice});
    return TRUE;
}

std::vector<MonitorEntry> listMonitors() {
    std::vector<MonitorEntry> list;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

void hdrLog(const std::wstring& message) {
    Log::write(Log::hdr, message);
}

// ---- sessions

void DxgiSession::reset() {
    duplication.Reset();
    staging.Reset();
    context.Reset();
    device.Reset();
    format = 0;
    desktopRect = RECT{};
    surfaceWidth = surfaceHeight = 0;
    rotation = effectiveRotation = 1;
    orientedWidth = orientedHeight = 0;
    warm = false;
}

bool DxgiSession::open(IDXGIAdapter1* adapter, IDXGIOutput* output, const MonitorEntry& monitor,
                       const DisplayColor& color) {
    reset();
    desktopRect = monitor.rect;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1};
    // With an explicit adapter the driver type must be UNKNOWN, otherwise device creation fails.
    HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   levels, 3, D3D11_SDK_VERSION, &device, nullptr, &context);
    // A Direct3D 11.0 runtime rejects a list that contains level 11_1, so the second attempt
    // starts at 11_0.
    if (FAILED(hr))
        hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                               levels + 1, 2, D3D11_SDK_VERSION, &device, nullptr, &context);
    if (FAILED(hr) || !device || !context) {
        reset();
        hdrLog(L"device create failed");
        return false;
    }
    ComPtr<IDXGIOutput5> output5;
    if (FAILED(output->QueryInterface(IID_PPV_ARGS(&output5))) || !output5) {
        reset();
        hdrLog(L"IDXGIOutput5 unavailable");
        return false;
    }
    hr = duplicateOutput(output5.Get(), device.Get(), color.advancedColor, &duplication);
    if (FAILED(hr) || !duplication) {
        reset();
        hdrLog(L"duplication failed, hr=" + hrText(hr));
        return false;
    }
    DXGI_OUTDUPL_DESC desc{};
    duplication->GetDesc(&desc);
    rotation = desc.Rotation;
    DwmFlush();
    return true;
}

// Makes the staging texture match the acquired frame, because CopyResource needs equal sizes and
// compatible formats. A matching texture is reused; a new one holds no frame yet, so the session
// turns cold.
bool DxgiSession::ensureStaging(const D3D11_TEXTURE2D_DESC& desc) {
    if (staging && surfaceWidth == static_cast<int>(desc.Width) && surfaceHeight == static_cast<int>(desc.Height) &&
        format == static_cast<int>(desc.Format))
        return true;
    staging.Reset();
    warm = false;
    surfaceWidth = static_cast<int>(desc.Width);
    surfaceHeight = static_cast<int>(desc.Height);
    format = static_cast<int>(desc.Format);
    // Uses the surface size stored just above, so it cannot move before those assignments.
    updateOrientation();
    D3D11_TEXTURE2D_DESC copy = desc;
    copy.MipLevels = 1;
    copy.ArraySize = 1;
    copy.SampleDesc = {1, 0};
    copy.Usage = D3D11_USAGE_STAGING;
    copy.BindFlags = 0;
    copy.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    copy.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&copy, nullptr, &staging))) {
        // With staging empty, the next call cannot take the early return on the size and format
        // already recorded.
        staging.Reset();
        return false;
    }
    hdrLog(L"format=" + std::to_wstring(format) + L" size=" + std::to_wstring(surfaceWidth) + L"x" +
           std::to_wstring(surfaceHeight));
    return true;
}

void DxgiSession::updateOrientation() {
    FrameOrientation o = orientFrame(surfaceWidth, surfaceHeight, desktopRect.right - desktopRect.left,
                                     desktopRect.bottom - desktopRect.top, rotation);
    effectiveRotation = o.rotation;
    orientedWidth = o.width;
    orientedHeight = o.height;
    hdrLog(L"rotation=" + std::to_wstring(effectiveRotation) + L" surface=" + std::to_wstring(surfaceWidth) + L"x" +
           std::to_wstring(surfaceHeight) + L" desktop=" + std::to_wstring(orientedWidth) + L"x" +
           std::to_wstring(orientedHeight));
}

// Refills the table only when the white level moves by at least 0.5 nits: a table built for 200
// serves 200.3 but is rebuilt for 201. A level of 1 or less counts as 80.
void DxgiSession::buildToneTable() {
    float w = sdrWhiteNits > 1 ? sdrWhiteNits : 80;
    if (toneTableValid && std::fabs(toneTableWhite - w) < 0.5f) return;
    fillToneTable(w, toneTable.data());
    toneTableWhite = w;
    toneTableValid = true;
}

// Converts the staging texture into the caller's buffer. For an FP16 frame judged black it still
// returns true but sets black and leaves the buffer untouched, so the caller decides between a
// retry and acceptance. BGRA frames are not tested for black.
bool DxgiSession::readPixels(uint8_t* buffer, int outW, int outH, int offX, int offY, bool& black) {
    black = false;
    if (!staging || !context) return false;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the preceding
    // CopyResource.
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData) return false;
    const auto* data = static_cast<const uint8_t*>(mapped.pData);
    const bool fp16 = format == kFormatFp16;
    if (fp16) black = frameLooksBlack(data, static_cast<int>(mapped.RowPitch), surfaceWidth, surfaceHeight);
    if (!black) {
        if (fp16) buildToneTable();
        SurfacePixels src;
        src.data = data;
        src.pitch = static_cast<int>(mapped.RowPitch);
        src.width = surfaceWidth;
        src.height = surfaceHeight;
        src.fp16 = fp16;
        src.toneTable = toneTable.data();
        src.orientation = {effectiveRotation, orientedWidth, orientedHeight};
        copyFramePixels(src, buffer, outW, outH, offX, offY);
    }
    context->Unmap(staging.Get(), 0);
    return true;
}

// Loops until a frame has been converted or a limit is hit. Lost duplications, failed copies and a
// warm session turning black share one budget of three rebuilds; the fourth such event fails the
// grab. The session mutex is held throughout, so pruning this session waits for the grab to end.
bool DxgiSession::grab(IDXGIAdapter1* adapter, IDXGIOutput* output, const MonitorEntry& monitor,
                       const DisplayColor& color, uint8_t* buffer, int outW, int outH, int offX, int offY) {
    std::lock_guard<std::mutex> lock(mutex);
    lastUse = GetTickCount64();
    sdrWhiteNits = color.sdrWhiteNits;
    // A cached session may predate a display change that moved or resized the monitor, so a
    // different rectangle forces a reopen.
    if (duplication && !sameRect(desktopRect, monitor.rect)) reset();
    if ((!duplication || !device || !context) && !open(adapter, output, monitor, color)) return false;
    const uint64_t deadline = GetTickCount64() + 3000;
    int rebuilds = 0, blacks = 0;
    bool flushed = false;
    auto rebuild = [&]() { return (reset(), open(adapter, output, monitor, color)); };
    for (;;) {
        DXGI_OUTDUPL_FRAME_INFO info{};
        ComPtr<IDXGIResource> resource;
        // A warm session only polls, as its staging texture already holds the last frame. A cold
        // one has nothing to fall back on and waits up to 200 ms per try.
        HRESULT hr = duplication->AcquireNextFrame(warm ? 0 : 200, &info, &resource);
        if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
            // No new frame means the output has not changed since the last copy, so the staging
            // texture is still current. Black is ignored here because that frame was accepted
            // earlier.
            if (warm && staging) {
                bool ignored = false;
                return readPixels(buffer, outW, outH, offX, offY, ignored);
            }
            // The 3000 ms limit is checked only after a timeout, so a frame that arrives late is
            // still used.
            if (GetTickCount64() >= deadline) {
                hdrLog(L"acquire timeout, no frame");
                return false;
            }
            if (!flushed) {
                DwmFlush();
                flushed = true;
            } else {
                Sleep(10);
            }
            continue;
        }
        if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG || hr == DXGI_ERROR_DEVICE_RESET ||
            hr == DXGI_ERROR_ACCESS_LOST || hr == DXGI_ERROR_SESSION_DISCONNECTED || hr == DXGI_ERROR_ACCESS_DENIED) {
            if (++rebuilds > 3) return false;
            hdrLog(L"duplication lost, hr=" + hrText(hr));
            if (!rebuild()) return false;
            continue;
        }
        if (FAILED(hr)) {
            reset();
            hdrLog(L"acquire failed, hr=" + hrText(hr));
            return false;
        }
        bool copied = false;
        {
            ComPtr<ID3D11Texture2D> texture;
            if (resource && SUCCEEDED(resource.As(&texture)) && texture) {
                D3D11_TEXTURE2D_DESC desc{};
                texture->GetDesc(&desc);
                if (ensureStaging(desc) && staging) {
                    context->CopyResource(staging.Get(), texture.Get());
                    copied = true;
                }
            }
        }
        // The frame's references are dropped before ReleaseFrame, and the frame must be released
        // before the next AcquireNextFrame. The copy in staging outlives it.
        resource.Reset();
        duplication->ReleaseFrame();
        if (!copied) {
            if (++rebuilds > 3) return false;
            if (!rebuild()) return false;
            continue;
        }
        bool black = false;
        if (!readPixels(buffer, outW, outH, offX, offY, black)) return false;
        if (!black) {
            warm = true;
            return true;
        }
        if (!warm) {
            // A fresh duplication may deliver black frames first, so two are skipped and the third
            // is taken as real. Nothing was written for it, so the buffer keeps what the caller
            // filled in.
            if (++blacks >= 3) {
                hdrLog(L"accepting black frame after retries");
                warm = true;
                return true;
            }
            continue;
        }
        // Black after good frames is treated as a broken duplication. The rebuild makes the
        // session cold, so if black persists it goes through the count above and is accepted in
        // the end.
        if (++rebuilds > 3) return false;
        hdrLog(L"warm session went black, rebuilding");
        if (!rebuild()) return false;
    }
}

std::shared_ptr<DxgiSession> acquireDxgiSession(const DxgiSessionKey& key) {
    std::lock_guard<std::mutex> lock(dxgiSessionCacheMutex);
    uint64_t now = GetTickCount64();
    for (auto& entry : sessionCache())
        if (entry.key.luidLow == key.luidLow && entry.key.luidHigh == key.luidHigh &&
            entry.key.outputIndex == key.outputIndex) {
            entry.session->lastUse = now;
            return entry.session;
        }
    auto session = std::make_shared<DxgiSession>();
    // Set before the session enters the cache: with the initial 0, the next prune could take it
    // for long idle.
    session->lastUse = now;
    sessionCache().push_back({key, session});
    // The exchange lets only the caller that finds the flag clear start a thread, so at most one
    // reaper runs.
    if (!dxgiReaperRunning.exchange(true)) Rt::runDetached(dxgiReaperThread);
    return session;
}

void pruneDxgiSessions(uint64_t now) {
    std::vector<std::shared_ptr<DxgiSession>> removed;
    {
        std::lock_guard<std::mutex> lock(dxgiSessionCacheMutex);
        auto& cache = sessionCache();
        for (auto it = cache.begin(); it != cache.end();) {
            // Strictly more than the limit: a session last used at 10000 stays at 15000 and goes
            // at 15001.
            if (it->session->lastUse.load() + kSessionIdleMs < now) {
                removed.push_back(std::move(it->session));
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The resets run after the cache lock is gone, since a running grab may hold a session's mutex
    // for seconds and would block every cache user. A caller that still holds a pruned session can
    // use it, because grab reopens one without a duplication.
    for (auto& session : removed) {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->reset();
    }
}

size_t dxgiSessionCount() {
    std::lock_guard<std::mutex> lock(dxgiSessionCacheMutex);
    return sessionCache().size();
}

bool dxgiReaperActive() {
    return dxgiReaperRunning;
}

void releaseDxgiSessions() {
    std::vector<std::shared_ptr<DxgiSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(dxgiSessionCacheMutex);
        for (auto& entry : sessionCache()) sessions.push_back(entry.session);
    }
    // Sessions stay cached and open; only the warm flag falls, so the device and duplication need
    // not be made again.
    for (auto& session : sessions) {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->warm = false;
    }
}

std::vector<uint8_t> grabScreenDxgi(int x, int y, int width, int height) {
    if (width < 1 || height < 1) return {};
    std::vector<MonitorEntry> monitors = listMonitors();
    if (monitors.empty()) return {};
    std::vector<DisplayColorInfo> colors = queryDisplayColorInfos();
    bool anyHdr = false;
    for (const auto& m : monitors) anyHdr = anyHdr || lookupDisplayColor(colors, m.deviceName).advancedColor;
    // No advanced colour on any monitor, even one outside the rectangle, leaves the work to the
    // GDI copy.
    if (!anyHdr) return {};
    pruneDxgiSessions(GetTickCount64());
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return {};
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) return {};
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0);
    // Opaque black is the starting value, which remains where no monitor covers the rectangle or a
    // black frame was accepted.
    for (size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 255;
    const RECT want{x, y, x + width, y + height};
    for (const auto& monitor : monitors) {
        RECT cut{std::max(want.left, monitor.rect.left), std::max(want.top, monitor.rect.top),
                 std::min(want.right, monitor.rect.right), std::min(want.bottom, monitor.rect.bottom)};
        // Monitors that merely touch the rectangle's edge share no pixels with it and need no
        // session.
        if (cut.right <= cut.left || cut.bottom <= cut.top) continue;
        FoundOutput found;
        if (!findDxgiOutput(factory.Get(), monitor, found)) {
            hdrLog(L"output not found for monitor " + monitor.deviceName);
            return {};
        }
        DXGI_ADAPTER_DESC1 adapterDesc{};
        if (FAILED(found.adapter->GetDesc1(&adapterDesc))) return {};
        auto session = acquireDxgiSession({static_cast<uint32_t>(adapterDesc.AdapterLuid.LowPart),
                                           static_cast<int32_t>(adapterDesc.AdapterLuid.HighPart), found.index});
        DisplayColor color = lookupDisplayColor(colors, monitor.deviceName);
        // The offsets place the monitor within the buffer and may be negative. With x = 1800, a
        // monitor starting at 1920 gets 120 and one starting at 0 gets -1800.
        if (!session->grab(found.adapter.Get(), found.output.Get(), monitor, color, buffer.data(), width, height,
                           monitor.rect.left - x, monitor.rect.top - y)) {
            hdrLog(L"grab failed on " + monitor.deviceName + L", advanced=" + (color.advancedColor ? L"1" : L"0") +
                   L" white=" + std::to_wstring(static_cast<int>(color.sdrWhiteNits)));
            // One failed monitor discards the whole result, so the caller never gets a picture
            // with a part left unfilled.
            return {};
        }
    }
    return buffer;
}

std::vector<uint8_t> grabScreenGdiOpaque(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels = grabScreenGdi(x, y, width, height);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

std::vector<uint8_t> grabScreen(int x, int y, int width, int height) {
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
    if (!grabScreenInto(x, y, width, height, pixels.data())) return {};
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

bool grabScreenInto(int x, int y, int width, int height, uint8_t* out) {
    // The GDI copy starts at once, while the monitors are asked whether one runs with advanced colour (about 8 ms
    // under Wine); with one, the duplication's grab replaces it.
    bool copied = false;
    std::vector<uint8_t> advanced;
    // The parts write to separate memory, out and advanced, so they need no lock. The duplication
    // result is copied over out only after both are done, and it counts as success even if the GDI
    // copy failed.
    Rt::runInParts(2, [&](int part) {
        if (part == 0) copied = grabScreenGdiInto(x, y, width, height, out);
        else advanced = grabScreenDxgi(x, y, width, height);
    });
    if (advanced.empty()) return copied;
    std::memcpy(out, advanced.data(), advanced.size());
    return true;
}
