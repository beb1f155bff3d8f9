// The panel's painting: the whole frame drawn from the panel's state on every paint, on the CPU or (with the overlays,
// pictures and file icons) with Direct2D, recording the rectangles that the input handlers and the tip query test the
// pointer against.
#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelPen.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ColorText.h"
#include "Core/SystemInfo.h"
#include "Nimb/Canvas.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;
using Rect = D2D1_RECT_F;

namespace {

constexpr wchar_t kGlyphTitle = 0xE636, kGlyphPin = 0xE612, kGlyphClose = 0xE624, kGlyphFilter = 0xE66D,
                  kGlyphManager = 0xE649, kGlyphFile = 0xE649, kGlyphCopy = 0xE647, kGlyphFavorite = 0xE69B,
                  kGlyphDelete = 0xE65B, kGlyphImage = 0xE675, kGlyphFolder = 0xE61C;

uint32_t pickColor(uint32_t light, uint32_t dark) { return isDarkTheme ? dark : light; }

// The colour of a solid brush, 0xRRGGBBAA (transparent for another brush).
uint32_t rgbaOf(ID2D1Brush* brush) {
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> solid;
    if (!brush || FAILED(brush->QueryInterface(IID_PPV_ARGS(&solid)))) return 0;
    const D2D1_COLOR_F c = solid->GetColor();
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a * brush->GetOpacity());
}

uint64_t nowTicks() { return GetTickCount64(); }

// Strength 0..1 of a flash started at that tick (0: none): eased in over 50 ms, held until 200 ms, eased out by 300.
float flashLevel(uint64_t start) {
    if (!start) return 0;
    float t = float(nowTicks() - start), p;
    if (t < 50) p = t / 50;
    else if (t <= 200) return 1;
    else p = std::clamp((300 - t) / 100, 0.0f, 1.0f);
    return p * p * (3 - 2 * p);  // smooth step
}

}  // namespace

void drawPanelText(ID2D1DeviceContext* context, const std::wstring& text, IDWriteTextFormat* format, const Rect& rect,
                   ID2D1Brush* brush, int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight) {
    if (!context || !brush) return;
    PanelPen pen(context);
    drawPanelText(pen, text, format, rect, rgbaOf(brush), textAlign, paragraphAlign, wrap, lineHeight, weight);
}

void drawPanelText(PanelPen& pen, const std::wstring& text, IDWriteTextFormat* format, const Rect& rect, uint32_t rgba,
                   int textAlign, int paragraphAlign, bool wrap, float lineHeight, int weight) {
    if (text.empty() || !format || rect.right <= rect.left || rect.bottom <= rect.top) return;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format,
                                                       rect.right - rect.left, rect.bottom - rect.top, &layout)))
        return;
    layout->SetWordWrapping(wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT(textAlign));
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT(paragraphAlign));
    if (lineHeight > 0) layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineHeight, lineHeight * 0.75f);
    if (weight != 400) layout->SetFontWeight(DWRITE_FONT_WEIGHT(weight), DWRITE_TEXT_RANGE{0, UINT32(text.size())});
    DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
    ComPtr<IDWriteInlineObject> sign;
    if (SUCCEEDED(device->dwriteFactory->CreateEllipsisTrimmingSign(layout.Get(), &sign)))
        layout->SetTrimming(&trimming, sign.Get());
    pen.text(layout.Get(), D2D1::Point2F(rect.left, rect.top), rgba);
}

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

void WinClipboard::ensureTextFormats() {
    if (titleFormat && formatScale == scale) return;
    titleFormat.Reset();
    bodyFormat.Reset();
    smallFormat.Reset();
    chipFormat.Reset();
    badgeFormat.Reset();
    iconFormat = nullptr;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    auto make = [&](float dips, ComPtr<IDWriteTextFormat>& out) { out = panelTextFormat(dips * scale, true); };
    make(12, titleFormat);
    make(13, bodyFormat);
    make(11, smallFormat);
    make(12, chipFormat);
    make(11, badgeFormat);
    iconFormat = device->textFormat(L"font_family");
    formatScale = scale;
}

void WinClipboard::render() {
    WinBase::render();
    // The window's own first layout, before any list is loaded, paints nothing: the paint that counts follows.
    if (!canvas || !created) return;
    ensureTextFormats();
    paint();
}

