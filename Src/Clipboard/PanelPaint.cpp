// The panel's painting: the whole frame drawn with Direct2D from the panel's state on every paint, recording the
// rectangles that the input handlers and the tip query test the pointer against.
#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ColorText.h"
#include "Core/SystemInfo.h"
#include "Nimb/Canvas.h"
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

ComPtr<ID2D1SolidColorBrush> brushOf(ID2D1DeviceContext* context, uint32_t light, uint32_t dark) {
    return ToolbarChrome::makeSolidBrush(context, isDarkTheme ? dark : light);
}

void fillRound(ID2D1DeviceContext* context, const Rect& r, float radius, ID2D1Brush* brush) {
    if (brush && r.right > r.left && r.bottom > r.top)
        context->FillRoundedRectangle(D2D1::RoundedRect(r, radius, radius), brush);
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
    if (text.empty() || !format || !brush || rect.right <= rect.left || rect.bottom <= rect.top) return;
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
    context->DrawTextLayout(D2D1::Point2F(rect.left, rect.top), layout.Get(), brush,
                            D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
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
    if (!canvas) return;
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
    if (!iconFormat || !brush) return;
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
    context->DrawTextLayout(D2D1::Point2F(rect.left, rect.top), layout.Get(), brush);
}

std::wstring WinClipboard::emptyStateText() const {
    if (rows.empty() && Setting::instance && ClipboardStore::of(*Setting::instance).clipboardFowUnreadable)
        return tr(L"setting.clipboardEncryptUnreadable");
    if (currentTab >= 0 && currentTab < int(tabs.size()) && tabs[currentTab].id == ClipTabId::Favorite)
        return tr(L"clip.noFavorite");
    if (!rows.empty()) return tr(L"clip.noMatch");
    return tr(L"setting.noClipboardHistory");
}

void WinClipboard::paint() {
    if (!canvas || !hwnd) return;
    ID2D1DeviceContext* context = canvas->beginDraw();
    if (!context) return;
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right), H = float(client.bottom);
    Brushes b;
    b.background = brushOf(context, 0xFFFFFFFF, 0x262626FF);
    b.border = brushOf(context, 0xE6E3E3FF, 0x3A3A3AFF);
    b.card = brushOf(context, 0xF6F5F5FF, 0x1E1E1EFF);
    b.text = brushOf(context, 0x09090BFF, 0xFAFAFAFF);
    b.secondary = brushOf(context, 0x71717AFF, 0xA3A3A3FF);
    b.selected = brushOf(context, 0xE5E5E5FF, 0x424242FF);
    b.hover = brushOf(context, 0xEDECECFF, 0x2E2E2EFF);
    b.idle = brushOf(context, 0xE9E7E7FF, 0x333333FF);
    b.red = brushOf(context, 0xEF4444FF, 0xEF4444FF);
    b.thumb = brushOf(context, 0xC9C5C5FF, 0x5A5A5AFF);
    b.green = brushOf(context, 0x34C759FF, 0x34C759FF);
    b.squareIdle = brushOf(context, 0xF5F4F4FF, 0x3A3A3AFF);
    b.squareHover = brushOf(context, 0xE5E5E5FF, 0x4A4A4AFF);

    // Face.
    D2D1_ROUNDED_RECT face = D2D1::RoundedRect(D2D1::RectF(0.5f, 0.5f, W - 0.5f, H - 0.5f), 12 * s, 12 * s);
    context->FillRoundedRectangle(face, b.background.Get());
    context->DrawRoundedRectangle(face, b.border.Get(), 1);

    searchAreaRect = D2D1::RectF(10 * s, 48 * s, W - 90 * s, 80 * s);
    filterButtonRect = D2D1::RectF(W - 42 * s, 48 * s, W - 10 * s, 80 * s);
    managerButtonRect = D2D1::RectF(W - 82 * s, 48 * s, W - 50 * s, 80 * s);
    listTop = 126 * s;
    listBottom = H - 10 * s;
    closeRect = D2D1::RectF(W - 36 * s, 7 * s, W - 10 * s, 33 * s);
    pinRect = D2D1::RectF(W - 68 * s, 7 * s, W - 42 * s, 33 * s);

    paintTitleBar(context, b);

    // Search row.
    Rect inset = D2D1::RectF(searchAreaRect.left + 10 * s, searchAreaRect.top, searchAreaRect.right - 10 * s,
                             searchAreaRect.bottom);
    if (managerOpen || filterPopupOpen) {
        drawPanelText(context, tr(managerOpen ? L"clip.categorySettings" : L"clip.tagFilterTitle"),
                      bodyFormat.Get(), inset, b.text.Get(), 0, 2, false, 0, 600);
    } else if (nameDialogOpen || isTagEditorOpen()) {
        auto field = brushOf(context, 0xF5F4F4FF, 0x1A1A1AFF);
        fillRound(context, searchAreaRect, 8 * s, field.Get());
        drawPanelText(context, tr(L"clip.searchPlaceholder"), bodyFormat.Get(), inset, b.secondary.Get(), 0, 2,
                      false, 0, 400);
    }

    tabRects.clear();
    tabRectTabs.clear();
    if (!managerOpen && !filterPopupOpen) paintTabStrip(context, b);

    popupRect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, H - 10 * s);
    if (managerOpen) {
        paintManager(context, b);
    } else {
        managerUpperRect = hiddenListRect = addCategoryRect = Rect{};
        managerRects.clear();
        managerRectTabs.clear();
    }
    if (!managerOpen && !filterPopupOpen) {
        paintRows(context, b);
        paintScrollBar(context, b);
        if (visibleRows.empty()) {
            float m = listTop + 0.4f * (listBottom - listTop);
            drawPanelText(context, emptyStateText(), bodyFormat.Get(),
                          D2D1::RectF(10 * s + 20 * s, m - 50 * s, W - 10 * s - 20 * s, m + 50 * s),
                          b.secondary.Get(), 2, 2, true, 0, 400);
        }
    }
    if (filterPopupOpen && !managerOpen) paintFilterPopup(context, b);
    paintNameDialog(context, b);
    paintDeleteConfirm(context, b);
    canvas->endDraw();
}

