#include "Video/CapVideo.h"

#include <dxgi.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

CapVideo::CapVideo(WinCap* window) : owner(window) {}

CapVideo::~CapVideo() {
    if (thread.joinable()) {
        thread.request_stop();
        if (mp4) mp4->stopRequested = true;
        if (animated) animated->stop = true;
        thread.join();
    }
    tap.reset();
    outputs.clear();
    animated.reset();
    mp4.reset();
    delete bar;
}

// Stops the running recording and deletes its file.
void CapVideo::discard() {
    if (mp4) {
        mp4->silent = true;
        mp4->stopRequested = true;
    }
    if (animated) animated->stop = true;
    if (thread.joinable()) thread.join();
    const std::wstring path = mp4 ? mp4->outputPath : animated ? animated->path : std::wstring();
    if (!path.empty()) DeleteFileW(path.c_str());
    mp4.reset();
    animated.reset();
}

bool CapVideo::acceptsMonitor(const RECT& monitor) const {
    if (animated || !mp4) return true;
    if (mp4->monitorChanged) {
        const int64_t corner = static_cast<int64_t>(monitor.left) << 32 | static_cast<uint32_t>(monitor.top);
        if (corner == mp4->monitorOrigin) return false;
    }
    if (outputs.empty()) return true;
    for (const RECT& r : outputs)
        if (EqualRect(&r, &monitor)) return true;
    return false;
}

std::vector<RECT> CapVideo::adapterOutputsOf(const RECT& monitorRect) {
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return {};
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a, adapter.Reset()) {
        std::vector<RECT> rects;
        bool matches = false;
        ComPtr<IDXGIOutput> output;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o, output.Reset()) {
            DXGI_OUTPUT_DESC desc{};
            if (FAILED(output->GetDesc(&desc))) continue;
            rects.push_back(desc.DesktopCoordinates);
            matches = matches || EqualRect(&desc.DesktopCoordinates, &monitorRect);
        }
        if (matches) return rects;
    }
    return {};
}
