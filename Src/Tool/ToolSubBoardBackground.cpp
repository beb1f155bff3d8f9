// What the whiteboard row puts behind the drawing instead of a colour: picture pages decoded through the imaging
// component and centred in the capture window, or a presentation started as a slide show through the automation
// of PowerPoint or WPS, with the shell's "open" as the fallback.
#include <windows.h>
#include <shellapi.h>
#include <wincodec.h>

#include "Core/DispatchCall.h"
#include "Core/Log.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Pixels.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

using Microsoft::WRL::ComPtr;

namespace {

// Replaces what lies behind the drawing through two entry points, each of which first stops a
// running slide show. The slide show path clears the picture pages, sets mode 3 and tries
// automation, which leaves the application, view and window handle in DemoCanvasState. The picture
// path builds its pages in a local list and swaps them in with mode 2 only when at least one file
// worked, so a failure keeps the former pages. Both refresh the row only while the board row is
// the one showing.
constexpr unsigned kSlideShowTimer = 0x5401;

// The presentation program as a local server; null when neither is registered or creatable.
ComPtr<IDispatch> createPresentationApp() {
    // The order is the preference: WPS is tried only when PowerPoint is not registered or cannot
    // be created.
    for (const wchar_t* progId : {L"PowerPoint.Application", L"KWPP.Application"}) {
        CLSID clsid{};
        HRESULT hr = CLSIDFromProgID(progId, &clsid);
        Log::writef(Log::slideShow, L"CLSIDFromProgID(%ls) hr=0x%08X", progId, unsigned(hr));
        if (FAILED(hr)) continue;
        ComPtr<IDispatch> app;
        // Only a busy server is asked again. Forty tries with 50 ms between them block the calling
        // thread for about two seconds of sleep at most, plus the calls themselves.
        for (int i = 0; i < 40; ++i) {
            app.Reset();
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&app));
            if (!isServerBusy(hr)) break;
            Sleep(50);
        }
        Log::writef(Log::slideShow, L"CoCreateInstance(%ls) hr=0x%08X app=%p", progId, unsigned(hr), static_cast<void*>(app.Get()));
        if (SUCCEEDED(hr) && app) return app;
    }
    return nullptr;
}

// A window handle held in a variant of a 32-bit signed, 64-bit or 32-bit unsigned integer; null otherwise.
HWND handleOf(const VARIANT& v) {
    // Signed values are widened with their sign and unsigned ones with zeros: the bits 0x80001234
    // become 0xFFFFFFFF80001234 from VT_I4 on a 64-bit build, but 0x0000000080001234 from VT_UI4.
    switch (v.vt) {
        case VT_I4: return reinterpret_cast<HWND>(static_cast<intptr_t>(v.lVal));
        case VT_I8: return reinterpret_cast<HWND>(static_cast<intptr_t>(v.llVal));
        case VT_UI4: return reinterpret_cast<HWND>(static_cast<uintptr_t>(v.ulVal));
        default: return nullptr;
    }
}

// Runs the presentation as a slide show through automation; false when any step fails (the caller falls back).
bool runThroughAutomation(DemoCanvasState* demo, const std::wstring& path) {
    // Goes from the application to its presentations, the opened file, its show settings and the
    // run. Each object is needed for the next, while the Visible and ShowType settings are only
    // logged when they fail.
    ComPtr<IDispatch> app = createPresentationApp();
    if (!app) return false;
    // Automation's true is -1, not 1.
    HRESULT hr = dispatchPut(app.Get(), L"Visible", variantInt(-1));
    Log::writef(Log::slideShow, L"Visible hr=0x%08X", SUCCEEDED(hr) ? 0u : 0x80004005u);
    ComPtr<IDispatch> presentations = dispatchGetObject(app.Get(), L"Presentations");
    Log::writef(Log::slideShow, L"Presentations=%p", static_cast<void*>(presentations.Get()));
    if (!presentations) return false;
    VARIANT file = variantString(path.c_str());
    VARIANT opened;
    hr = dispatchInvoke(presentations.Get(), L"Open", DISPATCH_METHOD,
                        {file, variantInt(-1), variantInt(0), variantInt(-1)}, &opened);
    // The variant owns the string made for the call, so it is freed here whether or not Open
    // worked.
    VariantClear(&file);
    Log::writef(Log::slideShow, L"Open ok=%d vt=%d", SUCCEEDED(hr) ? 1 : 0, int(opened.vt));
    ComPtr<IDispatch> presentation;
    // The assignment takes a reference of its own, which keeps the presentation alive after the
    // variant is cleared below.
    if (SUCCEEDED(hr) && opened.vt == VT_DISPATCH && opened.pdispVal) presentation = opened.pdispVal;
    VariantClear(&opened);
    if (!presentation) return false;
    ComPtr<IDispatch> settings = dispatchGetObject(presentation.Get(), L"SlideShowSettings");
    Log::writef(Log::slideShow, L"SlideShowSettings=%p", static_cast<void*>(settings.Get()));
    bool ran = false;
    if (settings) {
        hr = dispatchPut(settings.Get(), L"ShowType", variantInt(1));
        Log::writef(Log::slideShow, L"ShowType hr=0x%08X", unsigned(hr));
        VARIANT show;
        hr = dispatchInvoke(settings.Get(), L"Run", DISPATCH_METHOD, {}, &show);
        Log::writef(Log::slideShow, L"Run ok=%d vt=%d", SUCCEEDED(hr) ? 1 : 0, int(show.vt));
        ran = SUCCEEDED(hr);
        // Run may hand back the show window itself; when it does not, the window is looked up
        // further down.
        if (ran && show.vt == VT_DISPATCH && show.pdispVal) demo->slideShowView = show.pdispVal;
        VariantClear(&show);
    }
    if (!ran) {
        // Drops any view still held in the state, so a failed run does not leave one behind.
        demo->slideShowView.Reset();
        return false;
    }
    // Stored only once the show runs; on the earlier exits the local pointer lets go of the
    // application by itself.
    demo->slideShowApp = app;
    if (!demo->slideShowView) {
        if (ComPtr<IDispatch> windows = dispatchGetObject(app.Get(), L"SlideShowWindows")) {
            VARIANT first;
            // Office collections count from 1, so this is the first show window.
            if (SUCCEEDED(dispatchInvoke(windows.Get(), L"Item", DISPATCH_METHOD, {variantInt(1)}, &first)) &&
                first.vt == VT_DISPATCH && first.pdispVal)
                demo->slideShowView = first.pdispVal;
            VariantClear(&first);
        }
    }
    if (demo->slideShowView) {
        VARIANT handle;
        if (SUCCEEDED(dispatchInvoke(demo->slideShowView.Get(), L"HWND", DISPATCH_PROPERTYGET, {}, &handle)))
            demo->slideShowWindow = handleOf(handle);
        // A handle in an unexpected variant type has become null by now, and the show still counts
        // as running.
        VariantClear(&handle);
    }
    Log::writef(Log::slideShow, L"launched show=%p hwnd=%p", static_cast<void*>(demo->slideShowView.Get()),
                static_cast<void*>(demo->slideShowWindow));
    return true;
}

}  // namespace

