// The panel's painting: the whole frame drawn from the panel's state on every paint, on the CPU or (with the overlays,
// pictures and file icons) with Direct2D, recording the rectangles that the input handlers and the tip query test the
// pointer against.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "Capture/CutMask.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelPen.h"
#include "Nimb/FrameTrace.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ColorText.h"
#include "Core/SystemInfo.h"
#include "Nimb/Canvas.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/Files.h"
#include "Nimb/BoundedCache.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;
using Rect = D2D1_RECT_F;

namespace {

// All of these lie in Unicode's private use area, so they show as icons only in the font behind
// formats.icon. The manager button and the file row share one code point, so a change to either
// constant alone separates the two pictures.
constexpr wchar_t kGlyphTitle = 0xE636, kGlyphPin = 0xE612, kGlyphClose = 0xE624, kGlyphFilter = 0xE66D,
                  kGlyphManager = 0xE649, kGlyphFile = 0xE649, kGlyphCopy = 0xE647, kGlyphFavorite = 0xE69B,
                  kGlyphDelete = 0xE65B, kGlyphImage = 0xE675, kGlyphFolder = 0xE61C;

// Both arguments are 0xRRGGBBAA. The theme flag is read at every call and nothing is kept here, so
// the first paint after a change of theme already takes the other column.
uint32_t pickColor(uint32_t light, uint32_t dark) { return isDarkTheme ? dark : light; }

// The colour of a solid brush, 0xRRGGBBAA (transparent for another brush).
uint32_t rgbaOf(ID2D1Brush* brush) {
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> solid;
    // A null brush or one that is not solid gives 0, whose alpha is 0 too, so the caller paints
    // with a fully transparent colour instead of failing.
    if (!brush || FAILED(brush->QueryInterface(IID_PPV_ARGS(&solid)))) return 0;
    const D2D1_COLOR_F c = solid->GetColor();
    // Direct2D allows components outside 0 to 1. Without the clamp such a value would exceed a
    // byte and spill into the neighbouring channel when shifted.
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    // The brush's opacity is folded into the alpha, since the packed colour is all that the pen
    // receives. Alpha 1.0 at opacity 0.5 gives 127.5, rounded to 128, so the last byte is 0x80.
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a * brush->GetOpacity());
}

// A row's content starts this far below its top (DIPs).
constexpr float kRowContentTop = 32;

// The green outline of a copied row at the flash's level.
void strokeCopyFlash(PanelPen& pen, const Rect& r, float level, float s) {
    Rect f = D2D1::RectF(std::round(r.left) + 1, std::round(r.top) + 1, std::round(r.right) - 1,
                         std::round(r.bottom) - 1);
    // The rectangle was moved in by one pixel on each side, so a tiny row can turn it inside out.
    // A level of 0.01 or less counts as no flash.
    if (level <= 0.01f || f.right <= f.left || f.bottom <= f.top) return;
    // The level becomes the alpha byte of the green: 0.5 gives 128, so the colour is 0x34C75980.
    // The level must stay within 0 to 1, because a larger value would run into the blue bits.
    const uint32_t flash = 0x34C75900 | uint32_t(std::lround(level * 255));
    pen.strokeRound(f, std::max(1.0f, 7 * s), flash, 2);
}

// The colour (0xRRGGBBAA) moved towards the accent green by the level.
uint32_t towardsAccent(uint32_t color, float level) {
    // Moves one channel linearly and puts it back at its place. With level 0.5 the red byte 0x09
    // goes to 9 + (52 - 9) * 0.5 = 30.5, rounded to 31. Level 0 keeps the colour and level 1 gives
    // the accent itself.
    auto mix = [&](int shift, uint32_t target) {
        const float a = float((color >> shift) & 0xFF);
        return uint32_t(std::clamp(std::round(a + (float(target) - a) * level), 0.0f, 255.0f)) << shift;
    };
    // The alpha moves towards 0xFF along with the colour, so a translucent colour also becomes
    // opaque as the level rises.
    return mix(24, 0x34) | mix(16, 0xC7) | mix(8, 0x59) | mix(0, 0xFF);
}

}  // namespace

// For callers that hold a Direct2D context and a brush. It reduces the brush to its colour and
// goes on to the pen overload; as that pen has a context, the text is laid out afresh and the
// cache stays out of it.
void drawPanelText(ID2D1DeviceContext* context, const std::wstring& text, IDWriteTextFormat* format, const Rect& rect,
                   ID2D1Brush* brush, int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight) {
    if (!context || !brush) return;
    PanelPen pen(context);
    drawPanelText(pen, text, format, rect, rgbaOf(brush), textAlign, paragraphAlign, wrap, lineHeight, weight);
}

namespace {

// The texts the panel drew on the CPU and the widths it measured, kept across paints and openings (the panel shows the
// same dates, labels and items again): laying a text out costs more than drawing its pixels. Keyed by everything the
// layout depends on, not by the colour. The least recently used go first past the bound; the idle release drops all.
class PanelTextCache {
public:
    // The initializer of the static runs once, so the release listener is registered once too. The
    // object is created with new and never deleted, so a release that comes late in the process
    // still finds it.
    static PanelTextCache& instance() {
        static PanelTextCache* cache = [] {
            Nimb::GraphicsDevice::addReleaseListener([] { PanelTextCache::instance().drop(); });
            return new PanelTextCache;
        }();
        return *cache;
    }

    // Gives null on a miss, which drawCached takes as the cue to lay the text out and record it.
    const TextPixels* find(const std::wstring& key) { return texts_.find(key); }
    void keep(const std::wstring& key, TextPixels pixels) {
        // A recording that is not marked complete is dropped, so the next paint with this key lays
        // the text out again.
        if (!pixels.complete) return;
        // The size must be taken before the next statement moves the pixels away. The key counts
        // as well, because a long text with few visible pixels can weigh more in its key than in
        // its picture.
        const size_t bytes = pixels.bytes() + key.size() * sizeof(wchar_t);
        texts_.keep(key, std::move(pixels), bytes);
    }
    // Filled and bounded by WinClipboard::measureText, not by this class. Its keys hold only the
    // text and the format, as a width depends on neither the box nor the position.
    std::unordered_map<std::wstring, float> widths;
    void drop() {
        texts_.clear();
        widths.clear();
    }

private:
    // The bound is 4 * 2^20 = 4194304 bytes, counted as keep() adds them up: pixels plus key.
    Nimb::BoundedCache<std::wstring, TextPixels> texts_{size_t(4) << 20};
};

// The text followed by the bits of the values a layout of it depends on.
template <class... Values>
std::wstring textKey(const std::wstring& text, const Values&... values) {
    // The zero character after the text marks where it ends, so a text that ends in characters
    // resembling the following values does not run together with them.
    std::wstring key = text;
    key.push_back(L'\0');
    auto add = [&](const auto& v) {
        // Strings go in by content with their own terminator. Copying the bytes of the object, as
        // the other branch does, would store its pointer and make equal strings differ.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::wstring>) {
            key += v;
            key.push_back(L'\0');
        } else {
            // The size is rounded up to whole characters: with two-byte characters a bool takes
            // one and a float takes two. The zero fill matters for the bool, whose spare byte
            // would otherwise hold chance data and make equal keys differ.
            wchar_t bits[(sizeof v + sizeof(wchar_t) - 1) / sizeof(wchar_t)] = {};
            std::memcpy(bits, &v, sizeof v);
            key.append(bits, std::size(bits));
        }
    };
    (add(values), ...);
    return key;
}