float WinClipboard::measureText(const std::wstring& text, IDWriteTextFormat* format) {
    if (text.empty() || !format) return 0;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return 0;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, 4096, 128,
                                                       &layout)))
        return 0;
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return 0;
    return metrics.widthIncludingTrailingWhitespace;
}

void WinClipboard::drawIcon(ID2D1DeviceContext* context, wchar_t glyph, const Rect& rect, ID2D1Brush* brush,
                            float size) {
    if (!context || !brush) return;
    PanelPen pen(context);
    drawIcon(pen, glyph, rect, rgbaOf(brush), size);
}

void WinClipboard::drawIcon(PanelPen& pen, wchar_t glyph, const Rect& rect, uint32_t rgba, float size) {
    if (!iconFormat) return;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return;
    wchar_t text[2] = {glyph, 0};
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text, 1, iconFormat, rect.right - rect.left,
                                                       rect.bottom - rect.top, &layout)))
        return;
    layout->SetFontSize(size, DWRITE_TEXT_RANGE{0, 1});
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    pen.text(layout.Get(), D2D1::Point2F(rect.left, rect.top), rgba);
}

std::wstring WinClipboard::emptyStateText() const {
    if (rows.empty() && Setting::instance && ClipboardStore::of(*Setting::instance).clipboardFowUnreadable)
        return tr(L"setting.clipboardEncryptUnreadable");
    if (currentTab >= 0 && currentTab < int(tabs.size()) && tabs[currentTab].id == ClipTabId::Favorite)
        return tr(L"clip.noFavorite");
    if (!rows.empty()) return tr(L"clip.noMatch");
    return tr(L"setting.noClipboardHistory");
}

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

bool WinClipboard::paintsOnCpu() const {
    // The overlays and the rows' pictures and file icons are drawn with Direct2D.
    if (!Nimb::drawsOnCpu(this) || managerOpen || filterPopupOpen || nameDialogOpen || isTagEditorOpen() ||
        deleteConfirmTab >= 0)
        return false;
    for (int index : visibleRows)
        if (index >= 0 && index < int(rows.size())) {
            const std::wstring& kind = rows[index].kind;
            if (kind == L"image" || kind == L"screenshot" || kind == L"record" || kind == L"files") return false;
        }
    return true;
}

