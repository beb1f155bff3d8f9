#pragma once
// The few Windows.Graphics.Capture runtime interfaces the frame grabber uses, declared at the ABI level (the MinGW
// headers have none of them). Method order matches the runtime's vtables; only the methods up to the last one called
// are named, later ones are left out. The entry points are looked up at run time, so a system without them (older
// Windows, Wine) only makes the grabber's start fail.
#include <windows.h>
#include <inspectable.h>
#include <dxgi.h>

#include <cstdint>

namespace WgcAbi {

struct SizeInt32 {
    int32_t Width;
    int32_t Height;
};

struct TimeSpan {
    int64_t Duration;
};

struct EventToken {
    int64_t value;
};

constexpr int32_t kPixelFormatB8G8R8A8UIntNormalized = 87;

// {3628E81B-3CAC-4C60-B7F4-23CE0E0C3356}
constexpr GUID IID_IGraphicsCaptureItemInterop{0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
// {79C3F95B-31F7-4EC2-A464-632EF5D30760}
constexpr GUID IID_IGraphicsCaptureItem{0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
// {589B103F-6BBC-5DF5-A991-02E28B3B66D5}
constexpr GUID IID_IDirect3D11CaptureFramePoolStatics2{
    0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};
// {814E42A9-F70F-4AD7-939B-FDDCC6EB880D}
constexpr GUID IID_IGraphicsCaptureSession{0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
// {2C39AE40-7D2E-5044-804E-8B6799D4CF9E}
constexpr GUID IID_IGraphicsCaptureSession2{0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
// {30D5A829-7FA4-4026-83BB-D75BAE4EA99E}
constexpr GUID IID_IClosable{0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};
// {A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1}
constexpr GUID IID_IDirect3DDxgiInterfaceAccess{
    0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};

struct IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;
};

struct IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
};

struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

struct IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

struct IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

struct IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IInspectable* device, int32_t pixelFormat, int32_t buffers,
                                               SizeInt32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** result) = 0;
};

struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IInspectable* device, int32_t pixelFormat, int32_t buffers,
                                                         SizeInt32 size, IDirect3D11CaptureFramePool** result) = 0;
};

struct IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID riid, void** result) = 0;
};

// Entry points of combase.dll and d3d11.dll, null where the system lacks them.
struct Runtime {
    HRESULT(WINAPI* getActivationFactory)(HSTRING classId, REFIID iid, void** factory) = nullptr;
    HRESULT(WINAPI* createStringReference)(PCWSTR text, UINT32 length, HSTRING_HEADER* header,
                                           HSTRING* string) = nullptr;
    HRESULT(WINAPI* createDeviceFromDxgi)(IDXGIDevice* device, IInspectable** graphicsDevice) = nullptr;
    bool complete() const { return getActivationFactory && createStringReference && createDeviceFromDxgi; }
};
const Runtime& runtime();

// The activation factory of a runtime class for the interface; null when unavailable.
HRESULT activationFactory(const wchar_t* classId, REFIID iid, void** factory);

}  // namespace WgcAbi