// The format's family, size and weight as part of a key.
std::wstring formatKey(IDWriteTextFormat* format) {
    // The key is built from the format's properties and not from its address. Formats::ensure
    // makes new format objects after a reset, and texts kept from before still match as long as
    // family, size and weight are the same.
    wchar_t family[64] = {};
    format->GetFontFamilyName(family, 64);
    return textKey(family, format->GetFontSize(), int(format->GetFontWeight()));
}

// The position within a pixel, which changes how glyph edges are smoothed. Because of the floor it
// lies in 0 to 1 for negative positions too: 10.25 gives 0.25 and -0.25 gives 0.75, which a row
// partly scrolled off the top needs.
float fraction(float v) { return v - std::floor(v); }

// Draws through the cache on the CPU: a text drawn before with the same key comes back without its layout; draw
// lays it out and draws it otherwise.
template <class Draw>
void drawCached(PanelPen& pen, const std::wstring& key, const Rect& rect, uint32_t rgba, Draw draw) {
    // A pen with a Direct2D context draws directly; there are no CPU pixels to record or to replay
    // on that way.
    if (pen.context()) return draw();
    PanelTextCache& cache = PanelTextCache::instance();
    const D2D1_POINT_2F origin = D2D1::Point2F(rect.left, rect.top);
    if (const TextPixels* kept = cache.find(key)) return pen.drawPixels(*kept, origin, rgba);
    // Recording is relative to the rectangle's corner, so that the same pixels can later be put at
    // another place. The draw has to happen between the start and the stop, and the result is kept
    // under the key that was just missed.
    pen.startRecording(origin);
    draw();
    cache.keep(key, pen.stopRecording());
}

// A layout of the text in a width x height box, cut short with the ellipsis where it is too wide for a line.
ComPtr<IDWriteTextLayout> panelTextLayout(IDWriteFactory* factory, const std::wstring& text, IDWriteTextFormat* format,
                                          float width, float height, int textAlign, int paragraphAlign, bool wrap,
                                          float lineHeight, int weight) {
    ComPtr<IDWriteTextLayout> layout;
    // A failure gives null, and the callers then draw nothing for this text.
    if (FAILED(factory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, width, height, &layout)))
        return nullptr;
    // This overrides the wrapping of the format. Formats::ensure makes its formats with wrapping
    // on, so a single-line label depends on this call.
    layout->SetWordWrapping(wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    // The two alignment numbers are DirectWrite's own enum values: for the text 0 is leading, 1
    // trailing and 2 centred, for the paragraph 0 is near, 1 far and 2 centred. Callers that pass
    // 2, 2 therefore centre a label both ways, and 0, 2 sets it left and vertically centred.
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT(textAlign));
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT(paragraphAlign));
    // Uniform spacing makes each line equally high whatever fallback font its characters need. The
    // baseline sits at three quarters: a line height of 18 puts it 13.5 below the top of the line.
    // Zero leaves the spacing to the font.
    if (lineHeight > 0) layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineHeight, lineHeight * 0.75f);
    // The panel's text formats are made with weight 400, so only another weight needs to be set,
    // and it goes on the layout so that the shared format stays unchanged.
    if (weight != 400) layout->SetFontWeight(DWRITE_FONT_WEIGHT(weight), DWRITE_TEXT_RANGE{0, UINT32(text.size())});
    DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
    ComPtr<IDWriteInlineObject> sign;
    if (SUCCEEDED(factory->CreateEllipsisTrimmingSign(layout.Get(), &sign))) layout->SetTrimming(&trimming, sign.Get());
    return layout;
}

void drawPanelTextUncached(PanelPen& pen, const std::wstring& text, IDWriteTextFormat* format, const Rect& rect,
                           uint32_t rgba, int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight) {
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    IDWriteFactory* factory = device->dwriteFactory.Get();
    const float width = rect.right - rect.left, height = rect.bottom - rect.top;
    ComPtr<IDWriteTextLayout> layout =
        panelTextLayout(factory, text, format, width, height, textAlign, paragraphAlign, wrap, lineHeight, weight);
    if (!layout) return;
    // Not every text engine cuts the lines below the box (Wine's draws them all, past the box and without the sign):
    // a wrapped text taller than its box shows the lines that fit, the last of them cut short with the sign.
    DWRITE_LINE_METRICS lines[64];
    // Counting lines from the top of the box is right only for text aligned to the top, hence the
    // NEAR condition. A text of one line needs no cutting by height and goes straight to the
    // ordinary draw.
    UINT32 count = 0;
    if (wrap && paragraphAlign == DWRITE_PARAGRAPH_ALIGNMENT_NEAR &&
        SUCCEEDED(layout->GetLineMetrics(lines, 64, &count)) && count > 1) {
        count = std::min<UINT32>(count, 64);
        UINT32 fit = 0;
        // Adds whole lines while they still end inside the box, with half a pixel of tolerance for
        // rounding. Lines of 18 in a box of 54 end at 18, 36 and 54, so three fit; in a box of 50
        // only two do.
        float bottom = 0;
        while (fit < count && bottom + lines[fit].height <= height + 0.5f) bottom += lines[fit++].height;
        // When not even the first line fits, or when all of them do, the whole layout is drawn
        // below as it is.
        if (fit >= 1 && fit < count) {
            UINT32 headLength = 0;
            float headHeight = 0;
            // Sums up all fitting lines but the last. A line's length includes its trailing spaces
            // and line break, so headLength is the offset at which the last shown line starts.
            // With three fitting lines of 18 the head holds two lines and is 36 high.
            for (UINT32 i = 0; i + 1 < fit; ++i) {
                headLength += lines[i].length;
                headHeight += lines[i].height;
            }
            // If only one line fits there is no head, and that line is drawn by the next step
            // alone.
            auto head = headLength > 0 ? panelTextLayout(factory, text.substr(0, headLength), format, width, headHeight,
                                                         textAlign, paragraphAlign, true, lineHeight, weight)
                                       : nullptr;
            if (head) pen.text(head.Get(), D2D1::Point2F(rect.left, rect.top), rgba);
            // The last shown line gets the whole rest of the text with wrapping off. The rest runs
            // past the box on one line where it is too wide, and that is what makes the layout
            // trim it and add the sign.
            if (auto last = panelTextLayout(factory, text.substr(headLength), format, width, height - headHeight,
                                            textAlign, paragraphAlign, false, lineHeight, weight))
                pen.text(last.Get(), D2D1::Point2F(rect.left, rect.top + headHeight), rgba);
            return;
        }
    }
    pen.text(layout.Get(), D2D1::Point2F(rect.left, rect.top), rgba);
}

}  // namespace

void drawPanelText(PanelPen& pen, const std::wstring& text, IDWriteTextFormat* format, const Rect& rect, uint32_t rgba,
                   int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight) {
    // These checks must come before the key is built, since formatKey reads from the format. A
    // null format is an ordinary case here: panelTextFormat returns one when it fails.
    if (text.empty() || !format || rect.right <= rect.left || rect.bottom <= rect.top) return;
    // Of the position only the fractions of a pixel enter the key, not the whole coordinates. A
    // text at left 10 and the same text at left 42 share one picture, and a list scrolled by whole
    // pixels finds its texts again; a new fraction lays them out anew.
    const std::wstring key = textKey(text, formatKey(format), rect.right - rect.left, rect.bottom - rect.top,
                                     fraction(rect.left), fraction(rect.top), textAlign, paragraphAlign, wrap,
                                     lineHeight, weight);
    drawCached(pen, key, rect, rgba, [&] {
        drawPanelTextUncached(pen, text, format, rect, rgba, textAlign, paragraphAlign, wrap, lineHeight, weight);
    });
}

