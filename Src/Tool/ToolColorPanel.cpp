/*
 * Builds the swatch row from the style's palette and writes the chosen slot back to the style bar
 * that owns the popup. show rebuilds the buttons before placing the window, and a click runs
 * through onSwatchClick, which stores the colour and then has the host apply it. buttons and rings
 * run parallel to the palette, so one index names the same slot in all three. The hue swatch is
 * drawn pixel by pixel, from render and whenever the marks are refreshed.
 */
#include "Tool/ToolColorPanel.h"

#include <commdlg.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

const wchar_t* const kSwatchNames[7] = {L"red", L"green", L"blue", L"yellow", L"black", L"white", L"custom"};

}  // namespace

COLORREF* customDialogColors() {
    // The dialog needs sixteen entries and writes the user's edits back into them; static storage
    // keeps those edits for the next time it opens.
    static COLORREF colors[16] = {};
    return colors;
}

ToolColorPanel::ToolColorPanel(ToolSub* bar) : ToolPopup(bar) {}

// The vectors hold plain pointers to nodes created under barNode, so clearing them frees no node.
ToolColorPanel::~ToolColorPanel() {
    buttons.clear();
    rings.clear();
}

int ToolColorPanel::selectedSlot() const {
    if (!owner) return 0;
    return owner->colorPick.pickingStrokeColor ? owner->shapeStyle().textStrokeColor : owner->shapeStyle().colorIndex;
}

void ToolColorPanel::show(const RECT& workArea) {
    // Only a hidden panel is moved to the anchor first, so that refreshScale runs with the window
    // already where it is about to open.
    if (!shown && hwnd && owner && owner->hwnd) {
        float ax = 0, ay = 0;
        owner->colorPanelAnchor(ax, ay);
        ToolbarChrome::moveWindowTo(this, int(ax), int(ay));
    }
    refreshScale();
    rebuildBtns();
    // Must be set before place, which does nothing while the panel is not shown.
    shown = true;
    place(workArea);
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOW);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    requestLayout();
}

