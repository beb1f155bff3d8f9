// The collage property panel of the right column: border, gap and corner radius rows, the background swatches,
// the layout cards and the row and column counts. Every change goes straight into the collage.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>

#include "ImageEdit/EditorFields.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolSub.h"

using Nimb::Color;

namespace {

// Builds the controls that edit spacing, background and layout counts, and copies the canvas's
// values back into them. Handlers store the new value on the board first and then have the collage
// move, rebuild or redraw its cells, since that work follows the board. refreshCollageProps is the
// way back; it raises propSyncGuard so that the texts it sets do not return as edits. The row and
// swatch builders take a record to fill and a callback, which leaves the choice of target to the
// caller. Colours are 0xRRGGBBAA, with 0 for no background.
constexpr uint32_t kAccent = 0x34C759FF;
constexpr uint32_t kPresets[5] = {0xFFFFFFFF, 0x0F0F0FFF, 0x00FF40FF, 0x1677FFFF, 0xFFCC00FF};
// Glyphs and tips are indexed by layout kind, the same number a card passes to setLayoutKind: 0
// free, 1 top and bottom, 2 left and right. Their order must stay in step.
const wchar_t* const kLayoutGlyphs[3] = {L"\uE68C", L"\uE68E", L"\uE68D"};
const wchar_t* const kLayoutTips[3] = {L"imageEdit.layoutFree", L"imageEdit.layoutTopBottom",
                                       L"imageEdit.layoutLeftRight"};

Color rgba(uint32_t v) {
    return Color::fromRgba(v);
}

// The custom swatch: a small hue wheel.
class ColorWheelCanvas : public Nimb::Canvas {
public:
    using Nimb::Canvas::Canvas;
    void applyLayout() override {
        Nimb::Node::applyLayout();
        paintHueSwatch(this);
    }
};

// Locking also takes the focus away and empties the box. Callers hold propSyncGuard, otherwise the
// cleared text would be read as a count of 0.
void setCountBoxLocked(bool locked, Nimb::TextBox* box) {
    if (!box) return;
    box->readOnly = locked;
    box->setTextColor(rgba(imageEditPalette().text));
    if (locked) {
        box->blur();
        box->setText(L"");
    }
}

// The colour dialog reads and writes these custom slots through a pointer, so they must outlive
// the call; being static, they also keep the user's colours until the program ends.
COLORREF customColours[16] = {};

}  // namespace

// The row's handlers keep a pointer to prop, so prop must outlive the controls. Box and slider
// each store the value, call onChange and then update the other one under propSyncGuard.
Nimb::Node* WinImageEdit::buildPropRow(Nimb::Node* parent, const std::wstring& label, float y, float min, float max,
                                       NumProp& prop, std::function<void(float)> onChange, const wchar_t* unit) {
    const EditorPalette& p = imageEditPalette();
    Nimb::Node* row = absoluteNode(parent, 1, y, 202, 68);
    auto* header = row->add<Nimb::Node>();
    header->setSize(202, 28);
    header->setFlexDirection(Nimb::Flex::Row);
    header->setAlignItems(Nimb::Flex::AlignCenter);
    auto* caption = header->add<Nimb::Label>();
    caption->setFlexGrow(1);
    caption->setFontSize(12);
    caption->setTextColor(rgba(p.labelText));
    caption->setText(label);
    auto* field = header->add<Nimb::Node>();
    field->setSize(60, 28);
    field->setBackground(rgba(p.inputFill));
    field->setCornerRadius(5);
    Nimb::Label* unitLabel = nullptr;
    auto* box = addPixelBox(field, 8, 34, L"0", &unitLabel);
    unitLabel->setText(unit);
    auto* slider = row->add<Nimb::Slider>();
    slider->setPositionType(Nimb::Flex::Absolute);
    slider->setPosition(Nimb::Flex::EdgeTop, 39.5f);
    slider->setSize(202, 20);
    slider->setRange(min, max);
    slider->setStep(1);
    slider->setTrackColor(rgba(p.sliderTrack));
    slider->setFillColor(rgba(p.sliderTrack));
    slider->setThumbColor(rgba(p.sliderThumb));
    slider->setThumbHoverColor(rgba(p.sliderThumbHover));
    slider->thumbRadius = 9;
    slider->fullTrack = true;
    prop.box = box;
    prop.slider = slider;
    NumProp* target = &prop;
    // The box yields whole numbers, so the limits are cut to whole numbers as well.
    const float lo = std::trunc(min), hi = std::trunc(max);
    box->textChangedEvent([this, target, lo, hi, onChange](Nimb::TextBox*, const std::wstring& text) {
        if (propSyncGuard) return;
        // Text that is not a number, including an empty box, reads as 0 and is then clamped.
        // Typing 150 in a 0 to 100 row applies 100 and moves the slider there, while this handler
        // leaves the typed text alone.
        const float v = std::clamp(float(_wtoi(text.c_str())), lo, hi);
        target->value = v;
        onChange(v);
        // Raised only after onChange. The guard is a plain flag that refreshCollageProps lowers on
        // its way out, so a refresh inside onChange would otherwise leave setValue unguarded and
        // the slider's handler would run.
        propSyncGuard = true;
        target->slider->setValue(v);
        propSyncGuard = false;
    });
    slider->valueChangedEvent([this, target, lo, hi, onChange](Nimb::Slider*, float value) {
        if (propSyncGuard) return;
        const float v = std::clamp(std::round(value), lo, hi);
        target->value = v;
        onChange(v);
        propSyncGuard = true;
        target->box->setText(std::to_wstring(std::lround(v)));
        propSyncGuard = false;
    });
    propRows.push_back({box, slider});
    return row;
}