void WinClipboard::paint() {
    if (!canvas || !hwnd) return;
    if (paintsOnCpu()) {
        const int w = int(canvas->width), h = int(canvas->height);
        if (w <= 0 || h <= 0) return;
        PanelPen pen(w, h);
        paintFrame(pen);
        canvas->visual->setBrush(std::make_shared<Nimb::PixelBrush>(compositor, w, h, std::move(pen.pixels())));
        return;
    }
    // After frames from the CPU the canvas shows its own surface again.
    if (dynamic_cast<Nimb::PixelBrush*>(canvas->visual->brush().get())) canvas->releaseDeviceResources();
    ID2D1DeviceContext* context = canvas->beginDraw();
    if (!context) return;
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    PanelPen pen(context);
    paintFrame(pen);
    canvas->endDraw();
}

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

    searchAreaRect = D2D1::RectF(10 * s, 48 * s, W - 90 * s, 80 * s);
    filterButtonRect = D2D1::RectF(W - 42 * s, 48 * s, W - 10 * s, 80 * s);
    managerButtonRect = D2D1::RectF(W - 82 * s, 48 * s, W - 50 * s, 80 * s);
    listTop = 126 * s;
    listBottom = H - 10 * s;
    closeRect = D2D1::RectF(W - 36 * s, 7 * s, W - 10 * s, 33 * s);
    pinRect = D2D1::RectF(W - 68 * s, 7 * s, W - 42 * s, 33 * s);

    paintTitleBar(pen, c);

    // Search row.
    Rect inset = D2D1::RectF(searchAreaRect.left + 10 * s, searchAreaRect.top, searchAreaRect.right - 10 * s,
                             searchAreaRect.bottom);
    if (managerOpen || filterPopupOpen) {
        drawPanelText(pen, tr(managerOpen ? L"clip.categorySettings" : L"clip.tagFilterTitle"),
                      bodyFormat.Get(), inset, c.text, 0, 2, false, 0, 600);
    } else if (nameDialogOpen || isTagEditorOpen()) {
        const uint32_t field = pickColor(0xF5F4F4FF, 0x1A1A1AFF);
        pen.fillRound(searchAreaRect, 8 * s, field);
        drawPanelText(pen, tr(L"clip.searchPlaceholder"), bodyFormat.Get(), inset, c.secondary, 0, 2,
                      false, 0, 400);
    }

    tabRects.clear();
    tabRectTabs.clear();
    if (!managerOpen && !filterPopupOpen) paintTabStrip(pen, c);

    popupRect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, H - 10 * s);
    // The overlays draw with Direct2D only (the CPU does not draw while one is open).
    ID2D1DeviceContext* context = pen.context();
    Brushes b;
    if (context) {
        auto brush = [&](uint32_t rgba) { return ToolbarChrome::makeSolidBrush(context, rgba); };
        b = Brushes{brush(c.background), brush(c.border), brush(c.card),  brush(c.text),       brush(c.secondary),
                    brush(c.selected),   brush(c.hover),  brush(c.idle),  brush(c.red),        brush(c.thumb),
                    brush(c.green),      brush(c.squareIdle), brush(c.squareHover)};
    }
    if (managerOpen && context) {
        paintManager(context, b);
    } else {
        managerUpperRect = hiddenListRect = addCategoryRect = Rect{};
        managerRects.clear();
        managerRectTabs.clear();
    }
    if (!managerOpen && !filterPopupOpen) {
        paintRows(pen, c);
        paintScrollBar(pen, c);
        if (visibleRows.empty()) {
            float m = listTop + 0.4f * (listBottom - listTop);
            drawPanelText(pen, emptyStateText(), bodyFormat.Get(),
                          D2D1::RectF(10 * s + 20 * s, m - 50 * s, W - 10 * s - 20 * s, m + 50 * s),
                          c.secondary, 2, 2, true, 0, 400);
        }
    }
    if (!context) return;
    if (filterPopupOpen && !managerOpen) paintFilterPopup(context, b);
    paintNameDialog(context, b);
    paintDeleteConfirm(context, b);
}

void WinClipboard::paintTitleBar(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    drawIcon(pen, kGlyphTitle, D2D1::RectF(12 * s, 12 * s, 28 * s, 28 * s), c.green, 16 * s);
    drawPanelText(pen, L"Korvane " + tr(L"setting.historyTabClipboard"), titleFormat.Get(),
                  D2D1::RectF(34 * s, 0, pinRect.left - 8 * s, 40 * s), c.text, 0, 2, false, 0, 400);
    if (pinned) {
        pen.fillRound(pinRect, 7 * s, c.green);
        const uint32_t white = 0xFFFFFFFF;
        drawIcon(pen, kGlyphPin, pinRect, white, 14 * s);
    } else if (pinHovered) {
        pen.fillRound(pinRect, 7 * s, c.squareHover);
        drawIcon(pen, kGlyphPin, pinRect, c.text, 14 * s);
    } else {
        drawIcon(pen, kGlyphPin, pinRect, c.secondary, 14 * s);
    }
    if (closeHovered) pen.fillRound(closeRect, 7 * s, c.squareHover);
    drawIcon(pen, kGlyphClose, closeRect, closeHovered ? c.text : c.secondary, 14 * s);
    const uint32_t line = pickColor(0xE6E3E366, 0x3A3A3A66);
    pen.line(D2D1::Point2F(10 * s, 40 * s), D2D1::Point2F(W - 10 * s, 40 * s), line, 1);

    bool filterActive = filterHovered || filterPopupOpen;
    pen.fillRound(filterButtonRect, 8 * s, filterActive ? c.squareHover : c.squareIdle);
    drawIcon(pen, kGlyphFilter, filterButtonRect,
             filterPopupOpen ? c.green : filterHovered ? c.text : c.secondary, 16 * s);
    bool managerActive = managerHovered || managerOpen;
    pen.fillRound(managerButtonRect, 8 * s, managerActive ? c.squareHover : c.squareIdle);
    drawIcon(pen, kGlyphManager, managerButtonRect,
             managerOpen ? c.green : managerHovered ? c.text : c.secondary, 16 * s);
}

