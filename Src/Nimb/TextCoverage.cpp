#include "Nimb/TextCoverage.h"

#include <windows.h>
#include <dwrite_1.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Nimb/BoundedCache.h"

namespace Nimb {

namespace {

using Microsoft::WRL::ComPtr;

// One glyph run as the layout hands it over: everything the bitmap target is given to draw it, but the colour.
struct RecordedRun {
    ComPtr<IDWriteFontFace> face;
    float emSize = 0;
    BOOL sideways = FALSE;
    UINT32 bidiLevel = 0;
    DWRITE_MEASURING_MODE mode = DWRITE_MEASURING_MODE_NATURAL;
    float x = 0, y = 0;
    std::vector<UINT16> glyphs;
    std::vector<FLOAT> advances;               // empty: the run had none
    std::vector<DWRITE_GLYPH_OFFSET> offsets;  // empty: the run had none

    DWRITE_GLYPH_RUN run() const {
        return DWRITE_GLYPH_RUN{face.Get(), emSize, UINT32(glyphs.size()), glyphs.data(),
                                advances.empty() ? nullptr : advances.data(),
                                offsets.empty() ? nullptr : offsets.data(), sideways, bidiLevel};
    }
};

// Collects the glyph runs of a layout. It answers the layout as the drawing renderer did (snapping on, no transform,
// a pixel a DIP), so the runs are the ones drawn before.
class RunRecorder : public IDWriteTextRenderer {
public:
    std::vector<RecordedRun> runs;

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
        if (!run || !run->fontFace) return S_OK;
        RecordedRun& r = runs.emplace_back();
        r.face = run->fontFace;
        r.emSize = run->fontEmSize;
        r.sideways = run->isSideways;
        r.bidiLevel = run->bidiLevel;
        r.mode = mode;
        r.x = x;
        r.y = y;
        const UINT32 n = run->glyphCount;
        if (run->glyphIndices) r.glyphs.assign(run->glyphIndices, run->glyphIndices + n);
        else r.glyphs.assign(n, 0);
        if (run->glyphAdvances && n) r.advances.assign(run->glyphAdvances, run->glyphAdvances + n);
        if (run->glyphOffsets && n) r.offsets.assign(run->glyphOffsets, run->glyphOffsets + n);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
        return S_OK;
    }
    // An inline object (the trimming sign of a text cut short) draws its own glyph runs through this renderer.
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* context, FLOAT x, FLOAT y, IDWriteInlineObject* object,
                                               BOOL sideways, BOOL rightToLeft, IUnknown* effect) override {
        if (!object) return S_OK;
        return object->Draw(context, this, x, y, sideways, rightToLeft, effect);
    }
};

// What a finished mask depends on: the box and the runs drawn in it (compared bit for bit). The face is held, so its
// address cannot pass to another face while the mask is kept.
struct MaskKey {
    int width = 0, height = 0;
    std::vector<RecordedRun> runs;
};

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool operator==(const RecordedRun& a, const RecordedRun& b) {
    return a.face == b.face && sameBits(a.emSize, b.emSize) && a.sideways == b.sideways &&
           a.bidiLevel == b.bidiLevel && a.mode == b.mode && sameBits(a.x, b.x) && sameBits(a.y, b.y) &&
           sameBits(a.glyphs, b.glyphs) && sameBits(a.advances, b.advances) && sameBits(a.offsets, b.offsets);
}

bool operator==(const MaskKey& a, const MaskKey& b) {
    return a.width == b.width && a.height == b.height && a.runs == b.runs;
}

