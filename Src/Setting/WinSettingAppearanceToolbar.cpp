// The toolbar tab of the appearance page: the layout editor of the four tool bars (chips, clicks and drags, the
// remove badge, the kind menu, the preview bar) and the toolbar size and theme rows.
#include <algorithm>
#include <utility>

#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Setting/ToolbarEditor.h"
#include "Setting/WinSettingAppearance.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarPalette.h"

using namespace Nimb;
using SettingUi::rgba;
using ToolbarEditor::isSeparator;

namespace {

// Colours in this code are packed with red in the top byte and alpha in the lowest, so the
// trailing FF means fully opaque.
constexpr uint32_t kAccent = 0x34C759FF;
constexpr uint32_t kAlert = 0xFF383CFF;
// Handed to every colour pick and kept for the life of the process, so entries written during one
// pick are still there at the next.
COLORREF paletteCustomColors[16];

// Sets both states to one colour so the text does not change under the pointer; a caller that
// wants a different hover colour must set it after this call.
void setButtonText(Button* button, uint32_t color) {
    button->setTextColor(rgba(color));
    button->setHoverTextColor(rgba(color));
}

// Replaces the low byte only: 0x34C759FF with alpha 0x40 becomes 0x34C75940. The alpha is not
// masked, so a value above 0xFF would spill into the blue byte.
uint32_t withAlpha(uint32_t color, uint32_t alpha) { return (color & 0xFFFFFF00) | alpha; }

// The glyph an item shows: its tool's current form, else its own glyph, else a dot.
std::wstring itemGlyph(const std::wstring& id) {
    // The form lookup takes the canonical id, while the fallback below uses the id exactly as the
    // layout stores it.
    std::wstring glyph = toolFormGlyph(canonicalToolId(id));
    if (glyph.empty()) glyph = toolbarItemGlyph(id);
    return glyph.empty() ? L"\u00B7" : glyph;
}

// True only for the mosaic tool while its blur form is selected. That form is drawn as two layered
// glyphs, so the chip and preview builders test this before asking for a single font glyph.
bool showsBlur(const std::wstring& id) {
    return toolIdFromName(canonicalToolId(id)) == ToolId::Mosaic && isMosaicBlurForm();
}

// The red and green ids ignore the colour passed in, so a locked "confirm" or "cancel" keeps its
// signal colour while other locked items take the muted one.
uint32_t itemTextColor(const std::wstring& id, uint32_t normal) {
    if (id == L"cancel" || id == L"close") return kAlert;
    if (id == L"confirm" || id == L"clipboard") return kAccent;
    return normal;
}

// Pixels per layout unit. A null window or a scale that is not positive gives 1, so callers can
// divide by the result without a check.
float dip(WinBase* window) { return window && window->scale > 0 ? window->scale : 1; }

}  // namespace

// The special cases come before the table and their order matters: "split-extra" gets its own hint
// ahead of the general separator test, and the blur form wins over the table's "mosaic" entry.
std::wstring WinSettingAppearance::toolbarItemTip(const std::wstring& id) {
    if (id == L"record-time") return L"录制时长";
    if (id == L"split-extra") return L"拖入工具栏添加分隔符";
    if (isSeparator(id)) return L"分隔符";
    if (showsBlur(id)) return tr(L"tool.blur");
    static const std::pair<const wchar_t*, const wchar_t*> keys[] = {
        {L"show-cursor", L"tool.showCursor"}, {L"rect", L"tool.rect"}, {L"ellipse", L"tool.ellipse"},
        {L"arrow", L"tool.arrow"}, {L"pen", L"tool.pen"}, {L"text", L"tool.text"},
        {L"serial-number", L"tool.number"}, {L"mosaic", L"tool.mosaic"}, {L"eraser", L"tool.eraser"},
        {L"undo", L"tool.undo"}, {L"extra", L"cap.video"}, {L"fixed", L"tool.pin"}, {L"ocr", L"cap.ocr"},
        {L"translate", L"tool.translate"}, {L"scroll-screenshot", L"cap.long"}, {L"save", L"tool.save"},
        {L"cancel", L"tool.cancel"}, {L"confirm", L"tool.clipboard"}, {L"video-play", L"video.startRecord"},
        {L"video-audio", L"video.recordSystem"}, {L"video-mic", L"video.recordMic"},
        {L"video-gif", L"video.outputGif"}, {L"laser-pointer", L"tool.fadePen"},
        {L"reset-canvas", L"tool.resetCanvas"}, {L"mouse-through", L"tool.mouseThrough"},
        {L"whiteboard", L"tool.whiteboard"}, {L"show-border", L"pin.showBorder"}, {L"opacity", L"pin.opacityTool"}};
    // An id missing from the table gives an empty string, which tbMakeChip takes as a sign to bind
    // no tip.
    for (auto& [item, key] : keys)
        if (id == item) return tr(key);
    return {};
}