float WinClipboard::tabChipWidth(const ClipTab& tab) {
    if (tab.id == ClipTabId::Favorite || isSingleSymbol(tab.label)) return 26 * scale;
    return std::max(measureText(tab.label, chipFormat.Get()) + 16 * scale, 26 * scale);
}

void WinClipboard::paintTabStrip(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    tabStripRect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, 116 * s);
    auto paintChip = [&](int index, const Rect& r) {
        const ClipTab& tab = tabs[index];
        tabRects.push_back(r);
        tabRectTabs.push_back(index);
        if (index == currentTab) pen.fillRound(r, 7 * s, c.selected);
        else if (index == hoveredTab) pen.fillRound(r, 7 * s, c.hover);
        uint32_t color = index == currentTab ? c.text : c.secondary;
        if (tab.id == ClipTabId::Favorite) drawIcon(pen, kGlyphFavorite, r, color, 13 * s);
        else drawPanelText(pen, tab.label, chipFormat.Get(), r, color, 2, 2, false, 0, 400);
    };
    int first = firstVisibleTab();
    if (first >= int(tabs.size()) || tabs[first].hidden) return;
    float w0 = tabChipWidth(tabs[first]);
    paintChip(first, D2D1::RectF(10 * s, 90 * s, 10 * s + w0, 116 * s));
    float x0 = 10 * s + w0 + 5 * s, end = W - 10 * s;
    std::vector<std::pair<int, float>> others;
    float length = 0;
    for (int i = 0; i < int(tabs.size()); ++i) {
        if (i == first || tabs[i].hidden) continue;
        float w = tabChipWidth(tabs[i]);
        others.push_back({i, w});
        length += 5 * s + w;
    }
    tabScrollMax = std::max(0.0f, length - (end - x0));
    tabScroll = std::clamp(tabScroll, 0.0f, tabScrollMax);
    pen.pushClip(D2D1::RectF(x0, 90 * s, end, 116 * s));
    float x = x0 - tabScroll;
    for (auto& [index, w] : others) {
        paintChip(index, D2D1::RectF(x, 90 * s, x + w, 116 * s));
        x += w + 5 * s;
    }
    pen.popClip();
}