// FNV-1a over the same bits the comparison looks at.
struct MaskKeyHash {
    static void mix(size_t& h, const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    static void mixAll(size_t& h, const std::vector<T>& v) {
        const size_t n = v.size();
        mix(h, &n, sizeof n);
        if (n) mix(h, v.data(), n * sizeof(T));
    }
    size_t operator()(const MaskKey& key) const {
        size_t h = 14695981039346656037ull;
        mix(h, &key.width, sizeof key.width);
        mix(h, &key.height, sizeof key.height);
        for (const RecordedRun& r : key.runs) {
            const IDWriteFontFace* face = r.face.Get();
            mix(h, &face, sizeof face);
            for (const void* field : {static_cast<const void*>(&r.emSize), static_cast<const void*>(&r.x),
                                      static_cast<const void*>(&r.y)})
                mix(h, field, sizeof(float));
            mix(h, &r.sideways, sizeof r.sideways);
            mix(h, &r.bidiLevel, sizeof r.bidiLevel);
            mix(h, &r.mode, sizeof r.mode);
            mixAll(h, r.glyphs);
            mixAll(h, r.advances);
            mixAll(h, r.offsets);
        }
        return h;
    }
};

// The finished masks of recent texts, the least recently used dropped first once their bytes pass the bound. Shared
// by every thread (the bitmap target is not: it is per thread).
class MaskCache {
public:
    std::optional<std::vector<uint8_t>> find(const MaskKey& key) {
        std::lock_guard lock(mutex_);
        const std::vector<uint8_t>* mask = masks_.find(key);
        ++(mask ? hits_ : misses_);
        if (!mask) return std::nullopt;
        return *mask;
    }

    void keep(MaskKey key, const std::vector<uint8_t>& mask) {
        if (mask.size() > kTextCoverageCacheBytes / 4) return;
        std::lock_guard lock(mutex_);
        masks_.keep(std::move(key), mask, mask.size());
    }

    void drop() {
        std::lock_guard lock(mutex_);
        masks_.clear();
    }

    TextCoverageCacheStats stats() {
        std::lock_guard lock(mutex_);
        return TextCoverageCacheStats{masks_.size(), masks_.bytes(), hits_, misses_};
    }

private:
    std::mutex mutex_;
    BoundedCache<MaskKey, std::vector<uint8_t>, MaskKeyHash> masks_{kTextCoverageCacheBytes};
    size_t hits_ = 0, misses_ = 0;
};

MaskCache& maskCache() {
    static MaskCache cache;
    return cache;
}

}  // namespace

namespace {

// The render target of this thread, kept between calls (making one is the larger part of a small text's cost) and
// grown to the largest box asked for. The idle release drops it with its bitmap (the releasing thread's at once, any
// other thread's at its next use).
struct CoverageTarget {
    IDWriteFactory* factory = nullptr;
    uint64_t generation = 0;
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

std::atomic<uint64_t> targetGeneration{0};

CoverageTarget& threadTarget() {
    thread_local CoverageTarget kept;
    return kept;
}

CoverageTarget* coverageTarget(IDWriteFactory* factory, int width, int height, IDWriteRenderingParams** params) {
    CoverageTarget& kept = threadTarget();
    const uint64_t generation = targetGeneration.load();
    if (kept.factory != factory || !kept.target || kept.generation != generation) {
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
        kept.generation = generation;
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
    // The layout's runs are cheap to collect; drawing them is what costs (about a millisecond a text under Wine), and
    // the same runs in the same box give the same mask, whatever colour it is then painted in.
    RunRecorder recorder;
    if (FAILED(layout->Draw(nullptr, &recorder, x, y))) return {};
    MaskKey key{width, height, std::move(recorder.runs)};
    if (auto kept = maskCache().find(key)) return std::move(*kept);

    IDWriteRenderingParams* params = nullptr;
    CoverageTarget* kept = coverageTarget(factory, width, height, &params);
    if (!kept) return {};
    IDWriteBitmapRenderTarget* target = kept->target.Get();
    HDC dc = target->GetMemoryDC();
    PatBlt(dc, 0, 0, width, height, BLACKNESS);
    for (const RecordedRun& r : key.runs) {
        const DWRITE_GLYPH_RUN run = r.run();
        if (FAILED(target->DrawGlyphRun(r.x, r.y, r.mode, &run, params, RGB(255, 255, 255), nullptr))) return {};
    }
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
    maskCache().keep(std::move(key), coverage);
    return coverage;
}

void dropTextCoverageCache() {
    maskCache().drop();
    ++targetGeneration;
    threadTarget() = CoverageTarget{};
}

TextCoverageCacheStats textCoverageCacheStats() { return maskCache().stats(); }

}  // namespace Nimb
