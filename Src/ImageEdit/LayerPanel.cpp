// The layer panel's rows as nodes: built from the collage's layers, restyled in place when only the selection
// changed, scrolled within its clip node, and hit-tested for the pointer handlers.
#include <algorithm>
#include <cmath>

#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/LayerRows.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"

using Nimb::Color;

namespace {

constexpr uint32_t kAccent = 0x34C759FF;
constexpr float kRowWidth = 84, kChildWidth = 68;
constexpr float kAddButton = 28;

// The arrow of a group's header: mirrored top to bottom while the group is expanded.
class LayerArrowLabel : public Nimb::Label {
public:
    using Nimb::Label::Label;
    ~LayerArrowLabel() override = default;
    bool flip = false;
    // The flip is set again after each base layout because the centre point depends on the size
    // that layout produced. Without the centre, the scale of -1 would mirror the arrow around its
    // top edge and out of its box.
    void applyLayout() override {
        Nimb::Label::applyLayout();
        if (!flip) return;
        visual->setCenterPoint({width / 2, height / 2, 0});
        visual->setScale({1, -1, 1});
    }
};

// When the whole layer is selected, its group box carries the accent border and the rows inside go
// without. An unselected row in a group has no border of its own, as the box already draws one; a
// row outside a group gets a thin line.
void styleRowBorder(Nimb::Node* node, const LayerRow& row) {
    if (row.selected && !row.layerFullySelected) node->setBorder(2, Color::fromRgba(kAccent));
    else node->setBorder(row.groupId < 0 ? 1.0f : 0.0f, Color::fromRgba(imageEditPalette().sliderTrack));
}

void styleGroupBox(Nimb::Node* box, bool fullySelected) {
    if (fullySelected) box->setBorder(2, Color::fromRgba(kAccent));
    else box->setBorder(1, Color::fromRgba(imageEditPalette().sliderTrack));
}

std::wstring layoutName(const LayerRow& row) {
    if (row.layerKind == 1 && row.frameKind == 1) return tr(L"imageEdit.layoutTopBottom");
    if (row.layerKind == 1 && row.frameKind == 2) return tr(L"imageEdit.layoutLeftRight");
    return tr(L"imageEdit.layoutFree");
}

}  // namespace

float WinImageEdit::layerVisibleHeight() const {
    if (!layerPanel.clip) return 0;
    // Node sizes after layout are in scaled pixels, while style sizes and the scroll offset are
    // unscaled. The fallback to 1 avoids dividing by zero.
    const float s = scale > 0 ? scale : 1.0f;
    // The style height is what the panel was last sized to, even before the next layout pass applies it.
    if (const auto& h = layerPanel.clip->dipStyle[Nimb::Node::SlotHeight]) return *h;
    return layerPanel.clip->height / s;
}

// Any offset may be passed. With content 500 high and 300 visible the limit is 200, so 260 becomes
// 200; content shorter than the clip always ends at 0. The content node is then moved up by the
// offset.
void WinImageEdit::scrollLayerPanel(float offset) {
    const float limit = layerPanel.clip ? std::max(layerPanel.contentHeight - layerVisibleHeight(), 0.0f) : 0.0f;
    offset = std::clamp(offset, 0.0f, limit);
    if (std::abs(offset - layerPanel.scroll) < 0.01f) return;
    layerPanel.scroll = offset;
    if (layerPanel.content) layerPanel.content->setPosition(Nimb::Flex::EdgeTop, -offset);
    repaint();
}

// Recomputes the rows, then picks the cheaper way to show them. If the row signatures are the same
// as last time, the nodes stay and only their borders change, so thumbnails aren't loaded again.
// Otherwise all nodes are built anew.
void WinImageEdit::rebuildLayerPanel() {
    if (!layerPanel.content || !collage) return;
    const LayerRowSet set =
        computeLayerRows(collage->layerEntries(), layerPanel.expandedGroups, collage->adjustingCellIndex());
    layerPanel.rows = set.rows;
    layerPanel.fullySelected = set.layerFullySelected;
    layerPanel.count = int(set.layerFullySelected.size());
    layerPanel.contentHeight = set.contentHeight;
    layerPanel.content->setHeight(std::max(layerPanel.contentHeight, 1.0f));

    std::vector<std::wstring> signatures;
    for (const auto& row : layerPanel.rows) signatures.push_back(layerRowSignature(row));
    // The node count is checked as well because restyleLayerPanel uses the row index to find its
    // node.
    if (signatures == layerPanel.signatures && layerPanel.rowNodes.size() == layerPanel.rows.size()) {
        restyleLayerPanel();
    } else {
        layerPanel.signatures = std::move(signatures);
        buildLayerNodes();
        // The content may have become shorter, so the old offset is clamped again to the new
        // limit.
        scrollLayerPanel(layerPanel.scroll);
    }
    repaint();
}

