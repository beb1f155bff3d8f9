#include "Nimb/TextCoverage.h"

#include <windows.h>
#include <dwrite_1.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "Nimb/BoundedCache.h"
#include "Nimb/PerThread.h"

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
    static PerThread<CoverageTarget> kept;
    return kept.get();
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

// One glyph as the bitmap target draws it alone in a quarter of a pixel: its coverage in a box placed against the
// whole pixel its origin falls in. Under Wine each glyph of a run is rasterised anew at every draw (about a tenth of a
// millisecond a glyph), while a panel or a menu draws few distinct glyphs many times.
struct GlyphMask {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
};

struct GlyphKey {
    ComPtr<IDWriteFontFace> face;
    float emSize = 0;
    DWRITE_MEASURING_MODE mode = DWRITE_MEASURING_MODE_NATURAL;
    UINT16 glyph = 0;
    uint8_t phaseX = 0, phaseY = 0;
    bool operator==(const GlyphKey& o) const {
        return face == o.face && sameBits(emSize, o.emSize) && mode == o.mode && glyph == o.glyph &&
               phaseX == o.phaseX && phaseY == o.phaseY;
    }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        size_t h = 14695981039346656037ull;
        const IDWriteFontFace* face = k.face.Get();
        MaskKeyHash::mix(h, &face, sizeof face);
        MaskKeyHash::mix(h, &k.emSize, sizeof k.emSize);
        MaskKeyHash::mix(h, &k.mode, sizeof k.mode);
        MaskKeyHash::mix(h, &k.glyph, sizeof k.glyph);
        MaskKeyHash::mix(h, &k.phaseX, sizeof k.phaseX);
        MaskKeyHash::mix(h, &k.phaseY, sizeof k.phaseY);
        return h;
    }
};

// Kept by every thread alike, dropped with the text masks.
class GlyphCache {
public:
    // Shared, not copied: a text composes each of its glyphs from here.
    std::shared_ptr<const GlyphMask> find(const GlyphKey& key) {
        std::lock_guard lock(mutex_);
        const std::shared_ptr<const GlyphMask>* mask = masks_.find(key);
        return mask ? *mask : nullptr;
    }
    void keep(GlyphKey key, std::shared_ptr<const GlyphMask> mask) {
        std::lock_guard lock(mutex_);
        const size_t bytes = sizeof(GlyphMask) + mask->coverage.size();
        masks_.keep(std::move(key), std::move(mask), bytes);
    }
    void drop() {
        std::lock_guard lock(mutex_);
        masks_.clear();
    }

private:
    std::mutex mutex_;
    BoundedCache<GlyphKey, std::shared_ptr<const GlyphMask>, GlyphKeyHash> masks_{kTextCoverageCacheBytes / 4};
};

GlyphCache& glyphCache() {
    static GlyphCache cache;
    return cache;
}

std::atomic<bool> fromGlyphs{true};

// Glyphs larger than this (pixels a side) are drawn with their run.
constexpr float kLargestCachedGlyph = 96;

// Runs whose glyphs can be drawn one by one: left to right, upright, with their advances.
bool composable(const RecordedRun& r) {
    return !r.sideways && r.bidiLevel % 2 == 0 && r.emSize > 0 && r.emSize <= kLargestCachedGlyph &&
           r.advances.size() == r.glyphs.size();
}

