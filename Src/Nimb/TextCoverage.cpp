#include "Nimb/TextCoverage.h"

#include <windows.h>
#include <dwrite_1.h>
#include <wrl/client.h>

#include <algorithm>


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

namespace {

// The render target of this thread, kept between calls (making one is the larger part of a small text's cost) and
// grown to the largest box asked for.
struct CoverageTarget {
    IDWriteFactory* factory = nullptr;
    ComPtr<IDWriteBitmapRenderTarget> target;
    ComPtr<IDWriteRenderingParams> params;
    int width = 0, height = 0;
    // Where the DIB's rows lie: its bits, the distance between rows and whether the first row in memory is the top.
    const uint8_t* bits = nullptr;
    size_t stride = 0;
    bool topDown = true;
};

// Finds the memory layout of the target's DIB: a white pixel drawn at its top-left corner shows which row is first.
bool locateRows(CoverageTarget& kept) {
    HDC dc = kept.target->GetMemoryDC();
    auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    DIBSECTION section{};
    if (!bitmap || GetObjectW(bitmap, sizeof section, &section) != sizeof section || !section.dsBm.bmBits ||
        section.dsBm.bmBitsPixel != 32)
        return false;
    kept.bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    kept.stride = size_t(section.dsBm.bmWidthBytes);
    PatBlt(dc, 0, 0, kept.width, kept.height, BLACKNESS);
    SetPixelV(dc, 0, 0, RGB(255, 255, 255));
    GdiFlush();
    kept.topDown = (*reinterpret_cast<const uint32_t*>(kept.bits) & 0xFFFFFF) != 0;
    return true;
}

CoverageTarget* coverageTarget(IDWriteFactory* factory, int width, int height, IDWriteRenderingParams** params) {
    thread_local CoverageTarget kept;
    if (kept.factory != factory || !kept.target) {
        kept = CoverageTarget{};
        ComPtr<IDWriteGdiInterop> interop;
        if (FAILED(factory->GetGdiInterop(&interop)) ||
            FAILED(interop->CreateBitmapRenderTarget(nullptr, UINT32(width), UINT32(height), &kept.target)) ||
            FAILED(factory->CreateCustomRenderingParams(1.0f, 0.0f, 0.0f, DWRITE_PIXEL_GEOMETRY_FLAT,
                                                        DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC, &kept.params))) {
            kept = CoverageTarget{};
            return nullptr;
        }
        kept.factory = factory;
        kept.width = width;
        kept.height = height;
        kept.target->SetPixelsPerDip(1);
        ComPtr<IDWriteBitmapRenderTarget1> grey;
        if (SUCCEEDED(kept.target.As(&grey))) grey->SetTextAntialiasMode(DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        if (!locateRows(kept)) {
            kept = CoverageTarget{};
            return nullptr;
        }
    } else if (width > kept.width || height > kept.height) {
        const int w = std::max(width, kept.width), h = std::max(height, kept.height);
        kept.width = w;
        kept.height = h;
        if (FAILED(kept.target->Resize(UINT32(w), UINT32(h))) || !locateRows(kept)) {
            kept = CoverageTarget{};
            return nullptr;
        }
    }
    *params = kept.params.Get();
    return &kept;
}

}  // namespace

std::vector<uint8_t> textCoverage(IDWriteFactory* factory, IDWriteTextLayout* layout, int width, int height, float x,
                                  float y) {
    if (!factory || !layout || width <= 0 || height <= 0) return {};
    IDWriteRenderingParams* params = nullptr;
    CoverageTarget* kept = coverageTarget(factory, width, height, &params);
    if (!kept) return {};
    IDWriteBitmapRenderTarget* target = kept->target.Get();
    HDC dc = target->GetMemoryDC();
    PatBlt(dc, 0, 0, width, height, BLACKNESS);
    CoverageRenderer renderer(target, params);
    if (FAILED(layout->Draw(nullptr, &renderer, x, y))) return {};
    GdiFlush();
    std::vector<uint8_t> coverage(size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = kept->bits + size_t(kept->topDown ? row : kept->height - 1 - row) * kept->stride;
        const auto* p = reinterpret_cast<const uint32_t*>(line);
        for (int col = 0; col < width; ++col) {
            const uint32_t v = p[col];
            coverage[size_t(row) * width + col] = uint8_t(std::max({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF}));
        }
    }
    return coverage;
}

}  // namespace Nimb