// Needs rowNodes to match rows one to one. Headers are skipped because they have no border; the
// box around their group shows the selection instead.
void WinImageEdit::restyleLayerPanel() {
    for (size_t i = 0; i < layerPanel.rows.size(); ++i)
        if (!layerPanel.rows[i].header && layerPanel.rowNodes[i])
            styleRowBorder(layerPanel.rowNodes[i], layerPanel.rows[i]);
    for (size_t l = 0; l < layerPanel.groupBoxes.size() && l < layerPanel.fullySelected.size(); ++l)
        if (layerPanel.groupBoxes[l]) styleGroupBox(layerPanel.groupBoxes[l], layerPanel.fullySelected[l]);
}

// Replaces all the nodes from layerPanel.rows. The node lists hold plain pointers to children of
// the content node, so they are emptied together with it. Hover, press and drag are reset too,
// since they refer to rows of the old set.
void WinImageEdit::buildLayerNodes() {
    const EditorPalette& p = imageEditPalette();
    const float s = scale > 0 ? scale : 1.0f;
    layerPanel.content->clearChildren();
    layerPanel.rowNodes.clear();
    layerPanel.addButtons.clear();
    layerPanel.addHover = -1;
    // There is one slot per layer, indexed by row.layer. It stays null for a layer without a group
    // box, which restyleLayerPanel checks for.
    layerPanel.groupBoxes.assign(size_t(layerPanel.count), nullptr);
    layerPanel.rowPressed = layerPanel.dragging = false;
    layerPanel.dropIndex = -1;

    Nimb::Node* box = nullptr;
    float boxTop = 0;
    int boxLayer = -1;
    for (const LayerRow& row : layerPanel.rows) {
        Nimb::Node* parent = layerPanel.content;
        float top = row.top;
        if (row.groupId >= 0) {
            // The box is kept from one row to the next and a new one starts when the layer
            // changes, so the rows of a group must follow one another. Its top and height come
            // from layerGroupBox, which looks at all rows of the layer.
            if (!box || row.layer != boxLayer) {
                float height = 0;
                layerGroupBox(layerPanel.rows, row.layer, boxTop, height);
                box = layerPanel.content->add<Nimb::Node>();
                box->setPositionType(Nimb::Flex::Absolute);
                box->setPosition(Nimb::Flex::EdgeLeft, 9);
                box->setPosition(Nimb::Flex::EdgeTop, boxTop);
                box->setSize(kRowWidth, height);
                box->setBackground(Color::fromRgba(p.layerRowFill));
                box->setCornerRadius(5);
                const bool full =
                    row.layer < int(layerPanel.fullySelected.size()) && layerPanel.fullySelected[row.layer];
                styleGroupBox(box, full);
                boxLayer = row.layer;
                if (row.layer < int(layerPanel.groupBoxes.size())) layerPanel.groupBoxes[row.layer] = box;
            }
            parent = box;
            // Rows in a box are placed relative to it: with the box at 100, a row at 125 gets a
            // top of 25.
            top -= boxTop;
        }
        const float width = row.child() ? kChildWidth : kRowWidth;
        auto* node = parent->add<Nimb::Node>();
        node->setPositionType(Nimb::Flex::Absolute);
        node->setPosition(Nimb::Flex::EdgeTop, top);
        // A child row sits 8 in from its box and is 68 wide, which leaves 8 on the right of the 84
        // wide box. The box itself is already 9 in from the content's edge, the same as a row
        // outside a group.
        node->setPosition(Nimb::Flex::EdgeLeft, row.header ? 0 : row.child() ? 8 : 9);
        node->setSize(width, row.height);
        node->setFlexDirection(Nimb::Flex::Row);
        node->setAlignItems(Nimb::Flex::AlignCenter);
        Nimb::Node* addButton = nullptr;
        if (row.header) {
            node->setBackground(Color{});
            node->setJustifyContent(Nimb::Flex::SpaceBetween);
            node->setPaddingLeft(8);
            node->setPaddingRight(8);
            auto* label = node->add<Nimb::Label>();
            label->setText(layoutName(row));
            label->setFontSize(12);
            label->setTextColor(Color::fromRgba(p.secondaryText));
            auto* arrow = node->add<LayerArrowLabel>();
            arrow->flip = row.expanded;
            arrow->setText(L"\uE64A");
            arrow->setFontFamily(L"font_family");
            arrow->setFontSize(12);
            arrow->setTextColor(Color::fromRgba(p.secondaryText));
        } else {
            node->setBackground(Color::fromRgba(row.child() ? p.layerChildRowFill : p.layerRowFill));
            node->setCornerRadius(5);
            styleRowBorder(node, row);
            node->setJustifyContent(Nimb::Flex::JustifyCenter);
            if (row.empty) {
                addButton = node->add<Nimb::Node>();
                addButton->setPositionType(Nimb::Flex::Absolute);
                // Centres the button by hand since it is positioned absolutely: in a child row (68
                // - 28) / 2 = 20 from the left, in a full row 28.
                addButton->setPosition(Nimb::Flex::EdgeLeft, (width - kAddButton) / 2);
                addButton->setPosition(Nimb::Flex::EdgeTop, (row.height - kAddButton) / 2);
                addButton->setSize(kAddButton, kAddButton);
                addButton->setBackground(Color{});
                addButton->setCornerRadius(kAddButton / 2);
                addButton->setJustifyContent(Nimb::Flex::JustifyCenter);
                addButton->setAlignItems(Nimb::Flex::AlignCenter);
                auto* plus = addButton->add<Nimb::Label>();
                plus->setText(L"\uE652");
                plus->setFontFamily(L"font_family");
                plus->setFontSize(16);
                plus->setTextColor(Color::fromRgba(p.secondaryText));
            } else {
                const float w = row.child() ? 64 : 80, h = row.child() ? 46 : 51;
                auto* thumb = node->add<Nimb::ImageBox>();
                thumb->setSize(w, h);
                thumb->setCornerRadius(5);
                // The image is requested at its size in scaled pixels, so a 64 wide thumbnail at
                // scale 1.5 asks for 96.
                thumb->loadFile(row.imagePath, w * s, h * s);
            }
        }
        layerPanel.rowNodes.push_back(node);
        // Rows without a button add a null, so that a row index finds its entry in both lists.
        layerPanel.addButtons.push_back(addButton);
    }
}