void ToolColorPanel::hide() {
    if (!shown) return;
    shown = false;
    if (tip) tip->hide();
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

void ToolColorPanel::resize() {
    using namespace ToolbarMetrics;
    float n = owner ? float(owner->shapeStyle().palette.size()) : 7;
    if (barNode) {
        barNode->setPaddingLeft(sidePadding);
        barNode->setPaddingRight(sidePadding);
    }
    setSize(n * (smallSize + iconSize) + 2 * sidePadding, buttonSize + 6);
}

void ToolColorPanel::rebuildBtns() {
    // Clearing the row invalidates the plain pointers to its nodes, so they are all reset here,
    // ahead of the early return.
    if (tip) tip->hide();
    if (barNode) barNode->clearChildren();
    buttons.clear();
    rings.clear();
    hueCanvas = nullptr;
    if (!owner || !barNode) return;
    int selected = selectedSlot();
    using namespace ToolbarMetrics;
    // The margins fill each button up to a cell of smallSize + iconSize, the same cell width that
    // resize multiplies by the palette size.
    float h = (smallSize + iconSize - innerButtonSize) / 2, v = (buttonSize - innerButtonSize) / 2;
    for (size_t i = 0; i < owner->shapeStyle().palette.size(); ++i) {
        Button* button = barNode->add<Button>();
        button->setSize(innerButtonSize, innerButtonSize);
        button->setMargin(h, v, h, v);
        button->setFlexGrow(0);
        button->setFlexShrink(0);
        button->setCornerRadius(8);
        button->setBackground(Color{});
        button->setHoverBackground(toolbarColors.hover);
        button->setAlignItems(Flex::AlignCenter);
        button->setJustifyContent(Flex::JustifyCenter);
        button->clickEvent.add([this](Button* b) { onSwatchClick(b); });
        // There are names for seven slots only, so the index test keeps a longer palette from
        // reading past the array.
        if (i < 7 && tip) tip->bind(button, tr(std::wstring(L"color.") + kSwatchNames[i]));
        Node* ring = button->add<Node>();
        ring->setSize(22, 22);
        ring->setCornerRadius(3);
        ring->setAlignItems(Flex::AlignCenter);
        ring->setJustifyContent(Flex::JustifyCenter);
        if (i == 6) {
            hueCanvas = ring->add<Canvas>();
            hueCanvas->setSize(18, 18);
            hueCanvas->setCornerRadius(2);
        } else {
            Label* swatch = ring->add<Label>();
            swatch->setSize(18, 18);
            swatch->setBackground(Color::fromRgba(owner->shapeStyle().palette[i]));
            swatch->setCornerRadius(2);
            // The white swatch gets a grey outline so that its edge shows on a light background.
            if (i == 5) swatch->setBorder(1, Color::opaque(0xA8A8A8));
        }
        buttons.push_back(button);
        rings.push_back(ring);
        // The ring has to be in the list already, since markSwatch ignores an index outside it.
        markSwatch(int(i), int(i) == selected);
    }
    resize();
}

void ToolColorPanel::markSwatch(int index, bool on) {
    if (index < 0 || index >= int(rings.size())) return;
    if (on) rings[index]->setBorder(1, Color::opaque(0x34C759));
    else rings[index]->setBorder(0, Color{});
}

void ToolColorPanel::refreshSwatchMarks() {
    int selected = selectedSlot();
    for (int i = 0; i < int(rings.size()); ++i) markSwatch(i, i == selected);
    paintHueSwatch(hueCanvas);
    requestLayout();
}

void ToolColorPanel::render() {
    ToolPopup::render();
    paintHueSwatch(hueCanvas);
}

void ToolColorPanel::place(const RECT& workArea) {
    if (!shown || !owner || !hwnd) return;
    refreshScale();
    float ax = 0, ay = 0;
    owner->colorPanelAnchor(ax, ay);
    // Trims the anchor rectangle on the side the popup opens from, and only in bar form: at scale
    // 1.25, 7.5 rounds to 8 pixels.
    float c = owner->chrome.barForm ? float(std::lround(owner->scale * 6)) : 0;
    RECT anchorRect{};
    bool anchorAbove = owner->chrome.caretBelow;
    ToolNestedPanel* nested = owner->nestedPanel.get();
    // When the nested panel asked for the colour, its stored rectangle and its side replace those
    // of the style bar.
    if (owner->colorPick.anchorToNested) {
        anchorRect = owner->colorPick.nestedPanelRect;
        if (nested) anchorAbove = nested->above;
    } else if (owner->hwnd) {
        GetWindowRect(owner->hwnd, &anchorRect);
    }
    float top = float(anchorRect.top), bottom = float(anchorRect.bottom);
    if (anchorAbove) bottom -= c;
    else top += c;
    PopupPlacement p = placePopup(workArea, top, bottom, width, height, 2, ax - width / 2, ax, !anchorAbove, above,
                                  caretX, x, y);
    above = p.above;
    caretX = p.caretX;
    applyCaretInset();
    if (p.x != x || p.y != y) setPosition(p.x, p.y);
    // For a top-level window this sets the owner, not a parent, which keeps the panel above the
    // style bar.
    if (owner->hwnd) SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
    if (p.changed) requestLayout();
}

void ToolColorPanel::onSwatchClick(Button* button) {
    if (!owner) return;
    auto it = std::find(buttons.begin(), buttons.end(), button);
    // A button that is not in the list counts as slot 0.
    int i = it == buttons.end() ? 0 : int(it - buttons.begin());
    if (i < 0 || i >= int(owner->shapeStyle().palette.size())) return;
    if (i == 6) {
        uint32_t c = owner->shapeStyle().customColor;
        CHOOSECOLORW cc{};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = owner->hwnd;
        // The palette packs red in the top byte and alpha in the lowest, while COLORREF has red
        // lowest, so channels are moved one by one: 0xFF8000FF becomes 0x000080FF. The way back
        // sets alpha to 0xFF.
        cc.rgbResult = RGB((c >> 24) & 0xFF, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
        cc.lpCustColors = customDialogColors();
        cc.Flags = CC_FULLOPEN | CC_RGBINIT;
        if (!ChooseColorW(&cc)) return;
        COLORREF r = cc.rgbResult;
        uint32_t chosen = uint32_t(GetRValue(r)) << 24 | uint32_t(GetGValue(r)) << 16 | uint32_t(GetBValue(r)) << 8 | 0xFF;
        owner->shapeStyle().palette[6] = chosen;
        owner->shapeStyle().customColor = chosen;
    } else if (i == selectedSlot()) {
        owner->closePopups();
        return;
    }
    if (owner->colorPick.pickingStrokeColor) {
        owner->shapeStyle().textStrokeColor = i;
        if (ToolNestedPanel* nested = owner->nestedPanel.get();
            nested && nested->shown && nested->mode == ToolNestedPanel::TextStroke)
            nested->refreshStrokeSwatch();
    } else {
        owner->shapeStyle().colorIndex = i;
        // The slot is also remembered per tool, except when no tool is active.
        if (owner->shapeStyle().toolId != ToolId::None)
            owner->shapeStyle().colorByTool[toolName(owner->shapeStyle().toolId)] = i;
        owner->refreshColorTrigger();
    }
    if (i == 6) {
        // The dialog runs its own message loop, during which the panel may have been hidden, so
        // shown is tested again.
        if (shown) refreshSwatchMarks();
    } else {
        owner->closePopups();
    }
    if (owner->host) owner->host->applyToolSubStyle();
}

// Turns each pixel's angle around the centre into a position t from 0 to 1 and blends the two
// colour stops on either side of it. Once beginDraw succeeds, each way out must call endDraw.
void paintHueSwatch(Canvas* canvas) {
    if (!canvas) return;
    ID2D1DeviceContext* dc = canvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    float w = canvas->width, h = canvas->height;
    if (w <= 0 || h <= 0) {
        canvas->endDraw();
        return;
    }
    struct Stop {
        float t;
        uint32_t rgb;
    };
    static const Stop stops[6] = {{0, 0xFF0000},   {0.2f, 0xFFE900}, {0.4f, 0x28FF00},
                                  {0.6f, 0x00FFF5}, {0.8f, 0x1207FF}, {1.0f, 0xFF00DF}};
    int n = int(std::lround(w)), m = int(std::lround(h));
    std::vector<uint32_t> pixels(size_t(n) * size_t(m));
    const float pi = 3.14159265358979f;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            float dx = i + 0.5f - n / 2.0f, dy = j + 0.5f - m / 2.0f;
            // With y pointing down, left gives 0, top 0.25, right 0.5 and bottom 0.75.
            float t = std::clamp((std::atan2(dy, dx) + pi) / (2 * pi), 0.0f, 1.0f);
            // Finds the first segment that ends at or after t. For t = 0.25 that is segment 1,
            // from 0.2 to 0.4, so f is 0.25 and red goes from 255 toward 40, giving 201.
            int k = 4;
            for (int s = 0; s < 5; ++s)
                if (stops[s + 1].t >= t) {
                    k = s;
                    break;
                }
            float span = stops[k + 1].t - stops[k].t;
            float f = span > 0 ? (t - stops[k].t) / span : 0;
            auto channel = [&](int shift) {
                float a = ((stops[k].rgb >> shift) & 0xFF) / 255.0f, b = ((stops[k + 1].rgb >> shift) & 0xFF) / 255.0f;
                return uint32_t(std::lround(std::clamp(a + (b - a) * f, 0.0f, 1.0f) * 255));
            };
            // Stored little-endian, this value lies in memory as blue, green, red, alpha, as the
            // bitmap format expects.
            pixels[size_t(j) * n + i] = 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
        }
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    D2D1_BITMAP_PROPERTIES props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96, 96);
    if (SUCCEEDED(dc->CreateBitmap(D2D1::SizeU(n, m), pixels.data(), UINT32(n * 4), props, &bitmap)))
        dc->DrawBitmap(bitmap.Get(), D2D1::RectF(0, 0, w, h), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    canvas->endDraw();
}
