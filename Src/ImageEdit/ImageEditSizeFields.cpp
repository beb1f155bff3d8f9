// The W and H boxes of the right column: the page size in document mode; in collage mode the live size of a
// rectangle being drawn, the selection's size (pixels or percent of the output) or the output size with its fixed
// axes in green.
#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/TextBox.h"

using Nimb::Color;

namespace {

constexpr uint32_t kAccent = 0x34C759FF;

// Zero or less means no size is set and shows as an empty box.
std::wstring sizeText(int v) {
    return v <= 0 ? std::wstring() : std::to_wstring(v);
}

// The rectangle the size boxes edit for the primary selection: its layout frame, split group or item.
D2D1_RECT_F selectionUnitRect(const ImageEditCollage& c) {
    // c.selected has to be a valid cell index, so call this only while hasSelection() is true. The
    // layout frame is tested first, then the split group; a cell in neither uses its own outline.
    const int group = c.board.cells[c.selected].groupId;
    if (c.isLayoutGroup(group)) return c.layoutGroupBounds(group);
    if (group >= 0 && c.board.splitGroups.count(group)) return outlineBounds(c.board.splitGroups.at(group).outline);
    return outlineBounds(c.board.cells[c.selected]);
}

}  // namespace

void WinImageEdit::setSizeUnitPercent(bool percent) {
    // unitShownPercent is what the labels show now, while sizeInPercent is the unit chosen for
    // selections. Keeping them apart lets other states show pixels without losing that choice.
    if (percent == unitShownPercent) return;
    unitShownPercent = percent;
    const Color colour = Color::fromRgba(percent ? kAccent : imageEditPalette().unitText);
    for (Nimb::Label* unit : {heightUnit, widthUnit}) {
        if (!unit) continue;
        unit->setText(percent ? L"%" : L"PX");
        unit->setTextColor(colour);
    }
}

// The cases are tried in order: document page, rectangle being drawn, selection, whole output. The
// first that applies fills the boxes and returns, so a rectangle being drawn takes precedence over
// an existing selection. Each case sets the unit and both text colours again, because the one
// before may have left percent or green behind.
void WinImageEdit::refreshSizeFields() {
    if (!widthBox || !heightBox) return;
    const bool collageMode = mode == Mode::Collage && collage;
    const bool sideShown = collageMode && !hoverSizeShown && collage->hasSelection();
    for (Nimb::Button* side : {heightSideButton, widthSideButton}) {
        if (!side) continue;
        if (sideShown) side->show();
        else side->hide();
    }
    // While either box has the focus, neither text is replaced, so a refresh can't overwrite what
    // is being typed. Units and colours are still updated.
    const bool focused = widthBox->focused || heightBox->focused;
    auto write = [&](const std::wstring& h, const std::wstring& w) {
        if (focused) return;
        // The flag is up only while the code itself sets the two texts, which tells these changes
        // apart from typed ones.
        sizeEditGuard = true;
        heightBox->setText(h);
        widthBox->setText(w);
        sizeEditGuard = false;
    };
    const Color text = Color::fromRgba(imageEditPalette().text), green = Color::fromRgba(kAccent);
    if (mode == Mode::Document) {
        if (!merge) return;
        setSizeUnitPercent(false);
        heightBox->setTextColor(text);
        widthBox->setTextColor(text);
        write(sizeText(merge->pageHeight), sizeText(merge->pageWidth));
        return;
    }
    if (!collage) return;
    if (hoverSizeShown) {
        setSizeUnitPercent(false);
        heightBox->setTextColor(text);
        widthBox->setTextColor(text);
        write(std::to_wstring(hoverSizeHeight), std::to_wstring(hoverSizeWidth));
        return;
    }
    if (collage->hasSelection()) {
        const D2D1_RECT_F r = selectionUnitRect(*collage);
        // Rounded to whole pixels but at least 1, so a very thin selection doesn't show as 0.
        const int w = std::max(1, int(std::lround(r.right - r.left)));
        const int h = std::max(1, int(std::lround(r.bottom - r.top)));
        setSizeUnitPercent(sizeInPercent);
        heightBox->setTextColor(text);
        widthBox->setTextColor(text);
        if (sizeInPercent)
            write(formatPercent(h, collage->contentHeight()), formatPercent(w, collage->contentWidth()));
        else write(std::to_wstring(h), std::to_wstring(w));
        return;
    }
    // An axis counts as fixed only when its switch is on and its value is positive. With a fixed
    // width of 1200 and a free height whose content is 800, the boxes show 1200 in green and 800
    // in the normal colour.
    const bool widthFixed = collage->board.fixedWidthOn && collage->board.fixedWidth > 0;
    const bool heightFixed = collage->board.fixedHeightOn && collage->board.fixedHeight > 0;
    setSizeUnitPercent(false);
    heightBox->setTextColor(heightFixed ? green : text);
    widthBox->setTextColor(widthFixed ? green : text);
    write(sizeText(heightFixed ? collage->board.fixedHeight : collage->contentHeight()),
          sizeText(widthFixed ? collage->board.fixedWidth : collage->contentWidth()));
}

