// The number tool's row: the marker forms but the base one, the input that holds the next number or a custom label
// (or, in emoji form, the button of the emoji grid), the no-tail button, the colour trigger and the size slider.
#include <algorithm>
#include <cwctype>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeNumber.h"
#include "Core/AppContext.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// Builds the number tool's row from the style and the stored form, and turns what is typed into
// the next marker's number or label. buildNumberInput makes either the emoji button or the text
// box, so numberInput stays null in emoji form. The form buttons change the style, store the form
// and build the row again. Edits in the box go to applyNumberInputEdited, which writes to the
// selected number shape while numberLabelOverride is set and to the style otherwise.
const wchar_t* const kDefaultEmoji = L"\U0001F92A";

}  // namespace

void ToolSub::buildNumberInput() {
    // Taken before beginRow is told of the Number tool, so it compares with the row that was there
    // until now.
    bool fresh = style.toolId != ToolId::Number || !rowActive;
    beginRow(ToolId::Number);
    int stored = readToolLastInt(L"number", L"form", -1);
    // The stored form is taken over only when the row is entered anew; a rebuild of the open row
    // keeps the current form. Values outside 0 to 2 mean Digits.
    if (fresh) style.numberForm = stored >= 0 && stored <= 2 ? NumberForm(stored) : NumberForm::Digits;
    if (style.numberEmoji.empty()) style.numberEmoji = kDefaultEmoji;
    bool emoji = style.numberForm == NumberForm::Emoji;
    if (emoji) {
        style.widthKey = L"emojiSize";
        style.widthMin = 20;
        style.widthMax = 240;
        auto it = style.widthByTool.find(L"numberEmoji");
        // The remembered emoji size, or 40, is the fallback and is held within 20 to 240, so 300
        // becomes 240. A size found by readSavedWidth replaces it.
        style.currentWidth = std::clamp(it != style.widthByTool.end() ? it->second : 40.0f, 20.0f, 240.0f);
        float saved = 0;
        if (readSavedWidth(L"number", L"emojiSize", L"radius", 20, 240, &saved)) style.currentWidth = saved;
        sizeRow(4, false, 0);
    } else {
        loadToolWidth(ToolId::Number);
        // The 8 covers the input's left and right margins of 4 each, so a text 30 wide takes 38 of
        // the row.
        sizeRow(3, true, numberTextWidth(numberInputText()) + 8);
    }
    // The pointers kept from the previous row are dropped before new buttons are added; only one
    // of the last two is set again below.
    numberStyleButtons.clear();
    emojiPickButton = nullptr;
    numberInput = nullptr;

    numberBaseForm = stored >= 0 && stored <= 2 ? NumberForm(stored) : NumberForm::Digits;
    for (const ToolForm& form : toolVariantsExcept(ToolId::Number, int(numberBaseForm))) {
        Button* b = addTipGlyphButton(barNode, form.glyph ? form.glyph : L"\uE618",
                                      form.labelKey ? form.labelKey : L"tool.numberDefault");
        if (!b) continue;
        const NumberForm id = NumberForm(form.id);
        numberStyleButtons.emplace_back(b, id);
        b->clickEvent.add([this, id](Button*) {
            // A click on the form already in use goes back to the base form. The choice is stored
            // before the rebuild because buildNumberInput reads the same key to pick the base
            // form.
            style.numberForm = style.numberForm == id ? numberBaseForm : id;
            writeToolLastInt(L"number", L"form", int(style.numberForm));
            buildNumberInput();
            if (host) host->applyToolSubStyle();
        });
        addCancelableOption([this, id] { return style.numberForm == id; },
                            [this] { style.numberForm = numberBaseForm; });
    }

    if (emoji) {
        emojiPickButton = barNode->add<Button>();
        styleGlyphButton(emojiPickButton);
        emojiPickButton->setBackground(Color{});
        emojiPickButton->label->setFontFamily(L"Segoe UI Emoji");
        emojiPickButton->label->setFontSize(22);
        emojiPickButton->setTextColor(Color::opaque(0x000000));
        emojiPickButton->setHoverTextColor(Color::opaque(0x000000));
        refreshEmojiPickButton();
        std::wstring tipText = tr(L"tool.numberEmojiPick");
        // An empty result or the key itself counts as a missing translation and gets the built-in
        // text.
        if (tipText.empty() || tipText == L"tool.numberEmojiPick") tipText = L"\u9009\u62E9\u8868\u60C5";
        if (tip) tip->bind(emojiPickButton, tipText);
        emojiPickButton->clickEvent.add([this](Button* b) {
            closePopups();
            if (!nestedPanel) return;
            if (nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::EmojiGrid) nestedPanel->close();
            else nestedPanel->openEmojiGrid(b);
            refreshPopupButtons();
        });
    } else {
        numberInput = barNode->add<TextBox>();
        styleTextBox(numberInput);
        numberInput->setMargin(4, 0, 4, 0);
        numberInput->setFlexGrow(0);
        numberInput->setFlexShrink(0);
        numberInput->setAlignCenter(true);
        numberInput->setSingleLine();
        // Filled before the change handler is attached, so the first text is not taken for an
        // edit.
        refreshNumberInput();
        numberInput->textChangedEvent.add([this](TextBox*, const std::wstring&) { applyNumberInputEdited(); });
        numberInput->focusChangedEvent.add([this](TextBox* box, bool focused) {
            if (focused) box->selectAll();
            else refreshNumberInput();
        });
    }
    makeNumberNoTailBtn();
    refreshNumberStyles();
    if (!emoji) initColorTrigger();
    initSlider();
}

