/*
 * Captures a monitor and cuts the wanted rectangle out of its frames. start creates the Direct3D
 * device, lets startSession build the frame pool and session, hides the program's own windows and
 * then starts the capture. After that grabFrame polls the pool and readFrame copies the rectangle
 * to the CPU through a staging texture that is reused between calls. stop undoes whatever start
 * got done, so it also serves as the clean-up for a start that failed halfway.
 */
#include "Grab/WgcCapture.h"

#include <dxgi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Core/SystemInfo.h"
#include "Nimb/Pixels.h"

namespace {

using Microsoft::WRL::ComPtr;

// Created once per process; a thread that loses the race to publish releases its copy.
template <class T>
T* cachedFactory(std::atomic<T*>& slot, const wchar_t* classId, REFIID iid) {
    if (T* factory = slot.load(std::memory_order_acquire)) return factory;
    void* made = nullptr;
    if (FAILED(WgcAbi::activationFactory(classId, iid, &made)) || !made) return nullptr;
    T* expected = nullptr;
    // When another thread published first, the exchange fails and writes that thread's pointer
    // into expected, which is then the factory to return.
    if (!slot.compare_exchange_strong(expected, static_cast<T*>(made), std::memory_order_acq_rel)) {
        static_cast<T*>(made)->Release();
        return expected;
    }
    return static_cast<T*>(made);
}

// These slots keep one reference per factory for the rest of the process; captures borrow the
// pointers without counting.
std::atomic<WgcAbi::IGraphicsCaptureItemInterop*> itemInterop{nullptr};
std::atomic<WgcAbi::IDirect3D11CaptureFramePoolStatics2*> framePoolStatics{nullptr};

// Close ends the object's work at once, whereas releasing a pointer merely drops one reference.
// Null and objects without IClosable are passed over.
void closeObject(IUnknown* object) {
    if (!object) return;
    ComPtr<WgcAbi::IClosable> closable;
    if (SUCCEEDED(object->QueryInterface(WgcAbi::IID_IClosable, reinterpret_cast<void**>(closable.GetAddressOf()))))
        closable->Close();
}

}  // namespace

bool WgcCapture::start(const RECT& rectangle, const std::vector<HWND>& ownWindows) {
    stop();
    rectangle_ = rectangle;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                                 0, D3D11_SDK_VERSION, &device_, nullptr, &context_))) {
        stop();
        return false;
    }
    // A rectangle outside the screens still yields the nearest monitor here; readFrame later
    // rejects it because it does not fit.
    HMONITOR monitor = MonitorFromRect(&rectangle, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{sizeof info};
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        stop();
        return false;
    }
    // Frames cover the whole monitor, so this origin is needed to turn screen coordinates into
    // texture coordinates.
    monitor_ = info.rcMonitor;
    bool started = false;
    try {
        started = startSession();
        if (started) {
            // This must precede StartCapture, or the first frames could still show the program's
            // own windows.
            excludeWindows(ownWindows);
            // The cursor switch is optional: a session without this interface still captures, with
            // its cursor setting untouched.
            ComPtr<WgcAbi::IGraphicsCaptureSession2> session2;
            if (SUCCEEDED(session_->QueryInterface(WgcAbi::IID_IGraphicsCaptureSession2,
                                                   reinterpret_cast<void**>(session2.GetAddressOf()))))
                session2->put_IsCursorCaptureEnabled(false);
            started = SUCCEEDED(session_->StartCapture());
        }
    } catch (...) {
        started = false;
    }
    if (!started) stop();
    return started;
}

// Wraps the monitor as a capture item and the Direct3D device as a runtime device, then joins them
// in a pool and a session. A failure may leave framePool_ set, which start clears through stop.
bool WgcCapture::startSession() {
    auto* interop = cachedFactory(itemInterop, L"Windows.Graphics.Capture.GraphicsCaptureItem",
                                  WgcAbi::IID_IGraphicsCaptureItemInterop);
    auto* statics = cachedFactory(framePoolStatics, L"Windows.Graphics.Capture.Direct3D11CaptureFramePool",
                                  WgcAbi::IID_IDirect3D11CaptureFramePoolStatics2);
    if (!interop || !statics) return false;
    HMONITOR monitor = MonitorFromRect(&rectangle_, MONITOR_DEFAULTTONEAREST);
    ComPtr<WgcAbi::IGraphicsCaptureItem> item;
    if (FAILED(interop->CreateForMonitor(monitor, WgcAbi::IID_IGraphicsCaptureItem,
                                         reinterpret_cast<void**>(item.GetAddressOf()))))
        return false;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IInspectable> runtimeDevice;
    // createDeviceFromDxgi cannot be null here, since the factories above are obtained only with a
    // complete runtime.
    if (FAILED(device_.As(&dxgiDevice)) ||
        FAILED(WgcAbi::runtime().createDeviceFromDxgi(dxgiDevice.Get(), runtimeDevice.GetAddressOf())))
        return false;
    WgcAbi::SizeInt32 size{};
    if (FAILED(item->get_Size(&size))) return false;
    if (FAILED(statics->CreateFreeThreaded(runtimeDevice.Get(), WgcAbi::kPixelFormatB8G8R8A8UIntNormalized, 2, size,
                                           framePool_.GetAddressOf())))
        return false;
    return SUCCEEDED(framePool_->CreateCaptureSession(item.Get(), session_.GetAddressOf()));
}

