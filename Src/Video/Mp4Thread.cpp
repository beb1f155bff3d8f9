// The recording thread of an MP4 recording: attempts on every output that shows the monitor, then GDI, and one
// message when everything failed.
#include <dxgi1_2.h>
#include <mfapi.h>
#include <wrl/client.h>

#include "Nimb/Runtime/DetachedThread.h"
#include "Video/CapVideo.h"
#include "Video/VideoMp4.h"

using Microsoft::WRL::ComPtr;

namespace {

// Runs a recording through a series of fallbacks and turns the final result code into one message.
// runMp4Recording lists the outputs that show the monitor under the region, calls DesktopCapture
// for them until one gets past the capture stage, and then may try once more with GDI. COM and
// Media Foundation are started before the first attempt and shut down after the last. The
// parameter block of the controller is reused for every attempt, so its adapter, output index and
// region are set again each time.
struct MonitorOutput {
    ComPtr<IDXGIAdapter1> adapter;
    uint32_t index = 0;
    RECT desktop{};
};

// A monitor can be listed under more than one adapter, so all matches are kept in enumeration
// order. The list is empty for a null monitor or when no factory can be made.
std::vector<MonitorOutput> outputsShowing(HMONITOR monitor) {
    std::vector<MonitorOutput> entries;
    ComPtr<IDXGIFactory1> factory;
    if (!monitor || FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory)))) return entries;
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a, adapter.Reset()) {
        ComPtr<IDXGIOutput> output;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o, output.Reset()) {
            DXGI_OUTPUT_DESC desc{};
            if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == monitor)
                entries.push_back(MonitorOutput{adapter, o, desc.DesktopCoordinates});
        }
    }
    return entries;
}

// Only these codes make another output worth trying; other failures would come back with any frame
// source.
bool captureFailure(int result) { return result == -1 || result == -2; }

}  // namespace

// Tests by opening the file for writing without changing existing content.
bool pathTakesFile(const std::wstring& path) {
    if (path.empty()) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // OPEN_ALWAYS succeeds either way and reports an existing file through the last error, which
    // must be read before CloseHandle can change it. Only a file made by this test is deleted.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    if (!existed) DeleteFileW(path.c_str());
    return true;
}

std::wstring mp4FailureMessage(const RecordingThreadContext& context, int result, bool outputTakesFile) {
    std::wstring text;
    // -3 is ambiguous: if the path can be written, the encoder side is blamed, otherwise the file.
    const bool encoder = result == -5 || result == -10 || (result == -3 && outputTakesFile);
    if (encoder && context.hevcRequested && !hevcEncoderAvailable()) text = context.hevcUnavailable;
    else if (encoder) text = context.failedEncoder;
    else if (result == -3) text = context.failedFile;
    else if (captureFailure(result)) text = context.failedCapture;
    else text = context.failedOther;
    return text + L"\n\n(\u9519\u8bef\u7801 " + std::to_wstring(result) + L")";
}

void runMp4Recording(RecordingThreadContext context) {
    if (!context.controller || !context.controller->mp4) return;
    VideoMp4::DESKTOPCAPTUREPARAMS& p = *context.controller->mp4;
    auto show = [&](const std::wstring& text) {
        if (context.showMessage) return context.showMessage(text, context.caption);
        // The box has a thread of its own: a stop joins this thread and must not wait until the box is closed,
        // and on the UI thread its modal loop would hold up the UI thread's queued tasks.
        auto box = [text, caption = context.caption] {
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
        };
        if (!Rt::runDetached(box)) box();
    };
    // Sets the flag that the passes poll; it fires at once if the stop was requested before this
    // line.
    std::stop_callback onStop(context.stop, [&p] { p.stopRequested = true; });
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        show(context.failedOther);
        return;
    }
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {
        if (com == S_OK) CoUninitialize();
        show(context.failedOther);
        return;
    }
    std::vector<MonitorOutput> entries = outputsShowing(MonitorFromRect(&p.region, MONITOR_DEFAULTTONEAREST));
    const RECT R = p.region;
    p.gdiRect = R;
    p.videoSubtype = context.videoSubtype;
    // Starting with a capture failure lets the loop below make its first attempt.
    int result = -2;
    if (entries.empty()) {
        p.adapter = nullptr;
        p.outputIndex = 0;
        p.region = R;
        result = VideoMp4::DesktopCapture(p);
    } else {
        for (const MonitorOutput& entry : entries) {
            if (p.stopRequested || !captureFailure(result)) break;
            // A borrowed pointer: `entries` keeps the adapter alive, and the field is cleared
            // before this function ends.
            p.adapter = entry.adapter.Get();
            p.outputIndex = entry.index;
            p.region = regionInOutput(R, entry.desktop);
            result = VideoMp4::DesktopCapture(p);
        }
    }
    // GDI is tried when capture failed on all outputs, or when the encoder refused HDR frames, as
    // `hdr` from the last attempt tells.
    if ((!p.stopRequested && captureFailure(result)) || ((result == -5 || result == -10) && p.hdr)) {
        p.useGdi = true;
        p.adapter = nullptr;
        p.gdiRect = R;
        result = VideoMp4::DesktopCapture(p);
        p.useGdi = false;
    }
    p.adapter = nullptr;
    p.failed = result != 0;
    // The path is probed only for -3, the one code whose message depends on it.
    if (result != 0 && !p.silent) show(mp4FailureMessage(context, result, result == -3 && pathTakesFile(p.outputPath)));
    MFShutdown();
    if (com == S_OK) CoUninitialize();
}