// The size is in pixels, already multiplied by the scale. The result is null without a DirectWrite
// factory or when the format cannot be made, and both drawPanelText and measureText accept that.
ComPtr<IDWriteTextFormat> panelTextFormat(float pixels, bool wrap) {
    ComPtr<IDWriteTextFormat> format;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return format;
    std::wstring family = device->resolveFamily(L"Microsoft YaHei");
    if (FAILED(device->dwriteFactory->CreateTextFormat(family.c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                       DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, pixels,
                                                       L"zh-CN", &format)))
        return nullptr;
    format->SetWordWrapping(wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    return format;
}

// The icon format is a plain pointer borrowed from the device object, so it is only forgotten,
// while the others are released. The stored scale may stay, because an empty title alone makes
// ensure() build the set again.
void WinClipboard::Formats::reset() {
    title.Reset();
    body.Reset();
    detail.Reset();
    chip.Reset();
    badge.Reset();
    icon = nullptr;
}

void WinClipboard::Formats::ensure(float forScale) {
    // The title stands for the whole set. If it could not be made, the next paint tries again.
    if (title && scale == forScale) return;
    reset();
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    // The formats carry the scale in their size: 13 DIPs at scale 1.5 become 19.5 pixels. That is
    // why a change of scale needs a new set.
    auto make = [&](float dips, ComPtr<IDWriteTextFormat>& out) { out = panelTextFormat(dips * forScale, true); };
    make(12, title);
    make(13, body);
    make(11, detail);
    make(12, chip);
    make(11, badge);
    // Its own size does not matter, as drawIcon sets the size on each layout.
    icon = device->textFormat(L"font_family");
    scale = forScale;
}

void WinClipboard::render() {
    WinBase::render();
    // The window's own first layout, before any list is loaded, paints nothing: the paint that counts follows.
    if (!canvas || !created) return;
    Nimb::traceStep("panel: render");
    // This must come before paint(), which measures chips and draws every text with these formats.
    formats.ensure(scale);
    Nimb::traceStep("panel: formats");
    paint();
}

// The width of the text in pixels on an unwrapped line, trailing spaces included. It gives 0 for
// an empty text, a missing format or a failed layout; such a 0 is not stored, so a later call
// measures again.
float WinClipboard::measureText(const std::wstring& text, IDWriteTextFormat* format) {
    if (text.empty() || !format) return 0;
    auto& widths = PanelTextCache::instance().widths;
    const std::wstring key = textKey(text, formatKey(format));
    if (auto it = widths.find(key); it != widths.end()) return it->second;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return 0;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, 4096, 128,
                                                       &layout)))
        return 0;
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return 0;
    // Unlike the pictures, the widths are dropped all at once when 4096 are reached, and the
    // visible texts are simply measured again. The clearing stands before the insertion so that
    // the new width survives it.
    if (widths.size() >= 4096) widths.clear();
    return widths[key] = metrics.widthIncludingTrailingWhitespace;
}

void WinClipboard::drawIcon(ID2D1DeviceContext* context, wchar_t glyph, const Rect& rect, ID2D1Brush* brush,
                            float size) {
    if (!context || !brush) return;
    PanelPen pen(context);
    drawIcon(pen, glyph, rect, rgbaOf(brush), size);
}

// Goes through the same cache as the texts. The glyph is centred in the rectangle, so callers pass
// a whole button and choose the icon's size separately. Before the formats exist nothing is drawn.
void WinClipboard::drawIcon(PanelPen& pen, wchar_t glyph, const Rect& rect, uint32_t rgba, float size) {
    if (!formats.icon) return;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    const int iconTag = -1;  // apart from the texts' keys
    const std::wstring key = textKey(std::wstring(1, glyph), formatKey(formats.icon), iconTag, size,
                                     rect.right - rect.left, rect.bottom - rect.top, fraction(rect.left),
                                     fraction(rect.top));
    drawCached(pen, key, rect, rgba, [&] {
        wchar_t text[2] = {glyph, 0};
        ComPtr<IDWriteTextLayout> layout;
        if (FAILED(device->dwriteFactory->CreateTextLayout(text, 1, formats.icon, rect.right - rect.left,
                                                           rect.bottom - rect.top, &layout)))
            return;
        // The size is set on the layout because the icon format is shared by icons of several
        // sizes.
        layout->SetFontSize(size, DWRITE_TEXT_RANGE{0, 1});
        layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        pen.text(layout.Get(), D2D1::Point2F(rect.left, rect.top), rgba);
    });
}

// The order decides between overlapping cases. The unreadable history is reported only when no row
// was loaded. The favourites tab keeps its own message even if other rows exist, and rows that are
// loaded but all filtered out give the message for no match.
std::wstring WinClipboard::emptyStateText() const {
    if (list.rows.empty() && Setting::instance && ClipboardStore::of(*Setting::instance).clipboardFowUnreadable)
        return tr(L"setting.clipboardEncryptUnreadable");
    if (tabs.valid(tabs.current) && tabs.items[tabs.current].id == ClipTabId::Favorite)
        return tr(L"clip.noFavorite");
    if (!list.rows.empty()) return tr(L"clip.noMatch");
    return tr(L"setting.noClipboardHistory");
}

// Built anew for each frame, so it follows the theme without any notification. Red and green are
// the same in both themes.
WinClipboard::Palette WinClipboard::palette() {
    Palette c;
    c.background = pickColor(0xFFFFFFFF, 0x262626FF);
    c.border = pickColor(0xE6E3E3FF, 0x3A3A3AFF);
    c.card = pickColor(0xF6F5F5FF, 0x1E1E1EFF);
    c.text = pickColor(0x09090BFF, 0xFAFAFAFF);
    c.secondary = pickColor(0x71717AFF, 0xA3A3A3FF);
    c.selected = pickColor(0xE5E5E5FF, 0x424242FF);
    c.hover = pickColor(0xEDECECFF, 0x2E2E2EFF);
    c.idle = pickColor(0xE9E7E7FF, 0x333333FF);
    c.red = 0xEF4444FF;
    c.thumb = pickColor(0xC9C5C5FF, 0x5A5A5AFF);
    c.green = 0x34C759FF;
    c.squareIdle = pickColor(0xF5F4F4FF, 0x3A3A3AFF);
    c.squareHover = pickColor(0xE5E5E5FF, 0x4A4A4AFF);
    return c;
}

// An overlay that needs Direct2D must be listed here. paintFrame draws overlays only with a
// context, so one that is missing from this test would be open yet not appear on a frame painted
// by the CPU.
bool WinClipboard::paintsOnCpu() const {
    // The overlays and the rows' pictures and file icons are drawn with Direct2D.
    if (!Nimb::drawsOnCpu(this) || manager.open || filterPopup.open || nameDialog.open || isTagEditorOpen() ||
        manager.deleteTab >= 0)
        return false;
    // Looks at all rows that pass the filter, including those scrolled out of view. The way of
    // drawing therefore does not switch back and forth while the user scrolls past a picture.
    for (int index : list.visibleRows)
        if (index >= 0 && index < int(list.rows.size())) {
            const std::wstring& kind = list.rows[index].kind;
            if (kind == L"image" || kind == L"screenshot" || kind == L"record" || kind == L"files") return false;
        }
    return true;
}

