// The document property panel of the right column: page border, page background, output quality and the export
// file format with its drop-down popup.
#include <algorithm>
#include <cmath>

#include "Core/AppContext.h"
#include "ImageEdit/EditorFields.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"

using Nimb::Color;

namespace {

constexpr uint32_t kAccent = 0x34C759FF;

Color rgba(uint32_t v) {
    return Color::fromRgba(v);
}

// A value outside the listed formats gets the PNG label, which agrees with refreshDocProps falling
// back to Png.
std::wstring formatLabelOf(int format) {
    switch (format) {
    case int(DocExportFormat::Pdf): return L".PDF";
    case int(DocExportFormat::Pptx): return L".PPTX";
    case int(DocExportFormat::Webp): return L".WEBP";
    case int(DocExportFormat::Jpg): return L".JPG";
    default: return L".PNG";
    }
}

}  // namespace

std::vector<int> WinImageEdit::docFormatChoices() const {
    // The order here is the order of the popup rows, and the click handler in buildDocProps turns
    // a picked row back into a format by its index.
    std::vector<int> out{int(DocExportFormat::Pdf), int(DocExportFormat::Pptx), int(DocExportFormat::Png),
                         int(DocExportFormat::Webp)};
    // JPEG has no alpha channel, so it is offered only once a page background is set. Exactly 0
    // counts as no background; without a merge canvas JPG is left out too.
    if (merge && merge->background != 0) out.push_back(int(DocExportFormat::Jpg));
    return out;
}

void WinImageEdit::refreshFormatButton() {
    if (docOutput.formatLabel) docOutput.formatLabel->setText(formatLabelOf(int(docOutput.format)));
}

// Builds the panel hidden and at fixed positions inside the right column, then ends with
// refreshDocProps so that the fields show the current values. The callbacks check merge each time
// they run instead of capturing it, because the panel can exist while there is no merge canvas.
void WinImageEdit::buildDocProps() {
    docProps = absoluteNode(rightColumn, 0, 0, 206, 734);
    docProps->hide();
    addDivider(docProps, 116);
    buildPropRow(docProps, tr(L"imageEdit.border"), 131, 0, 400, docOutput.borderProp, [this](float v) {
        if (!merge) return;
        // The border is kept in page pixels: renderPage takes it off each side of the page, and
        // the card preview scales it down to the card.
        merge->border = std::clamp(v, 0.0f, 400.0f);
        merge->requestRedraw();
        repaint();
    });
    addDivider(docProps, 206);
    addCaption(docProps, 1, 220, 202, tr(L"imageEdit.background"));
    buildSwatchRow(docProps, 252, docSwatches, [this](uint32_t colour) {
        if (!merge) return;
        merge->background = colour;
        merge->requestRedraw();
        repaint();
    });
    addDivider(docProps, 286);
    buildPropRow(
        docProps, tr(L"imageEdit.outputQuality"), 296, 1, 100, docOutput.qualityProp,
        [this](float v) { docOutput.quality = std::clamp(int(std::lround(v)), 1, 100); }, L"%");
    addDivider(docProps, 370);
    addCaption(docProps, 1, 378, 202, tr(L"imageEdit.fileFormat"));
    docOutput.formatButton = buildFormatButton(docProps, 404, &docOutput.formatLabel);
    docOutput.formatButton->clickEvent([this](Nimb::Button*) {
        // The list is made anew on each click, since the background chosen in the meantime decides
        // whether JPG is in it.
        const std::vector<int> choices = docFormatChoices();
        std::vector<std::wstring> labels;
        for (int f : choices) labels.push_back(formatLabelOf(f));
        const auto at = std::find(choices.begin(), choices.end(), int(docOutput.format));
        // A format missing from the list marks row 0. With Webp selected the search stops at index
        // 3, the fourth row.
        const int current = at == choices.end() ? 0 : int(at - choices.begin());
        // The choices are captured by value, so the picked index is looked up in the very list
        // that the popup shows, even if the background changes while it is open.
        openFormatPopup(docOutput.formatButton, labels, current, [this, choices](int i) {
            if (i < 0 || i >= int(choices.size())) return;
            docOutput.format = DocExportFormat(choices[i]);
            refreshFormatButton();
        });
    });
    refreshDocProps();
}

// Returns the button and hands its text label out through labelOut, which may be null. The label
// starts without text; refreshFormatButton fills it in later through docOutput.formatLabel.
Nimb::Button* WinImageEdit::buildFormatButton(Nimb::Node* parent, float y, Nimb::Label** labelOut) {
    const EditorPalette& p = imageEditPalette();
    auto* button = parent->add<Nimb::Button>();
    button->setPositionType(Nimb::Flex::Absolute);
    button->setPosition(Nimb::Flex::EdgeLeft, 1);
    button->setPosition(Nimb::Flex::EdgeTop, y);
    button->setSize(202, 28);
    button->setBackground(rgba(p.inputFill));
    button->setBorder(0, Color{});
    button->setCornerRadius(5);
    button->setHoverBackground(rgba(p.buttonHover));
    Nimb::Node* row = absoluteNode(button, 9, 0, 170, 28);
    row->setFlexDirection(Nimb::Flex::Row);
    row->setAlignItems(Nimb::Flex::AlignCenter);
    auto* label = row->add<Nimb::Label>();
    label->setFontSize(12);
    label->setTextColor(rgba(p.text));
    auto* chevron = button->add<Nimb::Label>();
    chevron->setPositionType(Nimb::Flex::Absolute);
    chevron->setPosition(Nimb::Flex::EdgeRight, 8);
    chevron->setPosition(Nimb::Flex::EdgeTop, 0);
    chevron->setSize(20, 28);
    chevron->setJustifyContent(Nimb::Flex::JustifyCenter);
    chevron->setAlignItems(Nimb::Flex::AlignCenter);
    chevron->setFontFamily(L"font_family");
    chevron->setFontSize(14);
    chevron->setTextColor(rgba(p.secondaryText));
    // This code point lies in Unicode's private use area, so it has a picture only in a font that
    // defines one; keep it together with the font family set above.
    chevron->setText(L"\uE64A");
    if (labelOut) *labelOut = label;
    return button;
}

