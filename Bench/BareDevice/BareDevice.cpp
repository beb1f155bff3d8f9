// The memory benchmark's baseline: a bare program that shows a full-screen window and makes the graphics device as
// the capture window does (Direct3D 11, a Direct2D device and context), draws into full-screen target bitmaps and
// reads them back through CPU-readable copies, then releases all of it and destroys the window. What its working set
// keeps afterwards the system keeps for any program (under Wine: the software renderer's libraries, its allocator's
// pages and the X11 driver's shared image of the last full-screen window).
// Usage: BareDevice.exe GO DONE: waits for the named event GO, runs the cycle, sets the named event DONE, then idles
// until it is ended.
#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kBitmapPairs = 4;

void deviceCycle(int width, int height) {
    ComPtr<ID3D11Device> d3d;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0,
                                        D3D_FEATURE_LEVEL_10_1};
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                                 4, D3D11_SDK_VERSION, &d3d, nullptr, nullptr)))
        return;
    ComPtr<ID2D1Factory1> factory;
    D2D1_FACTORY_OPTIONS options{};
    ComPtr<IDXGIDevice> dxgi;
    ComPtr<ID2D1Device> device;
    ComPtr<ID2D1DeviceContext> dc;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                                 reinterpret_cast<void**>(factory.GetAddressOf()))) ||
        FAILED(d3d.As(&dxgi)) || FAILED(factory->CreateDevice(dxgi.Get(), &device)) ||
        FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &dc)))
        return;
    for (int i = 0; i < kBitmapPairs; ++i) {
        ComPtr<ID2D1Bitmap1> target, readback;
        D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, props, &target))) return;
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, props, &readback))) return;
        ComPtr<ID2D1SolidColorBrush> brush;
        dc->SetTarget(target.Get());
        dc->BeginDraw();
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        if (SUCCEEDED(dc->CreateSolidColorBrush(D2D1::ColorF(0.2f, 0.5f, 0.9f, 0.8f), &brush)))
            dc->FillRectangle(D2D1::RectF(10, 10, width - 10.0f, height - 10.0f), brush.Get());
        dc->EndDraw();
        dc->SetTarget(nullptr);
        const D2D1_POINT_2U at{0, 0};
        const D2D1_RECT_U all{0, 0, UINT32(width), UINT32(height)};
        D2D1_MAPPED_RECT mapped{};
        if (SUCCEEDED(readback->CopyFromBitmap(&at, target.Get(), &all)) &&
            SUCCEEDED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
            readback->Unmap();
    }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcW(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    std::vector<uint32_t> pixels(size_t(r.right) * r.bottom, 0xFF4070A0);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
    SetDIBitsToDevice(dc, 0, 0, r.right, r.bottom, 0, 0, 0, r.bottom, pixels.data(), &bi, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
    return 0;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!go || !done || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 1;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvaneBareDevice";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP, 0, 0, width,
                                  height, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    pumpMessages();
    deviceCycle(width, height);
    DestroyWindow(window);
    pumpMessages();
    SetEvent(done);
    Sleep(INFINITE);
    return 0;
}