void WinClipboard::paint() {
    if (!canvas || !hwnd) return;
    if (paintsOnCpu()) {
        const int w = int(canvas->width), h = int(canvas->height);
        if (w <= 0 || h <= 0) return;
        Nimb::traceStep("panel: paint begins");
        // The pen paints into its own pixels, which are moved into the brush afterwards; the pen
        // must not be used after that.
        PanelPen pen(w, h);
        paintFrame(pen);
        Nimb::traceStep("panel: painted");
        canvas->visual->setBrush(std::make_shared<Nimb::PixelBrush>(compositor, w, h, std::move(pen.pixels())));
        return;
    }
    // After frames from the CPU the canvas shows its own surface again.
    if (dynamic_cast<Nimb::PixelBrush*>(canvas->visual->brush().get())) canvas->releaseDeviceResources();
    ID2D1DeviceContext* context = canvas->beginDraw();
    // Without a context this frame is skipped, and the recorded areas stay as the previous paint
    // left them.
    if (!context) return;
    // The surface is cleared to transparent because the face has rounded corners, and what lies
    // outside them must not show an earlier frame.
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    PanelPen pen(context);
    paintFrame(pen);
    canvas->endDraw();
}

// Paints from back to front: face, title bar, search row, tabs, rows, then overlays. The fixed
// areas are set first, since the painting below reads them, and they are derived from the current
// client size, so a resized window gets matching hit areas with its next paint.
void WinClipboard::paintFrame(PanelPen& pen) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right), H = float(client.bottom);
    const Palette c = palette();

    // Face.
    const Rect face = D2D1::RectF(0.5f, 0.5f, W - 0.5f, H - 0.5f);
    pen.fillRound(face, 12 * s, c.background);
    pen.strokeRound(face, 12 * s, c.border, 1);

    // At scale 1 and a width of 400 the search field spans 10 to 310, the manager button 318 to
    // 350 and the filter button 358 to 390, with gaps of 8. The widths are tied together by these
    // offsets, so moving one means moving the others.
    areas.search = D2D1::RectF(10 * s, 48 * s, W - 90 * s, 80 * s);
    areas.filterButton = D2D1::RectF(W - 42 * s, 48 * s, W - 10 * s, 80 * s);
    areas.managerButton = D2D1::RectF(W - 82 * s, 48 * s, W - 50 * s, 80 * s);
    areas.listTop = 126 * s;
    areas.listBottom = H - 10 * s;
    areas.close = D2D1::RectF(W - 36 * s, 7 * s, W - 10 * s, 33 * s);
    areas.pin = D2D1::RectF(W - 68 * s, 7 * s, W - 42 * s, 33 * s);

    paintTitleBar(pen, c);

    // Search row.
    Rect inset = D2D1::RectF(areas.search.left + 10 * s, areas.search.top, areas.search.right - 10 * s,
                             areas.search.bottom);
    // The heading takes the place of the search field while the manager or the filter is open.
    // Under a name dialog or the tag editor the field is painted as a plain box with its
    // placeholder, and with none of these open nothing is painted here.
    if (manager.open || filterPopup.open) {
        drawPanelText(pen, tr(manager.open ? L"clip.categorySettings" : L"clip.tagFilterTitle"),
                      formats.body.Get(), inset, c.text, 0, 2, false, 0, 600);
    } else if (nameDialog.open || isTagEditorOpen()) {
        const uint32_t field = pickColor(0xF5F4F4FF, 0x1A1A1AFF);
        pen.fillRound(areas.search, 8 * s, field);
        drawPanelText(pen, tr(L"clip.searchPlaceholder"), formats.body.Get(), inset, c.secondary, 0, 2,
                      false, 0, 400);
    }

    // Cleared even when the strip is not painted, so that no tab can be hit beneath the manager or
    // the filter popup.
    areas.tabRects.clear();
    areas.tabRectTabs.clear();
    if (!manager.open && !filterPopup.open) paintTabStrip(pen, c);

    // Set on every paint whether the popup is open or not, so the rectangle alone does not tell
    // that the popup is showing.
    filterPopup.rect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, H - 10 * s);
    // The overlays draw with Direct2D only (the CPU does not draw while one is open).
    ID2D1DeviceContext* context = pen.context();
    Brushes b;
    if (context) {
        // The brushes belong to the context and last for this frame only. They are listed by
        // position, so the order has to match the members of Brushes.
        auto brush = [&](uint32_t rgba) { return ToolbarChrome::makeSolidBrush(context, rgba); };
        b = Brushes{brush(c.background), brush(c.border), brush(c.card),  brush(c.text),       brush(c.secondary),
                    brush(c.selected),   brush(c.hover),  brush(c.idle),  brush(c.red),        brush(c.thumb),
                    brush(c.green),      brush(c.squareIdle), brush(c.squareHover)};
    }
    if (manager.open && context) {
        paintManager(context, b);
    } else {
        // Chips left over from the last open manager would otherwise still answer chipAt().
        manager.forgetAreas();
    }
    if (!manager.open && !filterPopup.open) {
        paintRows(pen, c);
        paintScrollBar(pen, c);
        if (list.visibleRows.empty()) {
            // The message is centred at 40 percent of the list's height. With the list from 126 to
            // 490 that is 126 + 0.4 * 364 = 271.6, in a box reaching 50 DIPs up and down.
            float m = areas.listTop + 0.4f * (areas.listBottom - areas.listTop);
            drawPanelText(pen, emptyStateText(), formats.body.Get(),
                          D2D1::RectF(10 * s + 20 * s, m - 50 * s, W - 10 * s - 20 * s, m + 50 * s),
                          c.secondary, 2, 2, true, 0, 400);
        }
    }
    if (!context) return;
    // The overlays come last so that they lie over the rows. An open manager takes precedence over
    // the filter popup.
    if (filterPopup.open && !manager.open) paintFilterPopup(context, b);
    paintNameDialog(context, b);
    paintDeleteConfirm(context, b);
}