// The glyph drawn alone in the thread's target at the phase; the box around what it covers.
bool drawGlyph(IDWriteFactory* factory, const GlyphKey& key, GlyphMask& out) {
    // The origin sits an em and a half from the top-left corner of a box three ems a side.
    const int pad = int(std::ceil(key.emSize * 1.5f)) + 2, side = 2 * pad;
    IDWriteRenderingParams* params = nullptr;
    CoverageTarget* kept = coverageTarget(factory, side, side, &params);
    if (!kept) return false;
    HDC dc = kept->target->GetMemoryDC();
    PatBlt(dc, 0, 0, side, side, BLACKNESS);
    const UINT16 glyph = key.glyph;
    const FLOAT advance = 0;
    const DWRITE_GLYPH_RUN run{key.face.Get(), key.emSize, 1, &glyph, &advance, nullptr, FALSE, 0};
    // Drawn at the middle of its quarter: a rasteriser that places glyphs at whole pixels, rounded or cut, places
    // it as it places any origin in that quarter.
    if (FAILED(kept->target->DrawGlyphRun(float(pad) + key.phaseX / 4.0f + 0.125f,
                                           float(pad) + key.phaseY / 4.0f + 0.125f, key.mode,
                                           &run, params, RGB(255, 255, 255), nullptr)))
        return false;
    GdiFlush();
    auto at = [&](int col, int row) {
        const uint8_t* line = kept->bits + size_t(kept->topDown ? row : kept->height - 1 - row) * kept->stride;
        const uint32_t v = reinterpret_cast<const uint32_t*>(line)[col];
        return uint8_t(std::max({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF}));
    };
    int left = side, top = side, right = 0, bottom = 0;
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col)
            if (at(col, row)) {
                left = std::min(left, col);
                right = std::max(right, col + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
    out = GlyphMask{};
    if (right <= left) return true;  // a space
    out.left = left - pad;
    out.top = top - pad;
    out.width = right - left;
    out.height = bottom - top;
    out.coverage.resize(size_t(out.width) * out.height);
    for (int row = 0; row < out.height; ++row)
        for (int col = 0; col < out.width; ++col)
            out.coverage[size_t(row) * out.width + col] = at(left + col, top + row);
    return true;
}

// Composes the runs from their glyphs drawn alone (each kept), by the quarter of a pixel their origins fall in, into the coverage of a
// width x height box; false when a glyph could not be drawn.
bool composeGlyphs(IDWriteFactory* factory, const std::vector<RecordedRun>& runs, int width, int height,
                   std::vector<uint8_t>& coverage) {
    coverage.assign(size_t(width) * height, 0);
    std::vector<uint8_t> alpha;
    for (const RecordedRun& r : runs) {
        alpha.assign(coverage.size(), 0);
        float pen = r.x;
        for (size_t i = 0; i < r.glyphs.size(); ++i) {
            float gx = pen, gy = r.y;
            if (!r.offsets.empty()) {
                gx += r.offsets[i].advanceOffset;
                gy -= r.offsets[i].ascenderOffset;
            }
            pen += r.advances[i];
            // The quarter of a pixel the origin falls in.
            const float qx = std::floor(gx * 4), qy = std::floor(gy * 4);
            const float wx = std::floor(qx / 4), wy = std::floor(qy / 4);
            GlyphKey key{r.face, r.emSize, r.mode, r.glyphs[i], uint8_t(qx - wx * 4), uint8_t(qy - wy * 4)};
            std::shared_ptr<const GlyphMask> mask = glyphCache().find(key);
            if (!mask) {
                auto drawn = std::make_shared<GlyphMask>();
                if (!drawGlyph(factory, key, *drawn)) return false;
                glyphCache().keep(key, drawn);
                mask = std::move(drawn);
            }
            const int x0 = int(wx) + mask->left, y0 = int(wy) + mask->top;
            for (int row = std::max(0, -y0); row < mask->height && y0 + row < height; ++row) {
                uint8_t* out = &alpha[size_t(y0 + row) * width];
                const uint8_t* in = &mask->coverage[size_t(row) * mask->width];
                for (int col = std::max(0, -x0); col < mask->width && x0 + col < width; ++col)
                    out[x0 + col] = uint8_t(std::min(255, out[x0 + col] + in[col]));
            }
        }
        // Each run is blended over what the runs before it drew, as the target blends a run's texture.
        for (size_t i = 0; i < coverage.size(); ++i)
            if (alpha[i]) coverage[i] = uint8_t((255 * alpha[i] + coverage[i] * (255 - alpha[i]) + 127) / 255);
    }
    return true;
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

    if (fromGlyphs && std::all_of(key.runs.begin(), key.runs.end(), composable)) {
        std::vector<uint8_t> coverage;
        if (composeGlyphs(factory, key.runs, width, height, coverage)) {
            maskCache().keep(std::move(key), coverage);
            return coverage;
        }
    }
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
    glyphCache().drop();
    ++targetGeneration;
    threadTarget() = CoverageTarget{};
}

TextCoverageCacheStats textCoverageCacheStats() { return maskCache().stats(); }

void setTextCoverageFromGlyphs(bool on) {
    fromGlyphs = on;
    maskCache().drop();
}

}  // namespace Nimb