// Switches the board state over before the launch, which can block for a while. A failed
// automation falls back to the shell, so the mode stays 3 either way.
void ToolSub::startBoardSlideShow(const std::wstring& path) {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo) return;
    cap->stopSlideShow();
    demo->boardPages.clear();
    demo->boardPageIndex = 0;
    demo->pageTabRects.clear();
    demo->boardMode = 3;
    demo->boardFrameEdit = demo->boardFrameDrag = false;
    // The handle of an earlier show must not survive: automation sets it only when it finds one,
    // and the shell path does not set it at all.
    demo->slideShowWindow = nullptr;
    cap->repaint();
    Log::writef(Log::slideShow, L"start path=%ls", path.c_str());
    if (!runThroughAutomation(demo, path)) {
        Log::writef(Log::slideShow, L"fallback shell open");
        ShellExecuteW(cap->hwnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // The timer is started for both ways of launching, and only when the surface has a window.
    if (cap->hwnd) cap->setTimer(1200, kSlideShowTimer);
    if (style.toolId == ToolId::Board && rowActive) refreshBoardTools();
    cap->repaint();
}

// Returns true when at least one picture could be loaded; files that fail are skipped one by one.
// A running slide show is stopped even if nothing loads.
bool ToolSub::loadBoardPictures(const std::vector<std::wstring>& paths) {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo) return false;
    cap->stopSlideShow();
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        return false;
    auto* device = Nimb::GraphicsDevice::instance();
    ID2D1DeviceContext* context = device ? device->d2dContext.Get() : nullptr;
    RECT client{};
    if (cap->hwnd) GetClientRect(cap->hwnd, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the size; without a window
    // both stay 0.
    float W = float(client.right), H = float(client.bottom);
    std::vector<std::shared_ptr<DemoCanvasState::DemoBoardPage>> pages;
    for (const std::wstring& path : paths) {
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        UINT w = 0, h = 0;
        // Each step needs the one before it, so the first failure skips the file. Only frame 0 is
        // read, so an animated GIF gives a still picture. The size is computed in 64 bits and kept
        // below 2 GB, because CopyPixels takes a 32-bit length: 20000 by 30000 pixels would need
        // 2.4 billion bytes and is refused.
        if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, &decoder)) ||
            FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
            FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0, WICBitmapPaletteTypeCustom)) ||
            FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || uint64_t(w) * h * 4 > 0x7FFFFFFF)
            continue;
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        // Rows are packed without padding, so the stride is w * 4 here and again in CreateBitmap.
        if (FAILED(converter->CopyPixels(nullptr, w * 4, UINT(pixels.size()), pixels.data()))) continue;
        auto page = std::make_shared<DemoCanvasState::DemoBoardPage>();
        page->path = path;
        if (!context) continue;
        ComPtr<ID2D1Bitmap1> bitmap;
        D2D1_BITMAP_PROPERTIES1 props = bgraBitmapProps(D2D1_BITMAP_OPTIONS_NONE);
        if (FAILED(context->CreateBitmap(D2D1::SizeU(w, h), pixels.data(), w * 4, &props, &bitmap))) continue;
        page->bitmap = bitmap;
        page->width = w;
        page->height = h;
        // Centres the picture at its own size without scaling: 800 by 600 in a 1920 by 1080 window
        // spans 560,240 to 1360,840. A picture larger than the window gets negative left or top
        // values.
        page->rect = D2D1::RectF((W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2);
        pages.push_back(std::move(page));
    }
    // Leaves before the state is touched, so the former pages and mode stay.
    if (pages.empty()) return false;
    demo->boardPages = std::move(pages);
    demo->boardPageIndex = 0;
    demo->boardMode = 2;
    demo->boardFrameEdit = demo->boardFrameDrag = false;
    demo->pageTabRects.clear();
    if (cap->toolCap) cap->toolCap->setWhiteboardActive(true);
    if (style.toolId == ToolId::Board && rowActive) refreshBoardTools();
    cap->repaint();
    return true;
}