void WinClipboard::paintTitleBar(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    drawIcon(context, kGlyphTitle, D2D1::RectF(12 * s, 12 * s, 28 * s, 28 * s), b.green.Get(), 16 * s);
    drawPanelText(context, L"Korvane " + tr(L"setting.historyTabClipboard"), titleFormat.Get(),
                  D2D1::RectF(34 * s, 0, pinRect.left - 8 * s, 40 * s), b.text.Get(), 0, 2, false, 0, 400);
    if (pinned) {
        fillRound(context, pinRect, 7 * s, b.green.Get());
        auto white = ToolbarChrome::makeSolidBrush(context, 0xFFFFFFFF);
        drawIcon(context, kGlyphPin, pinRect, white.Get(), 14 * s);
    } else if (pinHovered) {
        fillRound(context, pinRect, 7 * s, b.squareHover.Get());
        drawIcon(context, kGlyphPin, pinRect, b.text.Get(), 14 * s);
    } else {
        drawIcon(context, kGlyphPin, pinRect, b.secondary.Get(), 14 * s);
    }
    if (closeHovered) fillRound(context, closeRect, 7 * s, b.squareHover.Get());
    drawIcon(context, kGlyphClose, closeRect, closeHovered ? b.text.Get() : b.secondary.Get(), 14 * s);
    auto line = brushOf(context, 0xE6E3E366, 0x3A3A3A66);
    context->DrawLine(D2D1::Point2F(10 * s, 40 * s), D2D1::Point2F(W - 10 * s, 40 * s), line.Get(), 1);

    bool filterActive = filterHovered || filterPopupOpen;
    fillRound(context, filterButtonRect, 8 * s, filterActive ? b.squareHover.Get() : b.squareIdle.Get());
    drawIcon(context, kGlyphFilter, filterButtonRect,
             filterPopupOpen ? b.green.Get() : filterHovered ? b.text.Get() : b.secondary.Get(), 16 * s);
    bool managerActive = managerHovered || managerOpen;
    fillRound(context, managerButtonRect, 8 * s, managerActive ? b.squareHover.Get() : b.squareIdle.Get());
    drawIcon(context, kGlyphManager, managerButtonRect,
             managerOpen ? b.green.Get() : managerHovered ? b.text.Get() : b.secondary.Get(), 16 * s);
}