// numberEditBusy blocks re-entry while the edit is applied, so both ways out have to reset it.
void ToolSub::applyNumberInputEdited() {
    if (ignoreNumberInputChange || numberEditBusy || !numberInput) return;
    numberEditBusy = true;
    std::wstring text = trim(numberInput->text(), kSpaceTabNewline);
    if (numberLabelOverride) {
        auto* number = host ? dynamic_cast<ShapeNumber*>(host->selected) : nullptr;
        if (number) {
            number->customLabel = text;
            number->updateTextLayout();
            host->repaint();
            // The width follows the label the shape reports, not the raw input.
            overrideLabel = number->labelText();
            float w = numberTextWidth(overrideLabel);
            numberInput->setWidth(w);
            rowLayout.extraWidth = w + 8;
            // The row is re-sized later, once the input's own event is over; bar and host may be gone by then.
            std::weak_ptr<bool> barAlive = aliveToken();
            std::weak_ptr<int> hostAlive = host->lifeToken;
            auto resize = [this, barAlive, hostAlive] {
                // The tokens are tested before any member is touched, since a queued call can run
                // after either object is gone.
                if (barAlive.expired() || hostAlive.expired()) return;
                resizeRow();
                if (host) host->layoutToolWindows();
            };
            if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(resize);
            else resize();
            numberEditBusy = false;
            return;
        }
        // With no number shape selected the override ends, and the same text is handled below as
        // the next number or label.
        numberLabelOverride = false;
        overrideLabel.clear();
    }
    // The empty test is needed because all_of is true for an empty text.
    bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    bool letter = text.size() == 1 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
    if (digits) {
        // More than nine digits skip stoll, which could overflow, and count as 9999. "0" gives 1
        // and "12345" gives 9999.
        long long value = text.size() > 9 ? 9999 : std::stoll(text);
        style.nextNumber = int(std::clamp(value, 1LL, 9999LL));
        style.numberLabel.clear();
    } else if (letter && style.numberForm == NumberForm::Letters) {
        // Either case works: "c" becomes C, 2 past A, so 3. In other forms a single letter is kept
        // as a label.
        style.nextNumber = int(std::towupper(text[0]) - L'A') + 1;
        style.numberLabel.clear();
    } else if (!text.empty()) {
        // 0 can't come from typed digits, which start at 1, so it marks that no number was given.
        style.nextNumber = 0;
        style.numberLabel = text;
    } else {
        style.nextNumber = 0;
        style.numberLabel.clear();
    }
    float w = numberTextWidth(text);
    numberInput->setWidth(w);
    rowLayout.extraWidth = w + 8;
    resizeRow();
    if (host) host->layoutToolWindows();
    numberEditBusy = false;
}