void WgcCapture::excludeWindows(const std::vector<HWND>& ownWindows) {
    // Starts out true, so an empty list counts as fully excluded. Null or destroyed windows are
    // skipped without changing the result, but one live window that can't be hidden makes it
    // false.
    allExcluded_ = true;
    for (HWND window : ownWindows) {
        if (!window || !IsWindow(window)) continue;
        if (supportsExcludeFromCapture() && SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE))
            excluded_.push_back(window);
        else
            allExcluded_ = false;
    }
}

std::vector<uint8_t> WgcCapture::grabFrame(const RECT& rectangle, int timeoutMs) {
    if (!session_ || !device_ || !context_ || !framePool_) return {};
    const ULONGLONG begin = GetTickCount64();
    ComPtr<WgcAbi::IDirect3D11CaptureFrame> frame;
    while (true) {
        if (SUCCEEDED(framePool_->TryGetNextFrame(frame.ReleaseAndGetAddressOf())) && frame) break;
        // The time is checked after a try, so a timeout of zero or less still makes one attempt.
        if (GetTickCount64() - begin >= static_cast<ULONGLONG>(std::max(timeoutMs, 0))) return {};
        Sleep(2);
    }
    std::vector<uint8_t> pixels = readFrame(frame.Get(), rectangle);
    // Closing returns the buffer to the pool, which has just two. The pixels were copied out
    // before this, so they don't depend on the frame.
    closeObject(frame.Get());
    return pixels;
}

std::vector<uint8_t> WgcCapture::readFrame(WgcAbi::IDirect3D11CaptureFrame* frame, const RECT& rectangle) {
    ComPtr<IInspectable> surface;
    ComPtr<WgcAbi::IDirect3DDxgiInterfaceAccess> access;
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(frame->get_Surface(surface.GetAddressOf())) || !surface ||
        FAILED(surface->QueryInterface(WgcAbi::IID_IDirect3DDxgiInterfaceAccess,
                                       reinterpret_cast<void**>(access.GetAddressOf()))) ||
        FAILED(access->GetInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(texture.GetAddressOf()))))
        return {};
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // With a monitor starting at x = 1920, a rectangle from 2000 to 2300 gives left 80 and width
    // 300, so columns 80 up to 380 are copied.
    const int left = rectangle.left - monitor_.left, top = rectangle.top - monitor_.top;
    const int width = std::max<int>(rectangle.right - rectangle.left, 1);
    const int height = std::max<int>(rectangle.bottom - rectangle.top, 1);
    // A rectangle that sticks out of the frame is refused rather than clipped, so the result has
    // the full size or is empty.
    if (left < 0 || top < 0 || left + width > static_cast<int>(desc.Width) || top + height > static_cast<int>(desc.Height))
        return {};
    // The staging texture has exactly the size of the crop and is rebuilt when that size changes,
    // not for each frame.
    if (!staging_ || stagingWidth_ != width || stagingHeight_ != height) {
        staging_.Reset();
        D3D11_TEXTURE2D_DESC sd{};
        sd.Width = width;
        sd.Height = height;
        sd.MipLevels = 1;
        sd.ArraySize = 1;
        sd.Format = desc.Format;
        sd.SampleDesc.Count = 1;
        sd.Usage = D3D11_USAGE_STAGING;
        sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (FAILED(device_->CreateTexture2D(&sd, nullptr, staging_.GetAddressOf()))) {
            stagingWidth_ = stagingHeight_ = 0;
            return {};
        }
        stagingWidth_ = width;
        stagingHeight_ = height;
    }
    D3D11_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0, static_cast<UINT>(left + width),
                  static_cast<UINT>(top + height), 1};
    // The crop happens on the GPU, and Map then waits until the copy is finished before the CPU
    // reads it.
    context_->CopySubresourceRegion(staging_.Get(), 0, 0, 0, 0, texture.Get(), 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // RowPitch may exceed the packed row length: a width of 300 needs 1200 bytes, but the mapped
    // rows can lie further apart. Copying by rows drops that padding.
    copyPackedRows(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, pixels.data(), size_t(width) * 4, height);
    context_->Unmap(staging_.Get(), 0);
    return pixels;
}

void WgcCapture::stop() {
    // Windows may have been destroyed since they were excluded, hence the check. Clearing the list
    // afterwards makes a second stop leave them alone.
    for (HWND window : excluded_)
        if (IsWindow(window)) SetWindowDisplayAffinity(window, WDA_NONE);
    excluded_.clear();
    allExcluded_ = false;
    // The session is closed before the pool that feeds it, and the device they both use is
    // released last.
    closeObject(session_.Get());
    closeObject(framePool_.Get());
    session_.Reset();
    framePool_.Reset();
    staging_.Reset();
    stagingWidth_ = stagingHeight_ = 0;
    context_.Reset();
    device_.Reset();
}