// Lays out seven swatches in steps of 30: none at 1, the presets from 31 to 151 and the custom one
// at 181. refs receives the frames, not the buttons, because refreshSwatchMarks draws its
// selection border on them.
void WinImageEdit::buildSwatchRow(Nimb::Node* parent, float y, BgSwatchRefs& refs,
                                  std::function<void(uint32_t)> onPick) {
    const EditorPalette& p = imageEditPalette();
    auto swatch = [&](float x) {
        auto* button = parent->add<Nimb::Button>();
        button->setPositionType(Nimb::Flex::Absolute);
        button->setPosition(Nimb::Flex::EdgeLeft, x);
        // The button is 22 high and centres an 18 high chip, so starting 2 higher puts the chip's
        // top at y.
        button->setPosition(Nimb::Flex::EdgeTop, y - 2);
        button->setSize(22, 22);
        button->setBackground(Color{});
        button->setHoverBackground(Color{});
        button->setJustifyContent(Nimb::Flex::JustifyCenter);
        button->setAlignItems(Nimb::Flex::AlignCenter);
        auto* frame = button->add<Nimb::Node>();
        frame->setSize(22, 22);
        frame->setCornerRadius(3);
        frame->setJustifyContent(Nimb::Flex::JustifyCenter);
        frame->setAlignItems(Nimb::Flex::AlignCenter);
        return std::make_pair(button, frame);
    };
    auto [none, noneFrame] = swatch(1);
    refs.noColour = noneFrame;
    refs.noColourGlyph = noneFrame->add<Nimb::Label>();
    refs.noColourGlyph->setSize(24, 24);
    // The glyph is larger than its 22 wide frame; without this the flex layout could squeeze it.
    refs.noColourGlyph->setFlexShrink(0);
    refs.noColourGlyph->setFontFamily(L"font_family");
    refs.noColourGlyph->setFontSize(24);
    refs.noColourGlyph->setTextColor(rgba(p.secondaryText));
    refs.noColourGlyph->setText(L"\uE673");
    none->clickEvent([this, onPick](Nimb::Button*) {
        onPick(0);
        refreshSwatchMarks();
    });
    for (int i = 0; i < 5; ++i) {
        auto [button, frame] = swatch(31.0f + 30.0f * i);
        auto* chip = frame->add<Nimb::Node>();
        chip->setSize(18, 18);
        chip->setCornerRadius(2);
        chip->setBackground(rgba(kPresets[i]));
        // The white preset gets its own grey outline on the chip, which leaves the frame's border
        // free for the selection mark.
        if (i == 0) chip->setBorder(1, rgba(0xA8A8A8FF));
        refs.presets.push_back(frame);
        const uint32_t colour = kPresets[i];
        button->clickEvent([this, onPick, colour](Nimb::Button*) {
            onPick(colour);
            refreshSwatchMarks();
        });
    }
    auto [custom, customFrame] = swatch(181);
    refs.custom = customFrame;
    auto* wheel = customFrame->add<ColorWheelCanvas>();
    wheel->setSize(18, 18);
    wheel->setCornerRadius(2);
    custom->clickEvent([this, onPick](Nimb::Button*) {
        if (!hwnd) return;
        // The dialog opens on the annotation tools' custom colour when they exist, otherwise on a
        // fixed red.
        ToolSub* sub = annotHost ? annotHost->toolSub.get() : nullptr;
        const uint32_t start = sub ? sub->shapeStyle().customColor : 0xFF272CFF;
        CHOOSECOLORW cc{};
        cc.lStructSize = sizeof(cc);
        cc.hwndOwner = hwnd;
        // COLORREF keeps red in the lowest byte, so the channels are taken apart here and repacked
        // after the dialog: 0xFF272CFF gives red FF, green 27 and blue 2C.
        cc.rgbResult = RGB(start >> 24 & 0xFF, start >> 16 & 0xFF, start >> 8 & 0xFF);
        cc.lpCustColors = customColours;
        cc.Flags = CC_FULLOPEN | CC_RGBINIT;
        // Cancelling returns zero and leaves the background and the tool colour as they were.
        if (!ChooseColorW(&cc)) return;
        // The dialog has no alpha, so full opacity is added. It also keeps black, 0x000000FF,
        // distinct from 0, which means no background.
        const uint32_t picked = uint32_t(GetRValue(cc.rgbResult)) << 24 | uint32_t(GetGValue(cc.rgbResult)) << 16 |
                                uint32_t(GetBValue(cc.rgbResult)) << 8 | 0xFF;
        onPick(picked);
        // The picked colour goes to the annotation tools too, not only to the background.
        if (annotHost && annotHost->toolSub) annotHost->toolSub->setColor(picked);
        refreshSwatchMarks();
    });
}