// Children stack in the order they are added: preview, initial editor, the two chip cards, then
// the size and theme rows. The chips are filled last, because tbRefreshChips needs both rows to
// exist.
void WinSettingAppearance::buildToolbarTab(Node* parent) {
    // The page scrolls with the settings window's page scroller, so the tab is a plain column.
    toolbarScroller = parent->add<Node>();
    toolbarScroller->setWidthPercent(100);
    toolbarScroller->setFlexDirection(Flex::Column);
    Node* content = toolbarScroller;

    toolbarPreview.host = content->add<Node>();
    toolbarPreview.host->setWidthPercent(100);
    toolbarPreview.host->setAlignItems(Flex::AlignStart);
    // Takes no room until togglePreview shows it.
    toolbarPreview.host->hide();
    initialEditor.host = content->add<Node>();
    initialEditor.host->setWidthPercent(100);
    initialEditor.host->setFlexDirection(Flex::Column);
    initialEditor.host->hide();
    // Both parameters are references to pointers, so the calls below assign the member fields
    // themselves.
    auto rowCard = [&](Node*& card, Node*& row) {
        card = SettingUi::card(content);
        card->setCornerRadius(14);
        row = card->add<Node>();
        row->setFlexDirection(Flex::Row);
        row->setFlexWrap(Flex::Wrap);
        row->setAlignItems(Flex::AlignCenter);
        row->setWidthPercent(100);
    };
    rowCard(barCard, barRow);
    rowCard(hiddenCard, hiddenRow);
    tbBuildTheme(content);

    // shownIds and hiddenIds are the working copy of the current kind's layout. Edits change these
    // lists first, and tbSaveLayout then writes them back.
    ToolbarLayout layout = loadToolbarLayout(toolbarKind);
    shownIds = layout.shown;
    hiddenIds = layout.hidden;
    tbRefreshChips();
}

// Rebuilds everything derived from the two id lists, so call it after any change to them. It does
// nothing before the tab has been built, since barRow is still null then.
void WinSettingAppearance::tbRefreshChips() {
    if (!barRow) return;
    // The badge belongs to a chip that is about to be removed, so it is hidden and its id
    // forgotten before the rows are rebuilt.
    if (chipDrag.removeBadge) chipDrag.removeBadge->setVisualVisible(false);
    chipDrag.hoveredId.clear();
    tbRebuildRow(barRow, shownIds, true);
    tbRebuildRow(hiddenRow, hiddenIds, false);
    refreshRestoreButton();
    tbRefreshPreview();
    if (window) window->requestLayout();
}

// Keeps the chip vector parallel to the id list: barChips[i] shows shownIds[i], and hiddenChips[i]
// shows hiddenIds[i]. tbOnDown relies on this to turn a hit chip into its id.
void WinSettingAppearance::tbRebuildRow(Node* row, const std::vector<std::wstring>& ids, bool inToolbar) {
    // Dropped before the children go, because tbOnUp restyles the pressed chip through this
    // pointer.
    chipDrag.pressedChip = nullptr;
    row->clearChildren();
    (inToolbar ? barChips : hiddenChips).clear();
    for (const auto& id : ids) (inToolbar ? barChips : hiddenChips).push_back(tbMakeChip(row, id, inToolbar));
    // std::all_of is true for an empty list, so the drop hint appears when the hidden row has no
    // items and also when it holds nothing but separators.
    if (!inToolbar && std::all_of(ids.begin(), ids.end(), isSeparator)) {
        auto* hint = row->add<Label>();
        hint->setText(tr(L"setting.tbDropHint"));
        hint->setFontSize(12);
        hint->setTextColor(rgba(theme.textSecondary));
        hint->setFlexGrow(1);
        hint->setMarginLeft(8);
    }
    // The drop marker is a child of the row, so clearing the row took the old one away and a new
    // one is stored here. Slot 0 is the toolbar and slot 1 the hidden row, the same numbers that
    // drag source and target use.
    Node*& bar = dropBars[inToolbar ? 0 : 1];
    bar = row->add<Node>();
    // Absolute, so showing the marker during a drag does not push the chips aside.
    bar->setPositionType(Flex::Absolute);
    bar->setSize(2, 28);
    bar->setBackground(rgba(kAccent));
    bar->setCornerRadius(10);
    bar->hide();
}