void WinImageEdit::applySizeFields(Nimb::TextBox* source) {
    if (!widthBox || !heightBox) return;
    // Percent applies only to a selection; page and output sizes are read as whole pixels even
    // when sizeInPercent is set.
    const bool percent = mode == Mode::Collage && sizeInPercent && collage && collage->hasSelection();
    auto read = [percent](Nimb::TextBox* box) {
        const std::wstring t = box->text();
        const double v = percent ? std::wcstod(t.c_str(), nullptr) : double(_wtoi(t.c_str()));
        // wcstod accepts words such as "inf" and "nan", so those become 0. The range of a million
        // either way keeps the std::lround calls below within a 32-bit long. Text without a number
        // reads as 0.
        return std::isfinite(v) ? std::clamp(v, -1e6, 1e6) : 0.0;
    };
    const double W = read(widthBox), H = read(heightBox);
    if (mode == Mode::Document) {
        if (!merge) return;
        // 0 is allowed and means no size, which refreshSizeFields shows as an empty box.
        merge->pageWidth = int(std::clamp(std::lround(W), 0L, 8192L));
        merge->pageHeight = int(std::clamp(std::lround(H), 0L, 8192L));
        merge->scroll = 0;
        merge->requestRedraw();
    } else if (collage && collage->hasSelection()) {
        long w = std::lround(W), h = std::lround(H);
        if (percent) {
            const int ow = collage->contentWidth(), oh = collage->contentHeight();
            // With content 1000 wide, 50 percent gives 500, and a tiny positive percentage still
            // gives 1 pixel. Zero and negative entries are not converted: they go on as typed, and
            // the clamp below turns anything under -1 into -1.
            if (ow > 0 && W > 0) w = std::max(1L, std::lround(ow * W / 100));
            if (oh > 0 && H > 0) h = std::max(1L, std::lround(oh * H / 100));
        }
        collage->resizeSelection(int(std::clamp(w, -1L, 10000L)), int(std::clamp(h, -1L, 10000L)));
    } else if (collage) {
        // Only the edited box is applied, so typing a width doesn't also fix the height. A source
        // that is neither box applies both. The first argument selects the axis, true for the
        // width.
        if (source != heightBox) collage->setFixedSize(true, int(std::clamp(std::lround(W), -1L, 10000L)));
        if (source != widthBox) collage->setFixedSize(false, int(std::clamp(std::lround(H), -1L, 10000L)));
    }
    repaint();
}

void WinImageEdit::toggleSizeUnit() {
    if (mode != Mode::Collage || !collage || hoverSizeShown || !collage->hasSelection()) return;
    sizeInPercent = !sizeInPercent;
    // Both boxes must lose the focus first, since refreshSizeFields doesn't write into them while
    // one has it and the old number would stay beside the new unit.
    if (widthBox) widthBox->blur();
    if (heightBox) heightBox->blur();
    refreshSizeFields();
}