// Also paints the filter and manager buttons of the search row. The pin and button areas must
// already be set for this frame, as the title's box ends 8 DIPs before the pin.
void WinClipboard::paintTitleBar(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    drawIcon(pen, kGlyphTitle, D2D1::RectF(12 * s, 12 * s, 28 * s, 28 * s), c.green, 16 * s);
    drawPanelText(pen, L"Korvane " + tr(L"setting.historyTabClipboard"), formats.title.Get(),
                  D2D1::RectF(34 * s, 0, areas.pin.left - 8 * s, 40 * s), c.text, 0, 2, false, 0, 400);
    // A pinned panel shows the white pin on green whether or not the pointer is over it; hovering
    // changes only an unpinned one.
    if (pinned) {
        pen.fillRound(areas.pin, 7 * s, c.green);
        const uint32_t white = 0xFFFFFFFF;
        drawIcon(pen, kGlyphPin, areas.pin, white, 14 * s);
    } else if (hover.pin) {
        pen.fillRound(areas.pin, 7 * s, c.squareHover);
        drawIcon(pen, kGlyphPin, areas.pin, c.text, 14 * s);
    } else {
        drawIcon(pen, kGlyphPin, areas.pin, c.secondary, 14 * s);
    }
    if (hover.close) pen.fillRound(areas.close, 7 * s, c.squareHover);
    drawIcon(pen, kGlyphClose, areas.close, hover.close ? c.text : c.secondary, 14 * s);
    const uint32_t line = pickColor(0xE6E3E366, 0x3A3A3A66);
    pen.line(D2D1::Point2F(10 * s, 40 * s), D2D1::Point2F(W - 10 * s, 40 * s), line, 1);

    // An open popup keeps its button lit after the pointer has left, and its green glyph wins over
    // the hover colour. The manager button below works the same way.
    bool filterActive = hover.filter || filterPopup.open;
    pen.fillRound(areas.filterButton, 8 * s, filterActive ? c.squareHover : c.squareIdle);
    drawIcon(pen, kGlyphFilter, areas.filterButton,
             filterPopup.open ? c.green : hover.filter ? c.text : c.secondary, 16 * s);
    bool managerActive = hover.manager || manager.open;
    pen.fillRound(areas.managerButton, 8 * s, managerActive ? c.squareHover : c.squareIdle);
    drawIcon(pen, kGlyphManager, areas.managerButton,
             manager.open ? c.green : hover.manager ? c.text : c.secondary, 16 * s);
}

// At scale 1 a label 30 wide gives a chip of 46, and one 8 wide gives 24, raised to the minimum of
// 26. Favourites and single symbols are squares without measuring.
float WinClipboard::tabChipWidth(const ClipTab& tab) {
    if (tab.id == ClipTabId::Favorite || isSingleSymbol(tab.label)) return 26 * scale;
    return std::max(measureText(tab.label, formats.chip.Get()) + 16 * scale, 26 * scale);
}

void WinClipboard::paintTabStrip(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    areas.tabStrip = D2D1::RectF(10 * s, kTabStripTop * s, W - 10 * s, kTabStripBottom * s);
    // Records the rectangle and the tab's index side by side, since the order of painting is not
    // the order of the tabs. The fixed first chip is recorded before the scrolled ones, which can
    // reach under it, so a search from the front meets the fixed chip first.
    auto paintChip = [&](int index, const Rect& r) {
        const ClipTab& tab = tabs.items[index];
        areas.tabRects.push_back(r);
        areas.tabRectTabs.push_back(index);
        if (index == tabs.current) pen.fillRound(r, 7 * s, c.selected);
        else if (index == hover.tab) pen.fillRound(r, 7 * s, c.hover);
        uint32_t color = index == tabs.current ? c.text : c.secondary;
        if (tab.id == ClipTabId::Favorite) drawIcon(pen, kGlyphFavorite, r, color, 13 * s);
        else drawPanelText(pen, tab.label, formats.chip.Get(), r, color, 2, 2, false, 0, 400);
    };
    int first = tabs.firstVisible();
    // The index may be past the end or name a hidden tab when there is nothing to show; the strip
    // then stays empty.
    if (first >= int(tabs.items.size()) || tabs.items[first].hidden) return;
    float w0 = tabChipWidth(tabs.items[first]);
    paintChip(first, D2D1::RectF(10 * s, kTabStripTop * s, 10 * s + w0, kTabStripBottom * s));
    float x0 = 10 * s + w0 + 5 * s, end = W - 10 * s;
    std::vector<std::pair<int, float>> others;
    float length = 0;
    // All widths are collected before anything is painted, because the limit of the scroll depends
    // on their sum.
    for (int i = 0; i < int(tabs.items.size()); ++i) {
        if (i == first || tabs.items[i].hidden) continue;
        float w = tabChipWidth(tabs.items[i]);
        others.push_back({i, w});
        length += 5 * s + w;
    }
    // With 349 pixels of room and 400 of chips and gaps the limit is 51. The stored scroll is
    // clamped on each paint, so it comes back into range after a tab is removed or the window
    // grows.
    tabs.scrollMax = std::max(0.0f, length - (end - x0));
    tabs.scroll = std::clamp(tabs.scroll, 0.0f, tabs.scrollMax);
    // Keeps chips that are scrolled to the left from painting over the fixed first chip.
    pen.pushClip(D2D1::RectF(x0, kTabStripTop * s, end, kTabStripBottom * s));
    float x = x0 - tabs.scroll;
    for (auto& [index, w] : others) {
        paintChip(index, D2D1::RectF(x, kTabStripTop * s, x + w, kTabStripBottom * s));
        x += w + 5 * s;
    }
    pen.popClip();
}

// Decodes the picture on first use and keeps it under its path. The returned pointer is owned by
// the entry in thumbs, so callers only borrow it; the bitmap belongs to the context's device and
// can be drawn only there. On failure it is null and both sizes are 0.
ID2D1Bitmap* WinClipboard::thumbnail(ID2D1DeviceContext* context, const std::wstring& path, int& width,
                                     int& height) {
    width = height = 0;
    auto found = thumbs.find(path);
    if (found != thumbs.end()) {
        width = found->second.width;
        height = found->second.height;
        return found->second.bitmap.Get();
    }
    Thumb thumb;
    auto factory = sharedWicFactory();
    if (factory && !path.empty() && fileExists(path)) {
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        UINT w = 0, h = 0;
        if (SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0) {
            // Fits the picture into 240 by 200 DIPs and never enlarges it. At scale 1 a picture of
            // 1920 x 1080 has the factors 0.125 and 0.185; the smaller one wins and gives 240 x
            // 135.
            float k = std::min({scale * 200 / float(h), scale * 240 / float(w), 1.0f});
            // A very thin picture would otherwise round to nothing: 5000 x 2 has the factor 0.048,
            // its height becomes 0.096 and is raised to 1.
            UINT sw = std::max(1u, UINT(std::lround(w * k))), sh = std::max(1u, UINT(std::lround(h * k)));
            ComPtr<IWICBitmapScaler> scaler;
            ComPtr<IWICFormatConverter> converter;
            // Each WIC stage reads from the one before it, and the pixels are pulled through when
            // the bitmap is created. The conversion to premultiplied BGRA comes last because
            // Direct2D bitmaps need that format.
            if (SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
                SUCCEEDED(scaler->Initialize(frame.Get(), sw, sh, WICBitmapInterpolationModeFant)) &&
                SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
                SUCCEEDED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA,
                                                WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom)) &&
                SUCCEEDED(context->CreateBitmapFromWicBitmap(converter.Get(), nullptr, &thumb.bitmap))) {
                thumb.width = int(sw);
                thumb.height = int(sh);
            } else {
                thumb.bitmap.Reset();
            }
        }
    }
    // A failure is stored too, as an entry without a bitmap, so a missing or damaged file is not
    // decoded again on every paint.
    auto& entry = thumbs[path] = thumb;
    width = entry.width;
    height = entry.height;
    return entry.bitmap.Get();
}

// The lists of rectangles and their owners are read by the same index, so they must be emptied
// together. The action rectangles become empty until a hovered row is painted.
void WinClipboard::Areas::forgetRows() {
    rowRects.clear();
    rowRectRows.clear();
    actionRects = {};
    tagChipRects.clear();
    tagChipRows.clear();
    tagChipTexts.clear();
    addTagRects.clear();
    entryRects.clear();
    entryTexts.clear();
    entryRows.clear();
}