// Builds one chip in three variants: a narrow separator, a text chip for the recording time, or an
// icon chip. The blur icon is layered on after styling, and the hover badge is wired only to
// toolbar chips that may be removed.
Button* WinSettingAppearance::tbMakeChip(Node* row, const std::wstring& id, bool inToolbar) {
    auto* chip = row->add<Button>();
    chip->setMargin(0, 0, 6, 6);
    chip->setCornerRadius(10);
    chip->setJustifyContent(Flex::JustifyCenter);
    chip->setAlignItems(Flex::AlignCenter);
    chip->setFlexShrink(0);
    if (isSeparator(id)) {
        chip->setSize(16, 36);
        chip->label->setText(L"");
        auto* line = chip->add<Node>();
        line->setPositionType(Flex::Absolute);
        line->setSize(1, 20);
        // Centres the 1 by 20 line in the 16 by 36 chip: (16 - 1) / 2 is 7.5 and (36 - 20) / 2 is
        // 8.
        line->setPosition(Flex::EdgeLeft, 7.5f);
        line->setPosition(Flex::EdgeTop, 8);
        line->setBackground(rgba(0x33333359));
    } else {
        chip->setSize(36, 36);
        if (id == L"record-time") {
            chip->label->setText(L"00:00");
            chip->label->setFontSize(10);
        } else if (showsBlur(id)) {
            chip->label->setText(L"");
        } else {
            chip->label->setFontFamily(L"font_family");
            chip->label->setFontSize(20);
            chip->label->setText(itemGlyph(id));
        }
    }
    tbStyleChip(chip, id, inToolbar);
    if (showsBlur(id)) {
        uint32_t color = itemTextColor(id, theme.textPrimary);
        // The second layer uses the same colour at alpha 0x40, about a quarter of full strength.
        addLayeredGlyph(chip, L"\uE633", L"\uE627", 20, color, withAlpha(color, 0x40));
    }
    std::wstring tipText = toolbarItemTip(id);
    if (!tipText.empty() && tip) tip->bind(chip, tipText);
    // Locked items, separators and the recording time get no remove badge.
    if (inToolbar && !isSeparator(id) && !ToolbarEditor::isLocked(toolbarKind, id) && id != L"record-time") {
        // The id is captured by value because shownIds may be reordered while the chip exists.
        chip->hoverEnterEvent.add([this, id](Button* b) {
            if (!chipDrag.removeBadge || initialEditor.open) return;
            float s = dip(window);
            // Only the scrolling that happens between this page and the chip counts here, so the
            // offset shared by both is taken out.
            float inner = b->ancestorScrollOffset() - ancestorScrollOffset();
            // Converts pixels to layout units relative to this page, then backs up 10 units so the
            // badge overlaps the chip's right corner. At scale 1.5, a 54 pixel chip at 200 on a
            // page at 50 gives (200 + 54 - 50) / 1.5 - 10 = 126.
            chipDrag.removeBadge->setPosition(Flex::EdgeLeft, (b->left + b->width - left) / s - 10);
            chipDrag.removeBadge->setPosition(Flex::EdgeTop, (b->top - inner - top) / s - 4);
            raiseChild(chipDrag.removeBadge);
            chipDrag.removeBadge->setVisualVisible(true);
            chipDrag.hoveredId = id;
            if (window) window->requestLayout();
        });
        chip->hoverLeaveEvent.add([this](Button*) {
            // The badge overlaps the chip's corner, so moving onto it leaves the chip. Hiding it
            // then would take it away just as the user reaches for it.
            if (chipDrag.removeBadge && !pointerOverBadge()) chipDrag.removeBadge->setVisualVisible(false);
        });
    }
    return chip;
}

// Gives a chip its resting look. Locking matters only inside the toolbar, so the same id in the
// hidden row is drawn as a normal item. tbOnUp calls this again to restore a chip after a press.
void WinSettingAppearance::tbStyleChip(Button* chip, const std::wstring& id, bool inToolbar) {
    if (isSeparator(id)) {
        chip->setBorderWidth(0);
        chip->setBackground(Color{});
        setButtonText(chip, theme.textFaint);
    } else {
        bool locked = inToolbar && ToolbarEditor::isLocked(toolbarKind, id);
        chip->setBorder(1, rgba(theme.border));
        chip->setBackground(rgba(locked ? theme.pillsBackground : theme.surface));
        setButtonText(chip, itemTextColor(id, locked ? theme.textSecondary : theme.textPrimary));
    }
    chip->setHoverBackground(rgba(theme.pillsBackground));
    // Must follow setButtonText, which also sets the hover colour and would overwrite this one.
    chip->setHoverTextColor(rgba(itemTextColor(id, theme.textPrimary)));
}

// Stores both lists under the current toolbarKind, so the lists and the kind have to belong
// together when this is called.
void WinSettingAppearance::tbSaveLayout() {
    saveToolbarLayout(toolbarKind, ToolbarLayout{shownIds, hiddenIds});
    refreshRestoreButton();
}

// Finishes a move prepared by tbOnUp. The drag state is copied into a local Drop and reset first,
// so no path out of here leaves a stale drag behind. If commitDrop returns false, nothing is saved
// or rebuilt.
void WinSettingAppearance::tbCommitDrop() {
    ToolbarEditor::Drop drop{chipDrag.id, chipDrag.source, chipDrag.target, chipDrag.dropIndex};
    chipDrag.id.clear();
    chipDrag.active = false;
    chipDrag.source = chipDrag.target = chipDrag.dropIndex = -1;
    if (!ToolbarEditor::commitDrop(toolbarKind, shownIds, hiddenIds, drop)) return;
    tbSaveLayout();
    tbRefreshChips();
}

// Returns 0 for the toolbar and 1 for the hidden row. Callers pass the source row as fallback, so
// a release outside both rows counts as a drop in the row the chip came from.
int WinSettingAppearance::tbRowAt(POINT p, int fallback) {
    if (barRow && barRow->hitTest(p)) return 0;
    if (hiddenRow && hiddenRow->hitTest(p)) return 1;
    return fallback;
}