ID2D1Bitmap* WinClipboard::thumbnail(ID2D1DeviceContext* context, const std::wstring& path, int& width,
                                     int& height) {
    width = height = 0;
    auto found = bitmapCache.find(path);
    if (found != bitmapCache.end()) {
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
            float k = std::min({scale * 200 / float(h), scale * 240 / float(w), 1.0f});
            UINT sw = std::max(1u, UINT(std::lround(w * k))), sh = std::max(1u, UINT(std::lround(h * k)));
            ComPtr<IWICBitmapScaler> scaler;
            ComPtr<IWICFormatConverter> converter;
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
    auto& entry = bitmapCache[path] = thumb;
    width = entry.width;
    height = entry.height;
    return entry.bitmap.Get();
}

void WinClipboard::forgetRowAreas() {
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

void WinClipboard::paintRows(PanelPen& pen, const Palette& c) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    forgetRowAreas();
    pen.pushClip(D2D1::RectF(10 * s, listTop, W - 10 * s, listBottom));
    for (int k = 0; k < int(visibleRows.size()); ++k) {
        float y = listTop + rowTops[k] * s - scrollY, h = rowHeights[k] * s;
        if (y + h < listTop - 1) continue;
        if (y > listBottom + 1) break;
        if (rows[visibleRows[k]].kind == L"text") {
            measureTextRow(k);
            y = listTop + rowTops[k] * s - scrollY;
            h = rowHeights[k] * s;
        }
        Rect r = D2D1::RectF(10 * s, y, W - 10 * s, y + h);
        rowRects.push_back(r);
        rowRectRows.push_back(k);
        paintRow(pen, c, k, r);
    }
    std::wstring badge = trWithArg(L"clip.totalCount", std::to_wstring(shownCount));
    if (!badge.empty() && badgeFormat.Get()) {
        float w = measureText(badge, badgeFormat.Get());
        float right = W - 10 * s;
        Rect box = D2D1::RectF(right - 18 * s - w, listBottom - 22 * s, right - 4 * s, listBottom - 4 * s);
        pen.fillRound(box, 9 * s, c.idle);
        drawPanelText(pen, badge, badgeFormat.Get(), box, c.secondary, 2, 2, false, 0, 400);
    }
    pen.popClip();
}

void WinClipboard::paintRow(PanelPen& pen, const Palette& c, int k, const Rect& r) {
    float s = scale, y = r.top, h = r.bottom - r.top;
    resolveAnimatedLabel(rows[visibleRows[k]]);
    const ClipRow& row = rows[visibleRows[k]];
    pen.fillRound(r, 8 * s, c.card);
    if (k == flashRow) {
        float level = flashLevel(flashStart);
        Rect f = D2D1::RectF(std::round(r.left) + 1, std::round(r.top) + 1, std::round(r.right) - 1,
                             std::round(r.bottom) - 1);
        if (level > 0.01f && f.right > f.left && f.bottom > f.top) {
            const uint32_t flash = 0x34C75900 | uint32_t(std::lround(level * 255));
            float radius = std::max(1.0f, 7 * s);
            pen.strokeRound(f, radius, flash, 2);
        }
    }
    // Header: date and size.
    Rect dateRect = D2D1::RectF(r.left + 10 * s, y + 8 * s, r.right - 120 * s, y + 26 * s);
    std::wstring date = clipDateLabel(row.item.createdAt);
    drawPanelText(pen, date, smallFormat.Get(), dateRect, c.secondary, 0, 0, false, 0, 400);
    std::wstring meta = row.mediaInfo;
    if (meta.empty() && (row.kind == L"image" || row.kind == L"screenshot") && row.item.width > 0 &&
        row.item.height > 0)
        meta = std::to_wstring(row.item.width) + L"\u00D7" + std::to_wstring(row.item.height);
    if (!meta.empty()) {
        float x = dateRect.left + measureText(date, smallFormat.Get()) + 8 * s;
        drawPanelText(pen, meta, smallFormat.Get(), D2D1::RectF(x, dateRect.top, dateRect.right, dateRect.bottom),
                      c.secondary, 0, 0, false, 0, 400);
    }
    // Row buttons of the hovered row.
    if (k == hoveredRow) {
        const wchar_t glyphs[4] = {kGlyphCopy, kGlyphFavorite, kGlyphPin, kGlyphDelete};
        bool favorite = Setting::instance && Setting::instance->isFavorite(row.item);
        const uint32_t orange = 0xF5A623FF;
        for (int i = 0; i < 4; ++i) {
            float left = r.right - 102 * s + 24 * s * i;
            Rect button = D2D1::RectF(left, y + 10 * s, left + 20 * s, y + 30 * s);
            actionRects[i] = button;
            bool hovered = hoveredAction == i + 1;
            pen.fillRound(button, 6 * s, hovered ? c.hover : c.idle);
            uint32_t color = c.secondary;
            if (i == 1 && favorite) color = orange;
            else if (hovered) color = i == 3 ? c.red : c.text;
            drawIcon(pen, glyphs[i], button, color, 12 * s);
        }
    }
    // Content.
    float x = r.left + 10 * s, t = y + 32 * s, content = (r.right - r.left) - 20 * s;
    ID2D1DeviceContext* context = pen.context();  // pictures and file icons: Direct2D only
    if (row.kind == L"image" || row.kind == L"screenshot" || row.kind == L"record") {
        int w = 0, hh = 0;
        ID2D1Bitmap* bitmap = context ? thumbnail(context, row.previewPath, w, hh) : nullptr;
        if (bitmap && w >= 1 && hh >= 1) {
            Rect box = D2D1::RectF(x, t, x + float(w), t + float(hh));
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
                brush->SetTransform(D2D1::Matrix3x2F::Translation(x, t));
                context->FillGeometry(geometry.Get(), brush.Get());
            } else {
                context->DrawBitmap(bitmap, box, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            }
        } else {
            drawIcon(pen, kGlyphImage, D2D1::RectF(x, t, x + content, t + std::max(h - 70 * s, 24 * s)),
                     c.secondary, 20 * s);
        }
    } else if (row.kind == L"files") {
        std::wstring path = row.item.files.empty() ? L"" : row.item.files[0];
        Rect box = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
        bool folder = !path.empty() && folderExists(path);
        int w = 0, hh = 0;
        ID2D1Bitmap* icon =
            path.empty() || !context ? nullptr : thumbnail(context, cachedFileIconPath(path, folder), w, hh);
        if (icon) context->DrawBitmap(icon, D2D1::RectF(x + 1 * s, t + 5 * s, x + 35 * s, t + 39 * s));
        else drawIcon(pen, folder ? kGlyphFolder : kGlyphFile, box, c.secondary, 20 * s);
        std::wstring name = fileNameOf(path);
        drawPanelText(pen, name.empty() ? path : name, bodyFormat.Get(),
                      D2D1::RectF(x + 46 * s, t + 5.5f * s, x + content, t + 23.5f * s), c.text, 0, 0, false, 0, 400);
        std::wstring second = row.item.files.size() < 2
                                  ? parentFolderName(path)
                                  : trWithArg(L"clip.itemCount", std::to_wstring(row.item.files.size()));
        drawPanelText(pen, second, smallFormat.Get(), D2D1::RectF(x + 46 * s, t + 23.5f * s, x + content, t + 38.5f * s),
                      c.secondary, 0, 0, false, 0, 400);
    } else if (row.isColor) {
        Rect swatch = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
        const uint32_t fill = row.color << 8 | 0xFF;
        const uint32_t outline = pickColor(0x00000026, 0xFFFFFF33);
        pen.fillRound(swatch, 6 * s, fill);
        pen.strokeRound(swatch, 6 * s, outline, 1);
        std::wstring values[2] = {formatColorHex(row.color), formatColorRgb(row.color)};
        if (row.colorIsRgb) std::swap(values[0], values[1]);
        for (int i = 0; i < 2; ++i) {
            IDWriteTextFormat* format = i == 0 ? bodyFormat.Get() : smallFormat.Get();
            float top = i == 0 ? t + 5.5f * s : t + 23.5f * s, bottom = i == 0 ? t + 23.5f * s : t + 38.5f * s;
            Rect entry = D2D1::RectF(x + 44 * s, top, x + 44 * s + measureText(values[i], format) + 8 * s, bottom);
            int index = int(entryRects.size());
            entryRects.push_back(entry);
            entryTexts.push_back(values[i]);
            entryRows.push_back(k);
            uint32_t color = i == 0 ? c.text : c.secondary;
            float level = index == entryFlash ? entryFlashLevel() : 0;
            if (level > 0.01f) {
                // Towards the accent green by the flash's level.
                auto mix = [&](int shift, uint32_t target) {
                    const float a = float((color >> shift) & 0xFF);
                    return uint32_t(std::clamp(std::round(a + (float(target) - a) * level), 0.0f, 255.0f)) << shift;
                };
                color = mix(24, 0x34) | mix(16, 0xC7) | mix(8, 0x59) | mix(0, 0xFF);
            }
            drawPanelText(pen, values[i], format, entry, color, 0, 0, false, 0,
                          index == hoveredEntry ? 700 : 400);
        }
    } else {
        float th = rowTextHeights[k] > 0 ? rowTextHeights[k] : 18;
        drawPanelText(pen, previewText(row.text()), bodyFormat.Get(), D2D1::RectF(x, t, x + content, t + th * s),
                      c.text, 0, 0, true, 18 * s, 400);
    }
    // Tag line.
    float tagTop = y + h - 26 * s, limit = r.right - 31 * s, tx = r.left + 10 * s;
    std::vector<std::wstring> chips;
    chips.push_back(row.label);
    chips.insert(chips.end(), row.tags.begin(), row.tags.end());
    for (auto& chip : chips) {
        if (chip.empty()) continue;
        float w = measureText(chip, badgeFormat.Get()) + 10 * s;
        if (tx + w > limit) continue;
        Rect cr = D2D1::RectF(tx, tagTop, tx + w, tagTop + 16 * s);
        tagChipRects.push_back(cr);
        tagChipTexts.push_back(chip);
        tagChipRows.push_back(k);
        pen.fillRound(cr, 4 * s, c.idle);
        drawPanelText(pen, chip, badgeFormat.Get(), D2D1::RectF(cr.left + 5 * s, cr.top, cr.right - 4 * s, cr.bottom),
                      c.secondary, 0, 2, false, 0, 400);
        tx += w + 5 * s;
    }
    float ax = std::min(tx, r.right - 26 * s);
    Rect add = D2D1::RectF(ax, tagTop, ax + 16 * s, tagTop + 16 * s);
    addTagRects.push_back(add);
    bool addHovered = hoveredAddTag == k;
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
    float V = listBottom - listTop, C = contentHeight() * s;
    if (V + 1 < C && V > 10) {
        float T = std::max(V * V / C, 24 * s);
        float f = std::clamp(scrollY / (C - V), 0.0f, 1.0f);
        thumbTop = listTop + (V - T) * f;
        thumbBottom = thumbTop + T;
        pen.fillRound(D2D1::RectF(W - 7 * s, thumbTop, W - 3 * s, thumbBottom), 2 * s, c.thumb);
        scrollBarRect = D2D1::RectF(W - 10 * s, listTop, W - 2 * s, listBottom);
    } else {
        scrollBarRect = Rect{};
        thumbTop = thumbBottom = 0;
    }
}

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
    [&] {
        if (pinHovered) return give(L"clip.pinWindow", pinRect);
        if (closeHovered) return give(L"clip.close", closeRect);
        int first = firstVisibleTab();
        Rect r{};
        if (managerOpen) {
            if (hoveredManagerChip == first && !managerDeleteHovered &&
                chipRect(managerRects, managerRectTabs, first, r))
                return give(L"clip.defaultCategory", r);
            if (hoveredManagerChip == first) return false;
        } else if (hoveredTab == first && hoveredTab >= 0 && chipRect(tabRects, tabRectTabs, first, r)) {
            return give(L"clip.defaultCategory", r);
        }
        if (addCategoryHovered && addCategoryRect.right > addCategoryRect.left)
            return give(L"clip.addShort", addCategoryRect);
        if (filterHovered) return give(L"setting.filter", filterButtonRect);
        if (managerHovered) return give(L"clip.categorySettings", managerButtonRect);
        if (hoveredRow >= 0 && hoveredAction >= 1 && hoveredAction <= 4) {
            const wchar_t* keys[4] = {L"setting.copy", L"setting.favorite", L"clip.pinToScreen", L"setting.delete"};
            return give(keys[hoveredAction - 1], actionRects[hoveredAction - 1]);
        }
        if (hoveredAddTag < 0 && hoveredTagChip >= 0 && hoveredTagChip < int(tagChipRects.size()))
            return give(L"clip.tagEdit", tagChipRects[hoveredTagChip]);
        if (hoveredAddTag >= 0) return give(L"clip.tagAdd", addTagButtonRect(hoveredAddTag));
        return false;
    }();
    return !text.empty() && anchor.right > anchor.left;
}