namespace {

constexpr float kCountFieldWidth = 96, kCountCaptionX = 6, kCountUnitRoom = 18, kCountCaptionGap = 4;

}  // namespace

// The caption takes the width of its text ("Columns", "Bottom", 行数...), the box the rest before the unit.
void WinImageEdit::setCountCaption(Nimb::Label* caption, Nimb::TextBox* box, const std::wstring& text) {
    if (!caption || !box) return;
    const float width = std::ceil(Nimb::textWidth(text, 12, scale));
    caption->setText(text);
    caption->setSize(width, 16);
    const float boxX = kCountCaptionX + width + kCountCaptionGap;
    box->setPosition(Nimb::Flex::EdgeLeft, boxX);
    box->setSize(std::max(kCountFieldWidth - kCountUnitRoom - boxX, 8.0f), 28);
}

Nimb::Button* WinImageEdit::buildLayoutCard(Nimb::Node* parent, int index) {
    const EditorPalette& p = imageEditPalette();
    auto* card = parent->add<Nimb::Button>();
    card->setSize(60, 60);
    // Three cards of 60 with two gaps of 11 fill the row's 202 exactly, so the last card must have
    // no margin.
    card->setMarginRight(index == 2 ? 0 : 11);
    card->setBackground(Color{});
    card->setHoverBackground(Color{});
    card->label->setFontFamily(L"font_family");
    card->label->setFontSize(48);
    card->label->setText(kLayoutGlyphs[index]);
    card->setTextColor(rgba(index == 0 ? p.text : p.sliderTrack));
    card->setHoverTextColor(rgba(p.secondaryText));
    if (hoverTip) hoverTip->bind(card, tr(kLayoutTips[index]));
    card->clickEvent([this, index](Nimb::Button*) {
        if (!collage) return;
        collage->setLayoutKind(index);
        // Set before the refresh, which colours the cards by it. If a layout group is selected,
        // the refresh replaces it with that group's kind.
        selectedLayout = index;
        refreshCollageProps();
        repaint();
    });
    return card;
}