// Returns an insertion position in the given row, which may equal the number of chips and then
// means after the last one.
int WinSettingAppearance::tbDropIndex(POINT p, int row) {
    const auto& chips = row == 0 ? barChips : hiddenChips;
    std::vector<ToolbarEditor::ChipBox> boxes;
    for (Button* chip : chips) boxes.push_back({chip->left, chip->top, chip->width, chip->height});
    // Chip boxes are in unscrolled content coordinates while the pointer is in window coordinates.
    // With the page scrolled by 300, a pointer at y 120 is compared with chips around 420.
    float y = float(p.y) + (row == 0 ? barRow : hiddenRow)->ancestorScrollOffset();
    return ToolbarEditor::dropIndex(boxes, float(p.x), y, row);
}

void WinSettingAppearance::tbPlaceGhost(Node* ghost, POINT p) {
    float s = dip(window);
    ghost->setPosition(Flex::EdgeLeft, (float(p.x) - left) / s - 18);
    ghost->setPosition(Flex::EdgeTop, (float(p.y) + ancestorScrollOffset() - top) / s - 18);
    raiseChild(ghost);
    ghost->show();
    if (window) window->requestLayout();
}

// Asks the system for the cursor position because the hover-leave event carries no point. Any
// failed step returns false, which lets the badge be hidden.
bool WinSettingAppearance::pointerOverBadge() {
    POINT p{};
    if (!chipDrag.removeBadge || !owner->hwnd || !GetCursorPos(&p) || !ScreenToClient(owner->hwnd, &p)) return false;
    float y = float(p.y) + chipDrag.removeBadge->ancestorScrollOffset();
    // The left and top edges are inside the badge, the right and bottom edges are not.
    return p.x >= chipDrag.removeBadge->left && p.x < chipDrag.removeBadge->left + chipDrag.removeBadge->width &&
           y >= chipDrag.removeBadge->top && y < chipDrag.removeBadge->top + chipDrag.removeBadge->height;
}

// Only records which chip was pressed. Whether this becomes a drag or a click is settled by
// tbOnMove and tbOnUp, which both ignore events while chipDrag.id is empty.
void WinSettingAppearance::tbOnDown(POINT p, bool right) {
    // The exchange clears the flag as it reads it, so one badge click swallows exactly one press
    // and the next works normally.
    if (std::exchange(badgeClicked_, false)) return;
    if (right || currentTab != 0 || !toolbarScroller || initialEditor.open || SettingUi::dropDownHolder() || kindPopup)
        return;
    std::wstring id;
    int source = -1;
    Button* hit = nullptr;
    // The search stops at the first hit, and a hit here also skips the loop over the hidden chips.
    for (size_t i = 0; i < barChips.size() && !hit; ++i)
        if (barChips[i]->hitTest(p)) {
            hit = barChips[i];
            id = shownIds[i];
            source = 0;
        }
    for (size_t i = 0; i < hiddenChips.size() && !hit; ++i)
        if (hiddenChips[i]->hitTest(p)) {
            hit = hiddenChips[i];
            id = hiddenIds[i];
            source = 1;
        }
    if (!hit) return;
    if (source == 0 && ToolbarEditor::isLocked(toolbarKind, id)) {
        // An empty id makes the later move and release handlers return at once, so a locked chip
        // can be neither dragged nor clicked away.
        chipDrag.id.clear();
        return;
    }
    chipDrag.id = id;
    chipDrag.source = source;
    chipDrag.pressedChip = hit;
    chipDrag.pressPoint = chipDrag.currentPoint = p;
    chipDrag.active = false;
    chipDrag.target = chipDrag.dropIndex = -1;
    chipDrag.ghost->hide();
    chipDrag.removeBadge->setVisualVisible(false);
    // Move and release are followed at window level, only from a press to its release. The flag
    // keeps a second press from adding the handlers twice.
    if (!dragSubscribed_) {
        dragSubscribed_ = true;
        dragMoveToken_ = window->mouseMoveEvent.add([this](POINT q) { tbOnMove(q); });
        dragUpToken_ = window->mouseUpEvent.add([this](POINT q, bool r) { tbOnUp(q, r); });
    }
}

// Can be called repeatedly; without a live subscription it does nothing.
void WinSettingAppearance::tbUnsubscribeDrag() {
    if (!dragSubscribed_) return;
    dragSubscribed_ = false;
    owner->mouseMoveEvent.remove(dragMoveToken_);
    owner->mouseUpEvent.remove(dragUpToken_);
}