// Here k is the position in list.visibleRows, and list.visibleRows[k] is the index into list.rows.
// The recorded areas, the hover state and the copy flash all use k; mixing up the two picks
// another row as soon as a filter is on.
void WinClipboard::paintRows(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    areas.forgetRows();
    pen.pushClip(D2D1::RectF(10 * s, areas.listTop, W - 10 * s, areas.listBottom));
    for (int k = 0; k < int(list.visibleRows.size()); ++k) {
        // Row tops and heights are in DIPs, while scrollY is already in pixels. At scale 1.5, with
        // the list's top at 189, a row top of 100 and a scroll of 30, y is 189 + 150 - 30 = 309.
        float y = areas.listTop + list.rowTops[k] * s - list.scrollY, h = list.rowHeights[k] * s;
        if (y + h < areas.listTop - 1) continue;
        // Stopping here relies on the row tops rising with k. Rows above the view are skipped
        // instead, as later ones may still be visible.
        if (y > areas.listBottom + 1) break;
        if (list.rows[list.visibleRows[k]].kind == L"text") {
            // Text rows are measured only once they come into view. This may change the row's
            // place and height, so both are read again before the rectangle is recorded.
            measureTextRow(k);
            y = areas.listTop + list.rowTops[k] * s - list.scrollY;
            h = list.rowHeights[k] * s;
        }
        Rect r = D2D1::RectF(10 * s, y, W - 10 * s, y + h);
        areas.rowRects.push_back(r);
        areas.rowRectRows.push_back(k);
        paintRow(pen, c, k, r);
    }
    // Painted after the rows so that the count lies over them, at the lower right of the list and
    // within its clip.
    std::wstring badge = trWithArg(L"clip.totalCount", std::to_wstring(list.shownCount));
    if (!badge.empty() && formats.badge.Get()) {
        float w = measureText(badge, formats.badge.Get());
        float right = W - 10 * s;
        Rect box = D2D1::RectF(right - 18 * s - w, areas.listBottom - 22 * s, right - 4 * s, areas.listBottom - 4 * s);
        pen.fillRound(box, 9 * s, c.idle);
        drawPanelText(pen, badge, formats.badge.Get(), box, c.secondary, 2, 2, false, 0, 400);
    }
    pen.popClip();
}

void WinClipboard::paintRow(PanelPen& pen, const Palette& c, int k, const Rect& r) {
    float s = scale;
    // Needs the row itself and not the constant reference below, and runs before the header and
    // the tag line read the row.
    resolveAnimatedLabel(list.rows[list.visibleRows[k]]);
    const ClipRow& row = list.rows[list.visibleRows[k]];
    pen.fillRound(r, 8 * s, c.card);
    // Drawn after the card, whose fill would otherwise cover the outline.
    if (k == paste.flashRow) strokeCopyFlash(pen, r, Paste::flashLevel(paste.flashStart), s);
    paintRowHeader(pen, c, row, r);
    if (k == hover.row) paintRowButtons(pen, c, row, r);
    if (row.kind == L"image" || row.kind == L"screenshot" || row.kind == L"record") {
        paintPicture(pen, c, row, r);
    } else if (row.kind == L"files") {
        paintFiles(pen, c, row, r);
    } else if (row.isColor) {
        paintColorValues(pen, c, row, k, r);
    } else {
        float x = r.left + 10 * s, t = r.top + kRowContentTop * s, content = (r.right - r.left) - 20 * s;
        // A row without a measured height gets 18 DIPs, exactly one line at the line height used
        // here.
        float th = list.rowTextHeights[k] > 0 ? list.rowTextHeights[k] : 18;
        drawPanelText(pen, previewText(row.text()), formats.body.Get(), D2D1::RectF(x, t, x + content, t + th * s),
                      c.text, 0, 0, true, 18 * s, 400);
    }
    paintTagLine(pen, c, row, k, r);
}

// The date and the size or length of the row's item.
void WinClipboard::paintRowHeader(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r) {
    float s = scale, y = r.top;
    // The box ends 120 DIPs before the right edge, while the hover buttons start at 102, so date
    // and size never run under them.
    Rect dateRect = D2D1::RectF(r.left + 10 * s, y + 8 * s, r.right - 120 * s, y + 26 * s);
    std::wstring date = clipDateLabel(row.item.createdAt);
    drawPanelText(pen, date, formats.detail.Get(), dateRect, c.secondary, 0, 0, false, 0, 400);
    // The row's own media text comes first; the pixel size from the item is used only for pictures
    // without one, and only if both sides are known.
    std::wstring meta = row.mediaInfo;
    if (meta.empty() && (row.kind == L"image" || row.kind == L"screenshot") && row.item.width > 0 &&
        row.item.height > 0)
        meta = std::to_wstring(row.item.width) + L"\u00D7" + std::to_wstring(row.item.height);
    if (!meta.empty()) {
        float x = dateRect.left + measureText(date, formats.detail.Get()) + 8 * s;
        drawPanelText(pen, meta, formats.detail.Get(), D2D1::RectF(x, dateRect.top, dateRect.right, dateRect.bottom),
                      c.secondary, 0, 0, false, 0, 400);
    }
}

// Copy, favourite, pin and delete of the hovered row.
void WinClipboard::paintRowButtons(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r) {
    float s = scale, y = r.top;
    const wchar_t glyphs[4] = {kGlyphCopy, kGlyphFavorite, kGlyphPin, kGlyphDelete};
    bool favorite = Setting::instance && Setting::instance->isFavorite(row.item);
    const uint32_t orange = 0xF5A623FF;
    for (int i = 0; i < 4; ++i) {
        // With the row's right edge at 390 and scale 1 the buttons start at 288, 312, 336 and 360.
        // Each is 20 wide with a gap of 4, and the last ends 10 before the edge.
        float left = r.right - 102 * s + 24 * s * i;
        Rect button = D2D1::RectF(left, y + 10 * s, left + 20 * s, y + 30 * s);
        areas.actionRects[i] = button;
        // Actions count from 1, so button i answers to action i + 1. tipAt() takes its texts and
        // rectangles in the same order, and a new button has to be added in both places.
        bool hovered = hover.action == i + 1;
        pen.fillRound(button, 6 * s, hovered ? c.hover : c.idle);
        uint32_t color = c.secondary;
        // A favourite keeps its orange star even when hovered; otherwise the hovered delete button
        // turns red and the others take the text colour.
        if (i == 1 && favorite) color = orange;
        else if (hovered) color = i == 3 ? c.red : c.text;
        drawIcon(pen, glyphs[i], button, color, 12 * s);
    }
}