void WinImageEdit::buildCollageProps() {
    collageProps = absoluteNode(rightColumn, 0, 0, 206, 734);
    addDivider(collageProps, 116);
    buildPropRow(collageProps, tr(L"imageEdit.border"), 131, 0, 100, borderProp, [this](float value) {
        if (!collage) return;
        const float v = std::clamp(value, 0.0f, 400.0f), old = collage->board.border;
        collage->board.border = v;
        // applySpacingChange takes differences, gap first and border second: going from a border
        // of 10 to 25 passes 0 and 15. Reading the old value before storing the new one is what
        // makes this work.
        if (std::fabs(v - old) >= 0.01f && collage->hasContent()) collage->applySpacingChange(0, v - old);
        collage->redraw();
    });
    buildPropRow(collageProps, tr(L"imageEdit.gap"), 201, 0, 100, gapProp, [this](float value) {
        if (!collage) return;
        const float v = std::clamp(value, 0.0f, 200.0f), old = collage->board.gap;
        // An unchanged gap stops here, since the steps below would reposition cells and rebuild
        // the groups for nothing.
        if (std::fabs(v - old) < 0.01f) return;
        collage->board.gap = v;
        collage->applySpacingChange(v - old, 0);
        // Split and layout groups are worked out again after the general shift, and only once the
        // board holds the new gap.
        for (auto& [id, group] : collage->board.splitGroups) collage->rebuildSplitGroup(id);
        for (auto& [id, group] : collage->board.layoutGroups) collage->relayoutGroup(id);
        collage->redraw();
    });
    buildPropRow(collageProps, tr(L"imageEdit.radius"), 271, 0, 100, radiusProp, [this](float value) {
        if (!collage) return;
        collage->board.radius = std::clamp(value, 0.0f, 200.0f);
        collage->redraw();
    });
    addDivider(collageProps, 346);
    addCaption(collageProps, 1, 360, 202, tr(L"imageEdit.background"));
    buildSwatchRow(collageProps, 392, collageSwatches, [this](uint32_t colour) {
        if (!collage) return;
        collage->board.background = colour;
        collage->redraw();
        repaint();
    });
    addDivider(collageProps, 426);
    addCaption(collageProps, 1, 440, 202, tr(L"imageEdit.addLayout"));
    Nimb::Node* cards = absoluteNode(collageProps, 1, 470.5f, 202, 60);
    cards->setFlexDirection(Nimb::Flex::Row);
    for (int i = 0; i < 3; ++i) layoutCards.push_back(buildLayoutCard(cards, i));
    const EditorPalette& p = imageEditPalette();
    // Fills captionOut before the box is returned, so later refreshes can change both the caption
    // and the box width. Until rowsBox and colsBox are both assigned, onCountsEdited ignores any
    // text event.
    auto countField = [&](float x, const std::wstring& caption, Nimb::Label*& captionOut) {
        Nimb::Node* field = absoluteNode(collageProps, x, 544, kCountFieldWidth, 28);
        field->setBackground(rgba(p.inputFill));
        field->setCornerRadius(5);
        captionOut = addCaption(field, kCountCaptionX, 6, 0, L"");
        captionOut->setTextColor(rgba(p.text));
        auto* box = addPixelBox(field, 0, 0, L"-");
        box->textChangedEvent([this](Nimb::TextBox*, const std::wstring&) { onCountsEdited(); });
        setCountCaption(captionOut, box, caption);
        return box;
    };
    rowsBox = countField(1, tr(L"imageEdit.rows"), rowsCaption);
    colsBox = countField(107, tr(L"imageEdit.cols"), colsCaption);
    refreshCollageProps();
}

// Either box triggers this and both are read, so the board gets a matching pair. An empty box
// counts as 0 and 9 becomes 6. Inside a split group the counts are locked, and the blank boxes
// must not be applied as zeros.
void WinImageEdit::onCountsEdited() {
    if (propSyncGuard || !collage || !rowsBox || !colsBox || collage->selectionInSplitGroup()) return;
    const int rows = std::clamp(_wtoi(rowsBox->text().c_str()), 0, 6);
    const int cols = std::clamp(_wtoi(colsBox->text().c_str()), 0, 6);
    collage->board.firstCount = rows < 1 ? 0 : rows;
    collage->board.secondCount = cols < 1 ? 0 : cols;
    // Comes after both counts are stored, so the selection is laid out once with the new pair.
    collage->applyLayoutToSelection();
    repaint();
}