// Turns a press into a drag once the pointer has moved far enough, then updates the drop marker
// and the ghost on each move.
void WinSettingAppearance::tbOnMove(POINT p) {
    if (chipDrag.id.empty()) return;
    chipDrag.currentPoint = p;
    // Once active, a drag stays active, even if the pointer comes back to where it was pressed.
    if (!chipDrag.active && !ToolbarEditor::startsDrag(p.x - chipDrag.pressPoint.x, p.y - chipDrag.pressPoint.y))
        return;
    chipDrag.active = true;
    int row = tbRowAt(p, chipDrag.source);
    int index = tbDropIndex(p, row);
    // Both markers are hidden first, because the pointer may have crossed into the other row since
    // the last move.
    for (Node* bar : dropBars)
        if (bar) bar->hide();
    Node* rowNode = row == 0 ? barRow : hiddenRow;
    const auto& chips = row == 0 ? barChips : hiddenChips;
    Node* bar = dropBars[row];
    float s = dip(window);
    float x = 0, y = 0;
    if (!chips.empty()) {
        // An index past the end is clamped to the last chip and the marker goes on its right side.
        // With 5 chips, index 5 uses chip 4. An empty row leaves x and y at 0, the start of the
        // row.
        Button* chip = chips[std::min<size_t>(size_t(index), chips.size() - 1)];
        // Three units is half of the 6 unit gap between chips, so both branches place the marker
        // at the same spot within a gap.
        x = size_t(index) < chips.size() ? chip->left - rowNode->left - 3 * s
                                         : chip->left + chip->width - rowNode->left + 3 * s;
        y = chip->top - rowNode->top;
    }
    bar->setPosition(Flex::EdgeLeft, x / s);
    // Centres the 28 unit marker on a 36 unit chip: (36 - 28) / 2 is 4.
    bar->setPosition(Flex::EdgeTop, y / s + 4);
    bar->show();
    std::wstring glyph = itemGlyph(chipDrag.id);
    // The separator and the time are plain text rather than icons, so they must not use the icon
    // font.
    chipDrag.ghostLabel->setFontFamily(isSeparator(chipDrag.id) || chipDrag.id == L"record-time" ? L""
                                                                                                 : L"font_family");
    chipDrag.ghostLabel->setFontSize(isSeparator(chipDrag.id) ? 14.f : chipDrag.id == L"record-time" ? 10.f : 20.f);
    chipDrag.ghostLabel->setText(isSeparator(chipDrag.id)        ? L"\uFF5C"
                                 : chipDrag.id == L"record-time" ? L"00:00"
                                                                 : glyph);
    tbPlaceGhost(chipDrag.ghost, p);
}

// Ends the press. A right-button release cancels it, an active drag takes its target from the
// release point, and a press that never became a drag is treated as a click.
void WinSettingAppearance::tbOnUp(POINT p, bool right) {
    if (chipDrag.id.empty()) return;
    tbUnsubscribeDrag();
    for (Node* bar : dropBars)
        if (bar) bar->hide();
    chipDrag.ghost->hide();
    if (chipDrag.pressedChip) tbStyleChip(chipDrag.pressedChip, chipDrag.id, chipDrag.source == 0);
    if (right) {
        chipDrag.id.clear();
        chipDrag.active = false;
        chipDrag.source = -1;
        return;
    }
    if (chipDrag.active) {
        chipDrag.target = tbRowAt(p, chipDrag.source);
        chipDrag.dropIndex = tbDropIndex(p, chipDrag.target);
    } else {
        // An empty result means the click moves nothing, so the press is simply forgotten.
        auto drop = ToolbarEditor::clickDrop(chipDrag.id, chipDrag.source, shownIds.size(), hiddenIds.size());
        if (!drop) {
            chipDrag.id.clear();
            chipDrag.source = -1;
            return;
        }
        chipDrag.target = drop->target;
        chipDrag.dropIndex = drop->index;
    }
    // The chips are rebuilt after the release has finished with them.
    auto alive = aliveToken();
    // chipDrag stays filled in here because tbCommitDrop reads it when the posted call runs. The
    // token guards against the page being destroyed in between.
    auto commit = [this, alive] {
        if (!alive.expired()) tbCommitDrop();
    };
    // If the call cannot be posted, the move is committed at once rather than lost.
    if (!postToUi(commit)) commit();
}

// Works as a toggle: with the menu already open, a second call closes it and opens nothing.
void WinSettingAppearance::tbShowKindMenu() {
    if (kindPopup) {
        // release() empties kindPopup at once, while the posted call holds the popup so that it is
        // destroyed later and not in the middle of the current event. A shared_ptr is used because
        // it can be copied along with the lambda.
        auto shared = std::shared_ptr<SettingUi::Popup>(kindPopup.release());
        postToUi([shared]() mutable { shared.reset(); });
        return;
    }
    SettingUi::destroyPopup();
    const int n = 4;
    float s = dip(window);
    // Four rows of 32, three gaps of 4 and 8 of padding make 148, so the 280 cap only matters for
    // a longer menu.
    float height = std::min(280.f, n * 32.f + (n - 1) * 4.f + 8);
    float width = kindButton && kindButton->width > 0 ? kindButton->width / s : 140;
    // One physical pixel in layout units, about 0.67 at scale 1.5. The frame is filled with the
    // border colour and padded by this much, which leaves a one pixel outline around the list.
    float p = 1 / s;
    kindPopup = std::make_unique<SettingUi::Popup>(owner, width + 2 * p, height + 2 * p);
    SettingUi::Popup* popup = kindPopup.get();
    ScrollerBox* frame = popup->content;
    frame->setBackground(rgba(theme.border));
    frame->setBorder(0, Color{});
    frame->setCornerRadius(8);
    frame->setPaddingAll(p);
    auto* list = frame->content->add<Node>();
    list->setWidthPercent(100);
    list->setFlexDirection(Flex::Column);
    list->setBackground(rgba(theme.popupPanel));
    list->setCornerRadius(8 - p);
    list->setPaddingAll(4);
    list->setFlexShrink(1);
    auto alive = aliveToken();
    for (int k = 0; k < n; ++k) {
        auto* item = list->add<Button>();
        // The loop index is both the kind number and the suffix of its text key, so the texts have
        // to follow the order of the kinds.
        item->label->setText(tr(L"setting.tbKind" + std::to_wstring(k)));
        item->setHeight(32);
        item->setWidthPercent(100);
        item->setFlexDirection(Flex::Row);
        item->setJustifyContent(Flex::JustifyStart);
        item->setAlignItems(Flex::AlignCenter);
        item->setPadding(8, 0, 8, 0);
        item->setCornerRadius(6);
        if (k + 1 < n) item->setMarginBottom(4);
        setButtonText(item, theme.popupText);
        item->setBackground(k == toolbarKind ? rgba(theme.popupHover) : Color{});
        item->setHoverBackground(rgba(theme.popupHover));
        item->clickEvent.add([this, alive, k](Button*) {
            if (alive.expired()) return;
            tbChooseKind(k);
        });
    }
    popup->anchor = kindButton;
    popup->onDismiss = [this, alive, popup] {
        // The raw pointer serves only to check identity: a late dismissal of an earlier popup must
        // not close the one that replaced it.
        if (alive.expired() || kindPopup.get() != popup) return;
        auto shared = std::shared_ptr<SettingUi::Popup>(kindPopup.release());
        postToUi([shared]() mutable { shared.reset(); });
    };
    auto open = [this, alive, popup] {
        // The menu may have been closed or replaced before the posted call runs, so it opens only
        // if it is still the current one.
        if (!alive.expired() && kindPopup.get() == popup) popup->open();
    };
    if (!postToUi(open)) popup->open();
}

