#include "Nimb/CpuDrawing.h"

#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/WinBase.h"

namespace Nimb {

namespace {
const wchar_t* const kCpuProperty = L"NimbDrawsOnCpu";
}

void setDrawsOnCpu(WinBase* window, bool on) {
    if (!window || !window->hwnd) return;
    if (on) SetPropW(window->hwnd, kCpuProperty, HANDLE(1));
    else RemovePropW(window->hwnd, kCpuProperty);
}

bool drawsOnCpu(const WinBase* window) {
    return window && window->hwnd && GetPropW(window->hwnd, kCpuProperty) != nullptr;
}

ID2D1Bitmap* PixelBrush::bitmapOn(ID2D1DeviceContext* context) {
    if (!context || width_ <= 0 || height_ <= 0) return nullptr;
    ComPtr<ID2D1Device> device;
    context->GetDevice(&device);
    if (bitmap_ && device == bitmapDevice_) return bitmap_.Get();
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96;
    bitmap_.Reset();
    if (FAILED(context->CreateBitmap(D2D1::SizeU(UINT32(width_), UINT32(height_)), pixels_.data(),
                                     UINT32(width_) * 4, &props, &bitmap_)))
        return nullptr;
    bitmapDevice_ = device;
    return bitmap_.Get();
}

std::shared_ptr<PixelBrush> textPixelBrush(WinBase* window, IDWriteTextLayout* layout, int width, int height,
                                           Color color) {
    GraphicsDevice* device = GraphicsDevice::getWithoutDevice();
    if (!window || !device || !device->dwriteFactory) return nullptr;
    std::vector<uint8_t> coverage = textCoverage(device->dwriteFactory.Get(), layout, width, height);
    if (coverage.empty()) return nullptr;
    std::vector<uint32_t> pixels(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) {
        const uint32_t a = (uint32_t(color.a) * coverage[i] + 127) / 255;
        auto channel = [a](uint8_t c) { return (uint32_t(c) * a + 127) / 255; };
        pixels[i] = a << 24 | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
    }
    return std::make_shared<PixelBrush>(window->compositor->weak_from_this(), width, height, std::move(pixels));
}

}  // namespace Nimb
