// The patina row (green-screen toggle, the fake repost watermark with its popup, strength slider) and the watermark
// row (angle and opacity popups, the text box of at most 20 characters, colour trigger, size slider). Both tools
// cover the whole picture, so every change restyles the existing effect at once.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

// Builds two rows whose controls write into the shared style and then have the host apply it. Each
// show method starts the row, brings stored values into range, reserves the width, adds the
// controls and returns the slider. The popups share one nested panel, whose mode tells which of
// them is up. The watermark text box grows and shrinks with its text, so its measured width goes
// both to the box and to the row around it.
const wchar_t* const kWatermarkPlaceholder = L"\u8BF7\u8F93\u5165\u6587\u5B57...";

namespace {

// Counted in wchar_t, so on Windows a character outside the basic plane uses two of the twenty.
constexpr size_t kMaxWatermarkChars = 20;

bool nestedOpen(const ToolSub& bar, int mode) {
    return bar.nestedPanel && bar.nestedPanel->shown && bar.nestedPanel->mode == mode;
}

}  // namespace

// Measures at the scaled font size and divides back, so the result is in unscaled units. A 60 wide
// text gives 76 and is raised to 96; a 300 wide one is held at 280. If no layout can be made, the
// width is the minimum of 96.
float watermarkBoxWidth(const std::wstring& text, float scale) {
    float s = scale > 0 ? scale : 1;
    float w = 0;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    layout = createTextLayout(text.empty() ? kWatermarkPlaceholder : text, 12 * s, 3.4028235e38f, 3.4028235e38f);
    DWRITE_TEXT_METRICS m{};
    if (layout && SUCCEEDED(layout->GetMetrics(&m))) w = m.widthIncludingTrailingWhitespace / s;
    return std::clamp(w + 16, 96.0f, 280.0f);
}

Slider* ToolSub::showPatinaTools() {
    beginRow(ToolId::Patina);
    int designed = readToolDesignInt(L"patina", L"form", -1);
    if (designed >= 0) style.patinaWmPos = std::min(designed, 2);
    // The unsigned cast turns a negative position into a huge one, so this single test catches
    // both ends.
    if (unsigned(style.patinaWmPos) > 2) style.patinaWmPos = 0;
    if (style.patinaWmSize < 8) style.patinaWmSize = 8;
    sizeRow(2, false, 0);
    makeToggleBtn(L"\uE613", &style.patinaGreen, L"tool.patinaGreen");
    popupButtons.patinaWm = addTipGlyphButton(barNode, L"\uE62B", L"tool.patinaWm");
    setButtonActive(popupButtons.patinaWm, style.patinaWatermark);
    if (popupButtons.patinaWm) popupButtons.patinaWm->clickEvent.add([this](Button* b) {
        closePopups();
        // Asked after closePopups, so the toggle depends on that call leaving the nested panel
        // open. With the watermark on but its popup closed, a click reopens the popup and keeps
        // the watermark.
        if (style.patinaWatermark && nestedOpen(*this, ToolNestedPanel::PatinaWm)) {
            style.patinaWatermark = false;
            refreshPopupButtons();
            if (host) host->applyToolSubStyle();
            closeNestedPopup();
            return;
        }
        if (!nestedPanel) return;
        style.patinaWatermark = true;
        style.patinaWmPos = 0;
        nestedPanel->openPatinaWm(b);  // closes what was open; as wide as three position cells and the slider
        refreshPopupButtons();
        if (host) host->applyToolSubStyle();
    });
    initSlider();
    return slider;
}

Slider* ToolSub::showWatermarkTools() {
    beginRow(ToolId::Watermark);
    int angle = readToolDesignInt(L"watermark", L"angle", -1);
    // A stored 400 is cut to 360; a negative value means none and keeps the current angle.
    if (angle >= 0) style.wmAngle = float(std::min(angle, 360));
    if (style.wmText.size() > kMaxWatermarkChars) style.wmText.resize(kMaxWatermarkChars);
    // The stored text is used only when the bar holds none, and is cut to the same limit.
    if (style.wmText.empty() && Setting::instance) {
        std::wstring stored = Setting::instance->getToolDesignString(L"watermark", L"text", L"");
        if (!stored.empty()) style.wmText = stored.substr(0, kMaxWatermarkChars);
    }
    float boxWidth = watermarkBoxWidth(style.wmText, scale);
    using namespace ToolbarMetrics;
    float m = (smallSize + iconSize - innerButtonSize) / 2;
    // Kept for the text handler, which must compute the row's extra width by the same sum as the
    // next line.
    wmBoxMargin = m;
    sizeRow(1, true, 2 * m + boxWidth);

    // Captures only the bar and is copied into both handlers, since the local itself is gone by
    // the time of a click.
    auto openSlider = [this](int mode, Button* anchor) {
        closePopups();
        if (!nestedPanel) return;
        if (nestedOpen(*this, mode)) {
            nestedPanel->close();
        } else {
            if (mode == ToolNestedPanel::WmAngle) nestedPanel->openWmAngle(anchor);
            else nestedPanel->openWmOpacity(anchor);
        }
        refreshPopupButtons();
    };
    popupButtons.wmAngle = addTipGlyphButton(barNode, L"\uE683", L"tool.wmAngle");
    if (popupButtons.wmAngle)
        popupButtons.wmAngle->clickEvent.add([openSlider](Button* b) { openSlider(ToolNestedPanel::WmAngle, b); });
    popupButtons.wmOpacity = addTipGlyphButton(barNode, L"\uE66B", L"tool.opacity");
    if (popupButtons.wmOpacity)
        popupButtons.wmOpacity->clickEvent.add([openSlider](Button* b) { openSlider(ToolNestedPanel::WmOpacity, b); });

    wmTextBox = barNode->add<TextBox>();
    wmTextBox->setMargin(m, 0, m, 0);
    wmTextBox->setFlexGrow(0);
    wmTextBox->setFlexShrink(0);
    styleTextBox(wmTextBox);
    wmTextBox->setSingleLine();
    wmTextBox->setPlaceholder(kWatermarkPlaceholder);
    wmTextBox->setPlaceholderColor(Color::opaque(0x999999));
    // Set before the handler is attached, so filling the box does not count as an edit.
    wmTextBox->setText(style.wmText);
    wmTextBox->setWidth(boxWidth);
    wmTextBox->textChangedEvent.add([this](TextBox* box, const std::wstring& text) {
        std::wstring t = text.substr(0, std::min(text.size(), kMaxWatermarkChars));
        if (t.size() < text.size() && box) box->setText(t);  // may come back here with t
        // Ends the outer call when setText has come back here. For 25 characters the inner call
        // stores the first 20 and restyles, and the outer one then finds them equal and stops.
        if (t == style.wmText) return;
        style.wmText = t;
        if (wmTextBox) {
            float w = watermarkBoxWidth(t, scale);
            wmTextBox->setWidth(w);
            // The row takes its width from this field, so it is set before resizeRow; the tool
            // windows are placed after that, when the new size is known.
            rowLayout.extraWidth = 2 * wmBoxMargin + w;
            resizeRow();
            if (host) host->layoutToolWindows();
        }
        if (host) host->applyToolSubStyle();
    });
    initColorTrigger();
    initSlider();
    return slider;
}