// Switches the editor to another kind and closes the menu. The old lists are replaced without
// saving, since tbCommitDrop saves each move as it is made. Choosing the current kind only closes
// the menu.
void WinSettingAppearance::tbChooseKind(int kind) {
    if (kind != toolbarKind && kind >= 0 && kind <= 3) {
        toolbarKind = kind;
        ToolbarLayout layout = loadToolbarLayout(kind);
        shownIds = layout.shown;
        hiddenIds = layout.hidden;
        tbRefreshChips();
    }
    refreshKindTabText();
    if (kindPopup) {
        auto shared = std::shared_ptr<SettingUi::Popup>(kindPopup.release());
        postToUi([shared]() mutable { shared.reset(); });
    }
}

void WinSettingAppearance::togglePreview() {
    // Flipped first, because tbRefreshPreview reads the flag to decide between building the bar
    // and leaving the host empty.
    toolbarPreview.on = !toolbarPreview.on;
    if (toolbarPreview.on) toolbarPreview.host->show();
    else toolbarPreview.host->hide();
    tbRefreshPreview();
    refreshToggleButtons();
    if (window) window->requestLayout();
}

// Rebuilds the preview bar from shownIds, so unsaved changes in that list show as well. Call it
// after a change to the layout, the size or the palette.
void WinSettingAppearance::tbRefreshPreview() {
    if (!toolbarPreview.host) return;
    toolbarPreview.host->clearChildren();
    // These pointers refer to the children just cleared, so the two are emptied together.
    toolbarPreview.buttons.clear();
    if (!toolbarPreview.on) return;
    refreshToolbarColors();
    auto* bar = toolbarPreview.host->add<Node>();
    bar->setFlexDirection(Flex::Row);
    bar->setAlignItems(Flex::AlignCenter);
    bar->setBackground(toolbarColors.background);
    bar->setBorder(1, toolbarColors.border);
    bar->setCornerRadius(10);
    bar->setPadding(10, 6, 14, 6);
    bar->setMarginBottom(16);
    int sizeSetting = Setting::instance ? Setting::instance->getFeatureInt(L"toolbarSize", 1) : 1;
    // Setting 0 is large at 36, 2 is small at 27, and any other value falls back to the medium 30.
    float size = sizeSetting == 0 ? 36.f : sizeSetting == 2 ? 27.f : 30.f;
    uint32_t icon = packedRgba(toolbarColors.text);
    for (const auto& id : shownIds) {
        if (isSeparator(id)) {
            // Separators are not added to toolbarPreview.buttons, so its indexes do not match
            // shownIds: for rect, separator, pen, the pen is buttons[1].
            auto* line = bar->add<Node>();
            line->setSize(1, 16);
            line->setBackground(toolbarColors.border);
            line->setMargin(4, 0, 4, 0);
            continue;
        }
        auto* button = bar->add<Button>();
        button->setSize(size, size);
        button->setCornerRadius(10);
        button->setBackground(Color{});
        button->setHoverBackground(toolbarColors.hover);
        button->setMarginRight(2);
        button->setJustifyContent(Flex::JustifyCenter);
        button->setAlignItems(Flex::AlignCenter);
        uint32_t color = itemTextColor(id, icon);
        setButtonText(button, color);
        if (id == L"record-time") {
            button->label->setText(L"00:00");
            button->label->setFontSize(11);
        } else if (showsBlur(id)) {
            button->label->setText(L"");
            addLayeredGlyph(button, L"\uE633", L"\uE627", 18, color, withAlpha(color, 0x40));
        } else {
            button->label->setFontFamily(L"font_family");
            button->label->setFontSize(18);
            button->label->setText(itemGlyph(id));
        }
        toolbarPreview.buttons.push_back(button);
    }
    if (window) window->requestLayout();
}

