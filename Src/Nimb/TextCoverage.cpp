#include "Nimb/TextCoverage.h"

#include <windows.h>
#include <dwrite_1.h>
#include <wrl/client.h>

#include <algorithm>

#include "Nimb/Dib.h"

namespace Nimb {

namespace {

using Microsoft::WRL::ComPtr;

// Hands every glyph run of a layout to the bitmap render target, white on black.
class CoverageRenderer : public IDWriteTextRenderer {
public:
    CoverageRenderer(IDWriteBitmapRenderTarget* target, IDWriteRenderingParams* params)
        : target_(target), params_(params) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWritePixelSnapping) || iid == __uuidof(IDWriteTextRenderer)) {
            *out = static_cast<IDWriteTextRenderer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of textCoverage.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
        *disabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
        *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixelsPerDip) override {
        *pixelsPerDip = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                           IUnknown*) override {
        return target_->DrawGlyphRun(x, y, mode, run, params_, RGB(255, 255, 255), nullptr);
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                               IUnknown*) override {
        return S_OK;
    }

private:
    IDWriteBitmapRenderTarget* target_;
    IDWriteRenderingParams* params_;
};

}  // namespace

std::vector<uint8_t> textCoverage(IDWriteFactory* factory, IDWriteTextLayout* layout, int width, int height) {
    if (!factory || !layout || width <= 0 || height <= 0) return {};
    ComPtr<IDWriteGdiInterop> interop;
    ComPtr<IDWriteBitmapRenderTarget> target;
    ComPtr<IDWriteRenderingParams> params;
    if (FAILED(factory->GetGdiInterop(&interop)) ||
        FAILED(interop->CreateBitmapRenderTarget(nullptr, UINT32(width), UINT32(height), &target)) ||
        FAILED(factory->CreateCustomRenderingParams(1.0f, 0.0f, 0.0f, DWRITE_PIXEL_GEOMETRY_FLAT,
                                                    DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, &params)))
        return {};
    target->SetPixelsPerDip(1);
    ComPtr<IDWriteBitmapRenderTarget1> grey;
    if (SUCCEEDED(target.As(&grey))) grey->SetTextAntialiasMode(DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    HDC dc = target->GetMemoryDC();
    PatBlt(dc, 0, 0, width, height, BLACKNESS);
    CoverageRenderer renderer(target.Get(), params.Get());
    if (FAILED(layout->Draw(nullptr, &renderer, 0, 0))) return {};
    GdiFlush();
    std::vector<uint32_t> pixels(size_t(width) * height);
    BITMAPINFO info = topDownBitmapInfo(width, height);
    auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    if (!bitmap || GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) != height) return {};
    std::vector<uint8_t> coverage(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint32_t p = pixels[i];
        coverage[i] = uint8_t(std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF}));
    }
    return coverage;
}

}  // namespace Nimb