// Returns an index into layerPanel.rows, or -1 when the panel is closed or hidden or the point is
// outside the clip. The clip is tested first because rows scrolled out of view still have
// positions that could match. Across the width only the clip counts, so the margin beside a row
// hits that row too.
int WinImageEdit::layerRowAt(POINT p) {
    if (!layerPanel.open || !layerPanel.clip || !layerPanel.root || !layerPanel.root->visual->isVisible() ||
        !layerPanel.clip->visual->isVisible() || !layerPanel.clip->hitTest(p))
        return -1;
    const float s = scale > 0 ? scale : 1.0f;
    // Converts the point to the unscaled coordinates of the rows. With the clip at 100, p.y at
    // 250, scale 1.5 and scroll 40, y is 150 / 1.5 + 40 = 140.
    const float y = (float(p.y) - layerPanel.clip->top) / s + layerPanel.scroll;
    for (size_t i = 0; i < layerPanel.rows.size(); ++i)
        if (layerPanel.rows[i].top <= y && y <= layerPanel.rows[i].bottom()) return int(i);
    return -1;
}

// Goes through layerRowAt first, so a button scrolled out of the clip can't be hit, then tests the
// round button's own node.
int WinImageEdit::layerAddButtonAt(POINT p) {
    const int row = layerRowAt(p);
    if (row < 0 || row >= int(layerPanel.addButtons.size())) return -1;
    const LayerRow& r = layerPanel.rows[row];
    Nimb::Node* button = layerPanel.addButtons[row];
    if (!r.empty || r.header || !button || !button->visual->isVisible() || !button->hitTest(p)) return -1;
    return row;
}

// Pass -1 to clear the hover. Only the old and the new button are repainted, and the lookup
// returns null for an index out of range or a row without a button.
void WinImageEdit::setLayerAddHover(int row) {
    if (row == layerPanel.addHover) return;
    auto buttonOf = [this](int r) -> Nimb::Node* {
        return r >= 0 && r < int(layerPanel.addButtons.size()) ? layerPanel.addButtons[r] : nullptr;
    };
    if (Nimb::Node* old = buttonOf(layerPanel.addHover)) old->setBackground(Color{});
    if (Nimb::Node* now = buttonOf(row)) now->setBackground(Color::fromRgba(imageEditPalette().floatingHover));
    layerPanel.addHover = row;
    repaint();
}

// Scrolls just far enough to show the item's row with a margin of 9, and does nothing if it is
// already in view or has no row.
void WinImageEdit::revealLayerItem(int item) {
    const LayerRow* found = nullptr;
    for (const auto& row : layerPanel.rows) {
        if (row.item != item) continue;
        // A header can carry the item too, for instance ahead of its own row. It is kept only as a
        // fallback: the first row that isn't a header replaces it and ends the search.
        if (!found || (found->header && !row.header)) found = &row;
        if (!row.header) break;
    }
    if (!found) return;
    const float visible = layerVisibleHeight();
    float offset = layerPanel.scroll;
    if (found->top < offset + 9) offset = found->top - 9;
    else if (found->bottom() > offset + visible - 9) offset = found->bottom() - visible + 9;
    else return;
    scrollLayerPanel(offset);
}