float WinClipboard::tabChipWidth(const ClipTab& tab) {
    if (tab.id == ClipTabId::Favorite || isSingleSymbol(tab.label)) return 26 * scale;
    return std::max(measureText(tab.label, chipFormat.Get()) + 16 * scale, 26 * scale);
}

void WinClipboard::paintTabStrip(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    tabStripRect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, 116 * s);
    auto paintChip = [&](int index, const Rect& r) {
        const ClipTab& tab = tabs[index];
        tabRects.push_back(r);
        tabRectTabs.push_back(index);
        if (index == currentTab) fillRound(context, r, 7 * s, b.selected.Get());
        else if (index == hoveredTab) fillRound(context, r, 7 * s, b.hover.Get());
        ID2D1Brush* brush = index == currentTab ? b.text.Get() : b.secondary.Get();
        if (tab.id == ClipTabId::Favorite) drawIcon(context, kGlyphFavorite, r, brush, 13 * s);
        else drawPanelText(context, tab.label, chipFormat.Get(), r, brush, 2, 2, false, 0, 400);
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
    context->PushAxisAlignedClip(D2D1::RectF(x0, 90 * s, end, 116 * s), D2D1_ANTIALIAS_MODE_ALIASED);
    float x = x0 - tabScroll;
    for (auto& [index, w] : others) {
        paintChip(index, D2D1::RectF(x, 90 * s, x + w, 116 * s));
        x += w + 5 * s;
    }
    context->PopAxisAlignedClip();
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

void WinClipboard::paintRows(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right);
    forgetRowAreas();
    context->PushAxisAlignedClip(D2D1::RectF(10 * s, listTop, W - 10 * s, listBottom), D2D1_ANTIALIAS_MODE_ALIASED);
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
        paintRow(context, b, k, r);
    }
    std::wstring badge = trWithArg(L"clip.totalCount", std::to_wstring(shownCount));
    if (!badge.empty() && badgeFormat) {
        float w = measureText(badge, badgeFormat.Get());
        float right = W - 10 * s;
        Rect box = D2D1::RectF(right - 18 * s - w, listBottom - 22 * s, right - 4 * s, listBottom - 4 * s);
        fillRound(context, box, 9 * s, b.idle.Get());
        drawPanelText(context, badge, badgeFormat.Get(), box, b.secondary.Get(), 2, 2, false, 0, 400);
    }
    context->PopAxisAlignedClip();
}