// borderProp.box stands for the whole panel being built: the count boxes are used below without a
// test, so this must not run halfway through buildCollageProps.
void WinImageEdit::refreshCollageProps() {
    if (!collage || !borderProp.box) return;
    propSyncGuard = true;
    borderProp.value = collage->board.border;
    gapProp.value = collage->board.gap;
    radiusProp.value = collage->board.radius;
    syncNumProp(borderProp);
    syncNumProp(gapProp);
    syncNumProp(radiusProp);
    int kind = 0, first = 0, second = 0;
    // A selected layout group overrides the board's own kind and counts, which makes the panel
    // show that group and later edits start from it. Counts are limited to 0 to 6, the range
    // onCountsEdited accepts.
    if (collage->selectedLayoutGroupInfo(kind, first, second)) {
        selectedLayout = kind;
        collage->board.layoutKind = kind;
        collage->board.firstCount = first < 1 ? 0 : std::min(first, 6);
        collage->board.secondCount = second < 1 ? 0 : std::min(second, 6);
    }
    // A count of 0 appears as an empty box, which onCountsEdited reads back as 0.
    auto countText = [](int n) { return n < 1 ? std::wstring() : std::to_wstring(n); };
    // Setting the text only when it differs leaves alone a box that already shows the number, such
    // as the one being typed in.
    if (rowsBox->text() != countText(collage->board.firstCount)) rowsBox->setText(countText(collage->board.firstCount));
    if (colsBox->text() != countText(collage->board.secondCount))
        colsBox->setText(countText(collage->board.secondCount));
    // The captions follow the kind: up and down for 1, left and right for 2, rows and columns
    // otherwise. Each change of caption also resizes its box.
    const int k = collage->board.layoutKind;
    setCountCaption(rowsCaption, rowsBox,
                    tr(k == 1 ? L"imageEdit.up" : k == 2 ? L"imageEdit.left" : L"imageEdit.rows"));
    setCountCaption(colsCaption, colsBox,
                    tr(k == 1 ? L"imageEdit.down" : k == 2 ? L"imageEdit.right" : L"imageEdit.cols"));
    // Done after the texts are set, because locking blanks the boxes; in the other order the
    // counts would reappear in locked boxes.
    countsLocked = collage->selectionInSplitGroup();
    setCountBoxLocked(countsLocked, rowsBox);
    setCountBoxLocked(countsLocked, colsBox);
    propSyncGuard = false;
    const EditorPalette& p = imageEditPalette();
    for (int i = 0; i < int(layoutCards.size()); ++i)
        layoutCards[i]->setTextColor(rgba(i == selectedLayout ? p.text : p.sliderTrack));
    refreshSwatchMarks();
}

// The mode picks both the colour and the set of frames to mark, so one method serves both panels.
// Nothing happens while that mode's canvas is missing.
void WinImageEdit::refreshSwatchMarks() {
    uint32_t current = 0;
    BgSwatchRefs* refs = nullptr;
    if (mode == Mode::Document) {
        if (!merge) return;
        current = merge->background;
        refs = &docSwatches;
    } else {
        if (!collage) return;
        current = collage->board.background;
        refs = &collageSwatches;
    }
    bool matched = false;
    // The second bound keeps the index inside kPresets, whatever number of frames refs holds.
    for (int i = 0; i < int(refs->presets.size()) && i < 5; ++i) {
        const bool on = current != 0 && current == kPresets[i];
        matched = matched || on;
        refs->presets[i]->setBorder(on ? 1.0f : 0.0f, on ? rgba(kAccent) : Color{});
    }
    if (refs->noColour) refs->noColour->setBorder(0, Color{});
    // No background is marked by the glyph's colour, not by a border as on the other swatches.
    if (refs->noColourGlyph)
        refs->noColourGlyph->setTextColor(rgba(current == 0 ? kAccent : imageEditPalette().secondaryText));
    if (refs->custom) {
        // The custom swatch is marked for a colour that is set but matches no preset: 0x123456FF
        // marks it, while 0 marks only the glyph.
        const bool on = current != 0 && !matched;
        refs->custom->setBorder(on ? 1.0f : 0.0f, on ? rgba(kAccent) : Color{});
    }
}