// A picture row's thumbnail with rounded corners (Direct2D only), else an image glyph.
void WinClipboard::paintPicture(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r) {
    float s = scale, x = r.left + 10 * s, t = r.top + kRowContentTop * s, h = r.bottom - r.top;
    float content = (r.right - r.left) - 20 * s;
    ID2D1DeviceContext* context = pen.context();
    int w = 0, hh = 0;
    ID2D1Bitmap* bitmap = context ? thumbnail(context, row.previewPath, w, hh) : nullptr;
    if (!bitmap || w < 1 || hh < 1) {
        // The glyph's box leaves out 70 DIPs of the row for what stands above and below the
        // picture, but is at least 24 high: a row of 200 gives 130.
        drawIcon(pen, kGlyphImage, D2D1::RectF(x, t, x + content, t + std::max(h - 70 * s, 24 * s)),
                 c.secondary, 20 * s);
        return;
    }
    Rect box = D2D1::RectF(x, t, x + float(w), t + float(hh));
    // Shows through the transparent parts of a picture.
    pen.fillRound(box, 5 * s, c.idle);
    // The rounded mask is a geometry filled with a bitmap brush (layers are not available everywhere).
    ComPtr<ID2D1BitmapBrush> brush;
    ComPtr<ID2D1RoundedRectangleGeometry> geometry;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (device && device->d2dFactory &&
        SUCCEEDED(device->d2dFactory->CreateRoundedRectangleGeometry(D2D1::RoundedRect(box, 5 * s, 5 * s),
                                                                     &geometry)) &&
        SUCCEEDED(context->CreateBitmapBrush(bitmap, &brush))) {
        brush->SetInterpolationMode(D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        // A bitmap brush starts at the target's origin and not at the geometry's corner, so it has
        // to be moved to the box. Without this the thumbnail would show shifted pixels.
        brush->SetTransform(D2D1::Matrix3x2F::Translation(x, t));
        context->FillGeometry(geometry.Get(), brush.Get());
    } else {
        // If the geometry or the brush cannot be made, the picture still appears, with square
        // corners.
        context->DrawBitmap(bitmap, box, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }
}

// A file row: the first file's icon (Direct2D only) or a glyph, its name and its folder or the file count.
void WinClipboard::paintFiles(PanelPen& pen, const Palette& c, const ClipRow& row, const Rect& r) {
    float s = scale, x = r.left + 10 * s, t = r.top + kRowContentTop * s;
    float right = x + ((r.right - r.left) - 20 * s);
    ID2D1DeviceContext* context = pen.context();
    std::wstring path = row.item.files.empty() ? L"" : row.item.files[0];
    Rect box = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
    bool folder = !path.empty() && folderExists(path);
    int w = 0, hh = 0;
    // File icons go through the same cache as the pictures, keyed by the path of the icon's image,
    // so files that share an icon image share one bitmap.
    ID2D1Bitmap* icon =
        path.empty() || !context ? nullptr : thumbnail(context, cachedFileIconPath(path, folder), w, hh);
    if (icon) context->DrawBitmap(icon, D2D1::RectF(x + 1 * s, t + 5 * s, x + 35 * s, t + 39 * s));
    else drawIcon(pen, folder ? kGlyphFolder : kGlyphFile, box, c.secondary, 20 * s);
    std::wstring name = fileNameOf(path);
    // Where no name can be taken from the path, the whole path is shown.
    drawPanelText(pen, name.empty() ? path : name, formats.body.Get(),
                  D2D1::RectF(x + 46 * s, t + 5.5f * s, right, t + 23.5f * s), c.text, 0, 0, false, 0, 400);
    // Three files show the first one's name with the count below it; one file shows the name of
    // its parent folder.
    std::wstring second = row.item.files.size() < 2
                              ? parentFolderName(path)
                              : trWithArg(L"clip.itemCount", std::to_wstring(row.item.files.size()));
    drawPanelText(pen, second, formats.detail.Get(), D2D1::RectF(x + 46 * s, t + 23.5f * s, right, t + 38.5f * s),
                  c.secondary, 0, 0, false, 0, 400);
}

// A colour row: the swatch and its two values (hex and rgb, the copied form first), each pasted when clicked.
void WinClipboard::paintColorValues(PanelPen& pen, const Palette& c, const ClipRow& row, int k, const Rect& r) {
    float s = scale, x = r.left + 10 * s, t = r.top + kRowContentTop * s;
    Rect swatch = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
    // The row's colour is 0xRRGGBB, and the shift makes room for a full alpha: 0x34C759 becomes
    // 0x34C759FF.
    const uint32_t fill = row.color << 8 | 0xFF;
    const uint32_t outline = pickColor(0x00000026, 0xFFFFFF33);
    pen.fillRound(swatch, 6 * s, fill);
    pen.strokeRound(swatch, 6 * s, outline, 1);
    std::wstring values[2] = {formatColorHex(row.color), formatColorRgb(row.color)};
    if (row.colorIsRgb) std::swap(values[0], values[1]);
    for (int i = 0; i < 2; ++i) {
        IDWriteTextFormat* format = i == 0 ? formats.body.Get() : formats.detail.Get();
        float top = i == 0 ? t + 5.5f * s : t + 23.5f * s, bottom = i == 0 ? t + 23.5f * s : t + 38.5f * s;
        // The entry is only as wide as its text plus 8 DIPs, so the empty rest of the line is not
        // clickable. The width is measured in the normal weight, and the extra is the room the
        // bold hovered form has.
        Rect entry = D2D1::RectF(x + 44 * s, top, x + 44 * s + measureText(values[i], format) + 8 * s, bottom);
        // Entries are numbered across all colour rows painted in this frame: two such rows give 0
        // to 3. hover.entry and paste.entryFlash are compared with this number, not with the row.
        int index = int(areas.entryRects.size());
        areas.entryRects.push_back(entry);
        areas.entryTexts.push_back(values[i]);
        areas.entryRows.push_back(k);
        uint32_t color = i == 0 ? c.text : c.secondary;
        float level = index == paste.entryFlash ? paste.entryFlashLevel() : 0;
        if (level > 0.01f) color = towardsAccent(color, level);
        drawPanelText(pen, values[i], format, entry, color, 0, 0, false, 0, index == hover.entry ? 700 : 400);
    }
}

// The row's kind label and its tags as chips, and the button that adds a tag.
void WinClipboard::paintTagLine(PanelPen& pen, const Palette& c, const ClipRow& row, int k, const Rect& r) {
    float s = scale;
    // Chips must end 31 DIPs before the row's edge. With the gap of 5 after a chip, the add button
    // then starts 26 before the edge at the latest and still fits.
    float tagTop = r.top + (r.bottom - r.top) - 26 * s, limit = r.right - 31 * s, tx = r.left + 10 * s;
    std::vector<std::wstring> chips;
    chips.push_back(row.label);
    chips.insert(chips.end(), row.tags.begin(), row.tags.end());
    for (auto& chip : chips) {
        if (chip.empty()) continue;
        float w = measureText(chip, formats.badge.Get()) + 10 * s;
        // A chip that is too wide is left out, but a narrower one after it may still find room.
        if (tx + w > limit) continue;
        Rect cr = D2D1::RectF(tx, tagTop, tx + w, tagTop + 16 * s);
        areas.tagChipRects.push_back(cr);
        areas.tagChipTexts.push_back(chip);
        areas.tagChipRows.push_back(k);
        pen.fillRound(cr, 4 * s, c.idle);
        drawPanelText(pen, chip, formats.badge.Get(), D2D1::RectF(cr.left + 5 * s, cr.top, cr.right - 4 * s, cr.bottom),
                      c.secondary, 0, 2, false, 0, 400);
        tx += w + 5 * s;
    }
    // The upper bound matters only for a row so narrow that even its left padding lies past that
    // point.
    float ax = std::min(tx, r.right - 26 * s);
    Rect add = D2D1::RectF(ax, tagTop, ax + 16 * s, tagTop + 16 * s);
    // Exactly one button is recorded per painted row, in the order of rowRects.
    // Areas::addTagButton depends on this to match the two lists by index.
    areas.addTagRects.push_back(add);
    bool addHovered = hover.addTag == k;
    pen.fillRound(add, 4 * s, addHovered ? c.hover : c.idle);
    uint32_t plus = addHovered ? c.text : c.secondary;
    float cx = (add.left + add.right) / 2, cy = (add.top + add.bottom) / 2;
    pen.line(D2D1::Point2F(cx - 4 * s, cy), D2D1::Point2F(cx + 4 * s, cy), plus, 1.3f * s);
    pen.line(D2D1::Point2F(cx, cy - 4 * s), D2D1::Point2F(cx, cy + 4 * s), plus, 1.3f * s);
}

void WinClipboard::paintScrollBar(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    float V = areas.listBottom - areas.listTop, C = list.contentHeight() * s;
    // One pixel of tolerance keeps a rounding difference from bringing up a bar, and it also keeps
    // the divisor C - V above zero.
    if (V + 1 < C && V > 10) {
        // The thumb takes the same share of the track as the view of the content, but at least 24
        // DIPs. With V = 364 and C = 1456 it is 91 high; a scroll of 546 out of 1092 puts it
        // halfway, 136.5 below the top of the list.
        float T = std::max(V * V / C, 24 * s);
        float f = std::clamp(list.scrollY / (C - V), 0.0f, 1.0f);
        areas.thumbTop = areas.listTop + (V - T) * f;
        areas.thumbBottom = areas.thumbTop + T;
        pen.fillRound(D2D1::RectF(W - 7 * s, areas.thumbTop, W - 3 * s, areas.thumbBottom), 2 * s, c.thumb);
        // The area that takes the pointer is 8 DIPs wide, twice the drawn thumb, so it is easier
        // to grab.
        areas.scrollBar = D2D1::RectF(W - 10 * s, areas.listTop, W - 2 * s, areas.listBottom);
    } else {
        areas.scrollBar = Rect{};
        areas.thumbTop = areas.thumbBottom = 0;
    }
}

// Finds the tip for what the pointer is over, from the hover state and the rectangles of the last
// paint. Text and anchor are cleared first, and the call succeeds only when both have been filled.
bool WinClipboard::tipAt(std::wstring& text, Rect& anchor) {
    text.clear();
    anchor = Rect{};
    auto give = [&](const wchar_t* key, const Rect& r) {
        text = tr(key);
        anchor = r;
        return true;
    };
    auto chipRect = [](const std::vector<Rect>& rects, const std::vector<int>& owners, int tab, Rect& out) {
        for (size_t i = 0; i < rects.size(); ++i)
            if (owners[i] == tab) {
                out = rects[i];
                return true;
            }
        return false;
    };
    // The lambda lets the search end at the first match; its result is not used, as the return
    // below checks text and anchor themselves. The order of the tests is thus the order of
    // precedence.
    [&] {
        if (hover.pin) return give(L"clip.pinWindow", areas.pin);
        if (hover.close) return give(L"clip.close", areas.close);
        int first = tabs.firstVisible();
        Rect r{};
        if (manager.open) {
            if (hover.managerChip == first && !hover.managerDelete &&
                chipRect(manager.chipRects, manager.chipTabs, first, r))
                return give(L"clip.defaultCategory", r);
            // Reached when the pointer is on the delete mark of the first chip, or when that chip
            // has no rectangle: there is no tip then.
            if (hover.managerChip == first) return false;
        } else if (hover.tab == first && hover.tab >= 0 && chipRect(areas.tabRects, areas.tabRectTabs, first, r)) {
            return give(L"clip.defaultCategory", r);
        }
        if (hover.addCategory && manager.addRect.right > manager.addRect.left)
            return give(L"clip.addShort", manager.addRect);
        if (hover.filter) return give(L"setting.filter", areas.filterButton);
        if (hover.manager) return give(L"clip.categorySettings", areas.managerButton);
        if (hover.row >= 0 && hover.action >= 1 && hover.action <= 4) {
            const wchar_t* keys[4] = {L"setting.copy", L"setting.favorite", L"clip.pinToScreen", L"setting.delete"};
            return give(keys[hover.action - 1], areas.actionRects[hover.action - 1]);
        }
        // The add button wins over a tag chip, and the bound on the index guards against a hover
        // state older than the last paint.
        if (hover.addTag < 0 && hover.tagChip >= 0 && hover.tagChip < int(areas.tagChipRects.size()))
            return give(L"clip.tagEdit", areas.tagChipRects[hover.tagChip]);
        if (hover.addTag >= 0) return give(L"clip.tagAdd", areas.addTagButton(hover.addTag));
        return false;
    }();
    return !text.empty() && anchor.right > anchor.left;
}

// Pairs the two lists by index, so it gives an empty rectangle for a row that was not painted;
// tipAt() then shows no tip.
WinClipboard::Rect WinClipboard::Areas::addTagButton(int visibleRow) const {
    for (size_t i = 0; i < rowRectRows.size() && i < addTagRects.size(); ++i)
        if (rowRectRows[i] == visibleRow) return addTagRects[i];
    return Rect{};
}

void WinClipboard::Manager::forgetAreas() {
    upperRect = hiddenRect = addRect = Rect{};
    chipRects.clear();
    chipTabs.clear();
}

// Returns the tab's index and not the chip's position in the list, or -1 where there is no chip.
int WinClipboard::Manager::chipAt(POINT p) const {
    for (size_t i = 0; i < chipRects.size(); ++i)
        if (rectContainsPoint(chipRects[i], p)) return chipTabs[i];
    return -1;
}

// Only tabs with a negative id have a delete mark. It is a square of 11 DIPs in the upper right
// corner: for a chip with right 100 and top 50 at scale 1 it spans 86 to 97 and 52 to 63.
bool WinClipboard::isOverManagerDeleteMark(int tab, POINT p) const {
    if (!tabs.valid(tab) || tabs.items[tab].id >= 0) return false;
    for (size_t i = 0; i < manager.chipRects.size(); ++i)
        if (manager.chipTabs[i] == tab) {
            const Rect& r = manager.chipRects[i];
            float s = scale;
            return rectContainsPoint(D2D1::RectF(r.right - 14 * s, r.top + 2 * s, r.right - 3 * s, r.top + 13 * s), p);
        }
    return false;
}

// Empties the popup's rectangle as well, which stays empty until the next paintFrame sets it.
void WinClipboard::FilterPopup::forgetChips() {
    rect = Rect{};
    chipRects.clear();
    chipTags.clear();
}

int WinClipboard::FilterPopup::chipAt(POINT p) const {
    for (size_t i = 0; i < chipRects.size(); ++i)
        if (rectContainsPoint(chipRects[i], p)) return chipTags[i];
    return -1;
}

// The mark is centred 5 DIPs inside the chip's upper right corner and reaches 7 each way, so it
// stands out by 2. For a chip with right 100 and top 50 it spans 88 to 102 and 48 to 62. Most of
// it also lies within the chip, so a caller that tells the two apart has to ask here before
// chipAt().
int WinClipboard::filterChipDeleteAt(POINT p) const {
    float s = scale;
    for (size_t i = 0; i < filterPopup.chipRects.size(); ++i) {
        const Rect& r = filterPopup.chipRects[i];
        float cx = r.right - 5 * s, cy = r.top + 5 * s;
        if (rectContainsPoint(D2D1::RectF(cx - 7 * s, cy - 7 * s, cx + 7 * s, cy + 7 * s), p))
            return filterPopup.chipTags[i];
    }
    return -1;
}