// The lists are compared in order, so the same items in a different sequence count as changed. A
// used tool design also counts as a change, whatever the lists hold.
bool WinSettingAppearance::toolbarAtDefaults() {
    Setting* setting = Setting::instance;
    if (setting && setting->getFeatureBool(L"toolDesignUsed", false)) return false;
    ToolbarLayout defaults = defaultToolbarLayout(toolbarKind);
    return shownIds == defaults.shown && hiddenIds == defaults.hidden;
}

// Resets the saved layout of the current kind only, but the tool design it clears is not stored
// per kind.
void WinSettingAppearance::restoreToolbar() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    std::wstring k = std::to_wstring(toolbarKind);
    // The keys are the kind number plus a letter, for example "2a" and "2i" for kind 2.
    setting->removeToolPinKey(L"toolbarLayout", k + L"a");
    setting->removeToolPinKey(L"toolbarLayout", k + L"i");
    Rt::JsonObject features = setting->features();
    features.Remove(L"toolDesign");
    features.Insert(L"toolDesignUsed", Rt::JsonValue::CreateBooleanValue(false));
    setting->saveConfig();
    // Must come after the keys are removed, or the old layout would be read back in.
    ToolbarLayout layout = loadToolbarLayout(toolbarKind);
    shownIds = layout.shown;
    hiddenIds = layout.hidden;
    tbRefreshChips();
    // The initial toolbar editor is refreshed only if its row has been built.
    if (initialEditor.host && initialEditor.chipRow) {
        tbRefreshInitialToolbar();
        tbRefreshInitialEditor();
    }
}

// ---- size and theme rows

void WinSettingAppearance::tbBuildTheme(Node* parent) {
    Setting* setting = Setting::instance;
    Node* sizeColumn = SettingUi::column(parent);
    // The option order is the stored value: 0 large, 1 medium, 2 small, with medium as the
    // default.
    toolbarTheme.sizeSelect = SettingUi::simpleSelectRow(
        sizeColumn, tr(L"setting.tbSize"),
        {tr(L"setting.tbSizeLarge"), tr(L"setting.tbSizeMedium"), tr(L"setting.tbSizeSmall")},
        setting ? setting->getFeatureInt(L"toolbarSize", 1) : 1,
        [this](int i, const std::wstring&) { chooseToolbarSize(i); });
    // The returned control may sit several levels deep, so this climbs to the direct child of the
    // column, which is the row to be sized. If the climb runs out of parents, the styling is
    // skipped.
    Node* sizeRow = toolbarTheme.sizeSelect;
    while (sizeRow && sizeRow->parent != sizeColumn) sizeRow = sizeRow->parent;
    if (sizeRow) {
        sizeRow->setHeight(50);
        sizeRow->setPadding(16, 0, 9, 0);
    }
    sizeColumn->setMarginBottom(16);

    Node* card = SettingUi::card(parent);
    card->setCornerRadius(14);
    Label* title = card->add<Label>();
    title->setText(tr(L"setting.tbTheme"));
    title->setFontSize(13);
    title->setTextColor(rgba(theme.textPrimary));
    title->setMarginBottom(16);
    auto* lines = card->add<Node>();
    lines->setFlexDirection(Flex::Column);
    lines->setWidthPercent(100);
    const wchar_t* labels[4] = {L"setting.tbThemeFollow", L"setting.tbThemeDark", L"setting.tbThemeLight",
                                L"setting.tbThemeCustom"};
    const wchar_t* swatchTips[5] = {L"背景", L"停悬", L"图标", L"选中", L"框选"};
    Node* line = nullptr;
    for (int mode = 0; mode < 4; ++mode) {
        // Lays the four modes out two by two: 0 and 1 on the first line, 2 and 3 on the second.
        if (mode % 2 == 0) {
            line = lines->add<Node>();
            line->setFlexDirection(Flex::Row);
            line->setWidthPercent(100);
            if (mode == 0) line->setMarginBottom(8);
        }
        auto* cell = line->add<Node>();
        cell->setFlexGrow(1);
        cell->setFlexShrink(1);
        // With a zero basis and equal growth, the two cells of a line get the same width however
        // long their labels are.
        YGNodeStyleSetFlexBasis(cell->yogaNode, 0);
        if (mode % 2) cell->setMarginLeft(8);
        cell->setFlexDirection(Flex::Row);
        cell->setAlignItems(Flex::AlignCenter);
        cell->setPadding(6, 8, 6, 8);
        cell->setCornerRadius(10);
        cell->setBorder(1, rgba(theme.border));
        auto* swatches = cell->add<Node>();
        swatches->setFlexDirection(Flex::Row);
        swatches->setAlignItems(Flex::AlignCenter);
        swatches->setFlexGrow(1);
        swatches->setFlexShrink(1);
        swatches->setFlexWrap(Flex::Wrap);
        for (int i = 0; i < 5; ++i) {
            Node* ring;
            // Only the custom mode has clickable swatches; the other three rows just display their
            // palettes.
            if (mode == 3) {
                auto* button = swatches->add<Button>();
                button->label->hide();  // an empty label would still take a line's height under the colour
                button->setHoverBackground(rgba(theme.border));
                toolbarTheme.customSwatchButtons[i] = button;
                button->clickEvent.add([this, i](Button*) { pickCustomColor(i); });
                if (tip) tip->bind(button, std::wstring(swatchTips[i]) + L"颜色");
                ring = button;
            } else {
                ring = swatches->add<Node>();
            }
            ring->setSize(16, 16);
            ring->setCornerRadius(8);
            ring->setBackground(rgba(theme.border));
            ring->setJustifyContent(Flex::JustifyCenter);
            ring->setAlignItems(Flex::AlignCenter);
            ring->setFlexShrink(0);
            ring->setMarginRight(4);
            auto* fill = ring->add<Node>();
            // A 14 unit fill inside the 16 unit ring leaves a 1 unit rim in the border colour.
            fill->setSize(14, 14);
            fill->setCornerRadius(7);
            toolbarTheme.optionSwatches[mode][i] = fill;
        }
        Label* label = cell->add<Label>();
        label->setText(tr(labels[mode]));
        label->setFontSize(12);
        label->setTextColor(rgba(theme.textPrimary));
        label->setFlexShrink(1);
        label->setMarginRight(8);
        Radio& radio = toolbarTheme.paletteRadios[mode] = addRadio(cell);
        radio.ring->clickEvent.add([this, mode](Button*) { selectPaletteMode(mode); });
    }
    // The fills have no colour and the radios no selection until this call.
    tbRefreshTheme();
}

