/*
 * Lays out the panel in one downward pass: a running y carries the end of each layer to the next,
 * and a row's top is that value plus a gap. Selection flags are settled before the pass, since the
 * rows copy them. The finished rows then serve two helpers, one condensing a row into a string for
 * comparison, the other measuring the span of one layer's rows. Nothing is kept between calls; the
 * expanded groups and the crop item come in as arguments.
 */
#include "ImageEdit/LayerRows.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSingleGap = 9, kSingleHeight = 55;
constexpr float kHeaderGap = 11, kHeaderHeight = 24;
constexpr float kFirstChildGap = 4, kChildGap = 8, kChildHeight = 50, kGroupEnd = 8;
constexpr float kBoxAbove = 2, kBoxBelow = 8, kCollapsedBox = 30;

// A layer of source 1 or 2 with a single member is shown as a plain row, without header or arrow.
bool isGroupLayer(const CollageLayerEntry& layer) {
    return layer.members.size() > 1 && (layer.source == 1 || layer.source == 2);
}

}  // namespace

LayerRowSet computeLayerRows(std::vector<CollageLayerEntry> layers, const std::set<int>& expandedGroups,
                             int cropItem) {
    LayerRowSet out;
    if (cropItem >= 0) {
        // The layers came in by value, so overwriting their flags leaves the caller's list alone.
        for (auto& layer : layers) {
            layer.hasSelected = false;
            for (size_t i = 0; i < layer.members.size() && i < layer.memberSelected.size(); ++i) {
                layer.memberSelected[i] = layer.members[i] == cropItem;
                layer.hasSelected = layer.hasSelected || layer.memberSelected[i];
            }
        }
    }
    for (const auto& layer : layers) {
        const auto& flags = layer.memberSelected;
        // all_of is true for an empty range; the members test keeps a layer without items from
        // counting as fully selected.
        const bool all = !layer.members.empty() && std::all_of(flags.begin(), flags.end(), [](bool b) { return b; });
        out.layerFullySelected.push_back(all);
    }

    auto pathAt = [](const CollageLayerEntry& layer, size_t i) {
        return i < layer.imagePaths.size() ? layer.imagePaths[i] : std::wstring();
    };
    float y = 0;
    for (int index = 0; index < int(layers.size()); ++index) {
        const CollageLayerEntry& layer = layers[index];
        if (!isGroupLayer(layer)) {
            LayerRow row;
            row.item = layer.members.empty() ? -1 : layer.members.front();
            row.layer = index;
            row.empty = !layer.hasImage;
            row.selected = layer.hasSelected;
            row.imagePath = pathAt(layer, 0);
            // Two lone items take 9 to 64 and 73 to 128, and the content height is 137.
            row.top = y + kSingleGap;
            row.height = kSingleHeight;
            y = row.bottom();
            out.rows.push_back(row);
            continue;
        }
        LayerRow header;
        header.item = layer.members.front();
        header.groupId = layer.groupId;
        header.layer = index;
        header.layerKind = layer.source;
        header.frameKind = layer.source == 1 ? layer.layoutKind : 0;
        header.header = true;
        header.empty = !layer.hasImage;
        header.selected = layer.hasSelected;
        header.layerFullySelected = out.layerFullySelected[index];
        header.arrow = true;
        header.expanded = expandedGroups.count(layer.groupId) > 0;
        header.top = y + kHeaderGap;
        header.height = kHeaderHeight;
        float bottom = header.bottom();
        out.rows.push_back(header);
        if (header.expanded) {
            for (size_t i = 0; i < layer.members.size(); ++i) {
                LayerRow row;
                row.item = layer.members[i];
                row.groupId = layer.groupId;
                row.layer = index;
                row.imagePath = pathAt(layer, i);
                // A child is judged by its own path, while lone rows and headers go by the layer's
                // hasImage.
                row.empty = row.imagePath.empty();
                row.selected = i < layer.memberSelected.size() && layer.memberSelected[i];
                row.layerFullySelected = header.layerFullySelected;
                // An expanded pair at y = 0 has its header at 11 to 35 and its children at 39 to
                // 89 and 97 to 147; the next layer starts from 155.
                row.top = bottom + (i == 0 ? kFirstChildGap : kChildGap);
                row.height = kChildHeight;
                bottom = row.bottom();
                out.rows.push_back(row);
            }
        }
        y = bottom + kGroupEnd;
    }
    out.contentHeight = out.rows.empty() ? 0 : y + kSingleGap;
    return out;
}

// The top is compared in tenths of a DIP, which hides tiny float differences. Selection is left
// out, so a change of selection alone gives the same string.
std::wstring layerRowSignature(const LayerRow& row) {
    return std::to_wstring(row.item) + L"|" + std::to_wstring(row.groupId) + L"|" + (row.header ? L"1" : L"0") +
           L"|" + (row.expanded ? L"1" : L"0") + L"|" + std::to_wstring(std::lround(row.top * 10)) + L"|" +
           row.imagePath;
}

void layerGroupBox(const std::vector<LayerRow>& rows, int layer, float& top, float& height) {
    const LayerRow* first = nullptr;
    const LayerRow* last = nullptr;
    for (const auto& row : rows) {
        if (row.layer != layer) continue;
        if (!first) first = &row;
        last = &row;
    }
    // A header at 11 gives top 9 and, collapsed, height 30. With the last child ending at 147 the
    // height is 147 + 8 - 9 = 146. A layer without rows gives 0 and 30.
    top = first ? first->top - kBoxAbove : 0;
    height = kCollapsedBox;
    if (first && last != first) height = std::max(last->bottom() + kBoxBelow - top, kCollapsedBox);
}