WinClipboard::Rect WinClipboard::addTagButtonRect(int visibleRow) const {
    for (size_t i = 0; i < rowRectRows.size() && i < addTagRects.size(); ++i)
        if (rowRectRows[i] == visibleRow) return addTagRects[i];
    return Rect{};
}

int WinClipboard::managerChipAt(POINT p) const {
    for (size_t i = 0; i < managerRects.size(); ++i)
        if (rectContainsPoint(managerRects[i], p)) return managerRectTabs[i];
    return -1;
}

bool WinClipboard::isOverManagerDeleteMark(int tab, POINT p) const {
    if (tab < 0 || tab >= int(tabs.size()) || tabs[tab].id >= 0) return false;
    for (size_t i = 0; i < managerRects.size(); ++i)
        if (managerRectTabs[i] == tab) {
            const Rect& r = managerRects[i];
            float s = scale;
            return rectContainsPoint(D2D1::RectF(r.right - 14 * s, r.top + 2 * s, r.right - 3 * s, r.top + 13 * s), p);
        }
    return false;
}

int WinClipboard::filterChipAt(POINT p) const {
    for (size_t i = 0; i < popupChipRects.size(); ++i)
        if (rectContainsPoint(popupChipRects[i], p)) return popupChipTags[i];
    return -1;
}

int WinClipboard::filterChipDeleteAt(POINT p) const {
    float s = scale;
    for (size_t i = 0; i < popupChipRects.size(); ++i) {
        const Rect& r = popupChipRects[i];
        float cx = r.right - 5 * s, cy = r.top + 5 * s;
        if (rectContainsPoint(D2D1::RectF(cx - 7 * s, cy - 7 * s, cx + 7 * s, cy + 7 * s), p)) return popupChipTags[i];
    }
    return -1;
}