void WinSettingAppearance::chooseToolbarSize(int index) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    setting->setFeatureInt(L"toolbarSize", std::clamp(index, 0, 2));
    // Iterates over a copy, so a listener that adds or removes listeners cannot invalidate the
    // loop. The new size is stored beforehand, so listeners already read it.
    auto listeners = setting->toolbarSizeListeners;
    for (auto& listener : listeners)
        if (listener) listener();
    tbRefreshPreview();
}

// Modes are 0 system, 1 dark, 2 light and 3 custom. A value outside that range changes nothing but
// still repaints.
void WinSettingAppearance::selectPaletteMode(int mode) {
    if (mode >= 0 && mode <= 3) {
        loadToolbarPaletteConfig();
        toolbarPaletteConfig.mode = mode;
        if (Setting* setting = Setting::instance) setting->setToolPinInt(L"toolbarPalette", L"mode", uint32_t(mode));
    }
    tbRefreshTheme();
    tbRefreshPreview();
}

void WinSettingAppearance::pickCustomColor(int index) {
    if (index < 0 || index > 4) return;
    SettingUi::destroyPopup();
    loadToolbarPaletteConfig();
    ToolbarPalette& custom = toolbarPaletteConfig.custom;
    // The slots skip c2, so swatch index 2 edits c3 and index 4 edits c5. This order must match
    // the keys below and the colours in tbRefreshTheme.
    uint32_t* slots[5] = {&custom.c0, &custom.c1, &custom.c3, &custom.c4, &custom.c5};
    uint32_t chosen = 0;
    // Cancelling returns here, before the palette or the mode has changed. An accepted colour is
    // made opaque by forcing its alpha byte to FF.
    if (!chooseColor || !chooseColor(owner->hwnd, *slots[index], paletteCustomColors, chosen)) return;
    *slots[index] = chosen | 0xFF;
    // Picking a colour also selects the custom mode, so the choice takes effect at once.
    toolbarPaletteConfig.mode = 3;
    if (Setting* setting = Setting::instance) {
        setting->setToolPinInt(L"toolbarPalette", L"mode", 3);
        const wchar_t* keys[5] = {L"c0", L"c1", L"c3", L"c4", L"c5"};
        // Writes all five colours, not just the edited one, so the stored palette is complete.
        for (int i = 0; i < 5; ++i) setting->setToolPinInt(L"toolbarPalette", keys[i], *slots[i]);
    }
    tbRefreshTheme();
    tbRefreshPreview();
}

// Repaints the swatches and radios from the loaded palette configuration, without rebuilding any
// nodes.
void WinSettingAppearance::tbRefreshTheme() {
    refreshToolbarColors();
    loadToolbarPaletteConfig();
    // The array position is the mode number, so this order must stay in step with the labels in
    // tbBuildTheme.
    const ToolbarPalette palettes[4] = {systemToolbarPalette(), kDarkToolbarPalette, kLightToolbarPalette,
                                        toolbarPaletteConfig.custom};
    for (int mode = 0; mode < 4; ++mode) {
        const ToolbarPalette& p = palettes[mode];
        const uint32_t colors[5] = {p.c0, p.c1, p.c3, p.c4, p.c5};
        for (int i = 0; i < 5; ++i)
            if (toolbarTheme.optionSwatches[mode][i])
                toolbarTheme.optionSwatches[mode][i]->setBackground(rgba(colors[i]));
        paintRadio(toolbarTheme.paletteRadios[mode], mode == toolbarPaletteConfig.mode);
    }
}