// Works as a toggle: a call while a popup exists closes that one and opens nothing. Otherwise it
// builds one row per label, and onPick receives the index of the clicked row.
void WinImageEdit::openFormatPopup(Nimb::Button* anchor, const std::vector<std::wstring>& labels, int current,
                                   std::function<void(int)> onPick) {
    if (docOutput.formatPopup) {
        destroyPopupDeferred(docOutput.formatPopup);
        return;
    }
    if (!anchor || labels.empty()) return;
    const EditorPalette& p = imageEditPalette();
    // Each row is 24 high and the padding adds 4 above and 4 below, so four formats need 104 and
    // five need 128. Change this together with the entry height and the frame padding.
    docOutput.formatPopup = new SettingUi::Popup(this, 202, float(labels.size()) * 24 + 8);
    SettingUi::Popup* popup = docOutput.formatPopup;
    Nimb::Node* frame = popup->content;
    frame->setBackground(rgba(p.inputFill));
    frame->setCornerRadius(10);
    frame->setPaddingAll(4);
    auto* list = popup->content->content->add<Nimb::Node>();
    list->setWidthPercent(100);
    list->setFlexDirection(Nimb::Flex::Column);
    for (int i = 0; i < int(labels.size()); ++i) {
        auto* entry = list->add<Nimb::Button>();
        entry->setHeight(24);
        entry->setWidthPercent(100);
        entry->label->setText(labels[i]);
        entry->label->setFontSize(12);
        const uint32_t colour = i == current ? kAccent : p.text;
        entry->setTextColor(rgba(colour));
        entry->setHoverTextColor(rgba(colour));
        entry->setBackground(Color{});
        entry->setHoverBackground(rgba(p.buttonHover));
        entry->setCornerRadius(6);
        entry->setBorder(0, Color{});
        entry->setFlexDirection(Nimb::Flex::Row);
        entry->setJustifyContent(Nimb::Flex::JustifyStart);
        entry->setAlignItems(Nimb::Flex::AlignCenter);
        entry->setPadding(9, 0, 0, 0);
        entry->clickEvent([this, i, onPick](Nimb::Button*) {
            // The handler runs on a button inside the popup, so the deletion is handed to
            // destroyPopupDeferred, which queues it where it can. The member is null before onPick
            // runs, so no popup counts as open by then.
            destroyPopupDeferred(docOutput.formatPopup);
            onPick(i);
        });
    }
    popup->anchor = anchor;
    popup->onDismiss = [this, popup] {
        // By the time of the dismissal the member may be null already or point to a newer popup;
        // the comparison keeps an old popup from destroying its successor.
        if (docOutput.formatPopup == popup) destroyPopupDeferred(docOutput.formatPopup);
    };
    WinImageEdit* self = this;
    auto open = [self, popup] {
        // The queued call may run after the editor is gone or the popup was closed. The first test
        // compares pointers only, and self is dereferenced just when it is still the live editor,
        // so the order of the two tests matters.
        if (liveEditor == self && self->docOutput.formatPopup == popup) popup->open();
    };
    // With a dispatcher queue the popup opens after the current click has been handled; without
    // one it opens at once.
    if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(open);
    else popup->open();
}

// Copies the state into the panel, and also repairs the chosen format when the background no
// longer allows it.
void WinImageEdit::refreshDocProps() {
    if (!merge) return;
    // The guard is up around both syncNumProp calls, which lets code that checks it tell these
    // updates from the user's own input. Keep any further field updates between the two
    // assignments.
    propSyncGuard = true;
    // Rounding affects the displayed number only: a border of 12.4 shows as 12 while merge->border
    // keeps its fraction.
    docOutput.borderProp.value = std::round(merge->border);
    syncNumProp(docOutput.borderProp);
    docOutput.qualityProp.value = float(docOutput.quality);
    syncNumProp(docOutput.qualityProp);
    propSyncGuard = false;
    const std::vector<int> choices = docFormatChoices();
    // Only JPG can drop out of the choices, when the background is 0; PNG is in every list, so it
    // is a valid replacement.
    if (std::find(choices.begin(), choices.end(), int(docOutput.format)) == choices.end())
        docOutput.format = DocExportFormat::Png;
    refreshFormatButton();
    refreshSwatchMarks();
}