void WinClipboard::paintRow(ID2D1DeviceContext* context, Brushes& b, int k, const Rect& r) {
    float s = scale, y = r.top, h = r.bottom - r.top;
    resolveAnimatedLabel(rows[visibleRows[k]]);
    const ClipRow& row = rows[visibleRows[k]];
    fillRound(context, r, 8 * s, b.card.Get());
    if (k == flashRow) {
        float level = flashLevel(flashStart);
        Rect f = D2D1::RectF(std::round(r.left) + 1, std::round(r.top) + 1, std::round(r.right) - 1,
                             std::round(r.bottom) - 1);
        if (level > 0.01f && f.right > f.left && f.bottom > f.top) {
            auto flash = ToolbarChrome::makeSolidBrush(context, 0x34C75900 | uint32_t(std::lround(level * 255)));
            float radius = std::max(1.0f, 7 * s);
            context->DrawRoundedRectangle(D2D1::RoundedRect(f, radius, radius), flash.Get(), 2);
        }
    }
    // Header: date and size.
    Rect dateRect = D2D1::RectF(r.left + 10 * s, y + 8 * s, r.right - 120 * s, y + 26 * s);
    std::wstring date = clipDateLabel(row.item.createdAt);
    drawPanelText(context, date, smallFormat.Get(), dateRect, b.secondary.Get(), 0, 0, false, 0, 400);
    std::wstring meta = row.mediaInfo;
    if (meta.empty() && (row.kind == L"image" || row.kind == L"screenshot") && row.item.width > 0 &&
        row.item.height > 0)
        meta = std::to_wstring(row.item.width) + L"\u00D7" + std::to_wstring(row.item.height);
    if (!meta.empty()) {
        float x = dateRect.left + measureText(date, smallFormat.Get()) + 8 * s;
        drawPanelText(context, meta, smallFormat.Get(), D2D1::RectF(x, dateRect.top, dateRect.right, dateRect.bottom),
                      b.secondary.Get(), 0, 0, false, 0, 400);
    }
    // Row buttons of the hovered row.
    if (k == hoveredRow) {
        const wchar_t glyphs[4] = {kGlyphCopy, kGlyphFavorite, kGlyphPin, kGlyphDelete};
        bool favorite = Setting::instance && Setting::instance->isFavorite(row.item);
        auto orange = ToolbarChrome::makeSolidBrush(context, 0xF5A623FF);
        for (int i = 0; i < 4; ++i) {
            float left = r.right - 102 * s + 24 * s * i;
            Rect button = D2D1::RectF(left, y + 10 * s, left + 20 * s, y + 30 * s);
            actionRects[i] = button;
            bool hovered = hoveredAction == i + 1;
            fillRound(context, button, 6 * s, hovered ? b.hover.Get() : b.idle.Get());
            ID2D1Brush* brush = b.secondary.Get();
            if (i == 1 && favorite) brush = orange.Get();
            else if (hovered) brush = i == 3 ? b.red.Get() : b.text.Get();
            drawIcon(context, glyphs[i], button, brush, 12 * s);
        }
    }
    // Content.
    float x = r.left + 10 * s, t = y + 32 * s, c = (r.right - r.left) - 20 * s;
    if (row.kind == L"image" || row.kind == L"screenshot" || row.kind == L"record") {
        int w = 0, hh = 0;
        ID2D1Bitmap* bitmap = thumbnail(context, row.previewPath, w, hh);
        if (bitmap && w >= 1 && hh >= 1) {
            Rect box = D2D1::RectF(x, t, x + float(w), t + float(hh));
            fillRound(context, box, 5 * s, b.idle.Get());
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
            drawIcon(context, kGlyphImage, D2D1::RectF(x, t, x + c, t + std::max(h - 70 * s, 24 * s)),
                     b.secondary.Get(), 20 * s);
        }
    } else if (row.kind == L"files") {
        std::wstring path = row.item.files.empty() ? L"" : row.item.files[0];
        Rect box = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
        bool folder = !path.empty() && folderExists(path);
        int w = 0, hh = 0;
        ID2D1Bitmap* icon = path.empty() ? nullptr : thumbnail(context, cachedFileIconPath(path, folder), w, hh);
        if (icon) context->DrawBitmap(icon, D2D1::RectF(x + 1 * s, t + 5 * s, x + 35 * s, t + 39 * s));
        else drawIcon(context, folder ? kGlyphFolder : kGlyphFile, box, b.secondary.Get(), 20 * s);
        std::wstring name = fileNameOf(path);
        drawPanelText(context, name.empty() ? path : name, bodyFormat.Get(),
                      D2D1::RectF(x + 46 * s, t + 5.5f * s, x + c, t + 23.5f * s), b.text.Get(), 0, 0, false, 0, 400);
        std::wstring second = row.item.files.size() < 2
                                  ? parentFolderName(path)
                                  : trWithArg(L"clip.itemCount", std::to_wstring(row.item.files.size()));
        drawPanelText(context, second, smallFormat.Get(), D2D1::RectF(x + 46 * s, t + 23.5f * s, x + c, t + 38.5f * s),
                      b.secondary.Get(), 0, 0, false, 0, 400);
    } else if (row.isColor) {
        Rect swatch = D2D1::RectF(x, t + 4 * s, x + 36 * s, t + 40 * s);
        auto fill = ToolbarChrome::makeSolidBrush(context, row.color << 8 | 0xFF);
        auto outline = brushOf(context, 0x00000026, 0xFFFFFF33);
        context->FillRoundedRectangle(D2D1::RoundedRect(swatch, 6 * s, 6 * s), fill.Get());
        context->DrawRoundedRectangle(D2D1::RoundedRect(swatch, 6 * s, 6 * s), outline.Get(), 1);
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
            ID2D1SolidColorBrush* base = i == 0 ? b.text.Get() : b.secondary.Get();
            ComPtr<ID2D1SolidColorBrush> flashed;
            float level = index == entryFlash ? entryFlashLevel() : 0;
            if (level > 0.01f) {
                D2D1_COLOR_F from = base->GetColor();
                auto mix = [&](float a, float target) {
                    return std::clamp(std::round((a + (target - a) * level) * 255), 0.0f, 255.0f) / 255;
                };
                context->CreateSolidColorBrush(D2D1::ColorF(mix(from.r, 0x34 / 255.0f), mix(from.g, 0xC7 / 255.0f),
                                                            mix(from.b, 0x59 / 255.0f), mix(from.a, 1)),
                                               &flashed);
            }
            drawPanelText(context, values[i], format, entry, flashed ? flashed.Get() : base, 0, 0, false, 0,
                          index == hoveredEntry ? 700 : 400);
        }
    } else {
        float th = rowTextHeights[k] > 0 ? rowTextHeights[k] : 18;
        drawPanelText(context, previewText(row.text()), bodyFormat.Get(), D2D1::RectF(x, t, x + c, t + th * s),
                      b.text.Get(), 0, 0, true, 18 * s, 400);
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
        fillRound(context, cr, 4 * s, b.idle.Get());
        drawPanelText(context, chip, badgeFormat.Get(), D2D1::RectF(cr.left + 5 * s, cr.top, cr.right - 4 * s, cr.bottom),
                      b.secondary.Get(), 0, 2, false, 0, 400);
        tx += w + 5 * s;
    }
    float ax = std::min(tx, r.right - 26 * s);
    Rect add = D2D1::RectF(ax, tagTop, ax + 16 * s, tagTop + 16 * s);
    addTagRects.push_back(add);
    bool addHovered = hoveredAddTag == k;
    fillRound(context, add, 4 * s, addHovered ? b.hover.Get() : b.idle.Get());
    ID2D1Brush* plus = addHovered ? b.text.Get() : b.secondary.Get();
    float cx = (add.left + add.right) / 2, cy = (add.top + add.bottom) / 2;
    context->DrawLine(D2D1::Point2F(cx - 4 * s, cy), D2D1::Point2F(cx + 4 * s, cy), plus, 1.3f * s);
    context->DrawLine(D2D1::Point2F(cx, cy - 4 * s), D2D1::Point2F(cx, cy + 4 * s), plus, 1.3f * s);
}

void WinClipboard::paintScrollBar(ID2D1DeviceContext* context, Brushes& b) {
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
        fillRound(context, D2D1::RectF(W - 7 * s, thumbTop, W - 3 * s, thumbBottom), 2 * s, b.thumb.Get());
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
