// The cursor over the collage canvas: hands over buttons and cells, sizing arrows over dividers, cut lines and
// handles, the turned rotation glyphs around the adjusted image.
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/GlyphCursor.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

// The sizing cursor of a frame or image handle (0..7 clockwise from the top-left corner).
LPCWSTR handleCursor(int handle) {
    // Opposite handles lie on the same axis and share an arrow, so n and n + 4 go together; the
    // default takes the left and right sides, 3 and 7.
    switch (handle) {
        case 0:
        case 4:
            return IDC_SIZENWSE;
        case 1:
        case 5:
            return IDC_SIZENS;
        case 2:
        case 6:
            return IDC_SIZENESW;
        default:
            return IDC_SIZEWE;
    }
}

}  // namespace

// The tests run from highest to lowest priority and the first match wins. False means that an
// annotation tool is active and chooses the cursor itself; cursor is then left unset.
bool ImageEditCollage::cursorAt(POINT pt, HCURSOR& cursor) {
    auto system = [&](LPCWSTR id) {
        cursor = LoadCursorW(nullptr, id);
        return true;
    };
    // While one of these drags runs, passing over the action bar or a cell does not switch to the
    // hand.
    const bool toolDrag = gesture.dragging || gesture.frameDrag;
    if (!gesture.panning && !gesture.spaceHeld && !toolDrag && !gesture.dividerDrag && hitActionBar(pt) >= 0)
        return system(IDC_HAND);
    const int cell = cellAt(clientToDoc(pt));
    if ((tool == CollageTool::Split || tool == CollageTool::Layout) && !toolDrag && cell >= 0)
        return system(IDC_HAND);
    if (gesture.panning || gesture.spaceHeld) return system(IDC_SIZEALL);
    if (annotationToolActive()) return false;
    if (tool != CollageTool::None) return system(IDC_CROSS);
    int group = -1, index = -1, end = -1;
    // The selection is tested first because selected is used as an index right after it.
    if (hasSelection() && board.cells[selected].groupId >= 0 && hitDivider(pt, group, index)) {
        const auto dividers = groupDividers(board.layoutGroups.at(group));
        return system(dividers[index].vertical ? IDC_SIZEWE : IDC_SIZENS);
    }
    if (hitCutLine(pt, group, index, end)) {
        if (end >= 0) return system(IDC_HAND);
        const CollageCutLine& cut = board.splitGroups.at(group).cuts[index];
        // A line that runs mostly sideways is moved up and down: from (0, 50) to (200, 80) the
        // extents are 200 and 30, which gives the vertical arrow.
        return system(std::fabs(cut.x2 - cut.x1) >= std::fabs(cut.y2 - cut.y1) ? IDC_SIZENS : IDC_SIZEWE);
    }
    if (imageAdjust && adjustingCellIndex() >= 0) {
        int handle = -1, corner = -1;
        const int kind = hitCellHandles(pt, handle, corner);
        if (kind == 4) {
            const CollageImagePlacement pl = imagePlacement(board.cells[selected]);
            // The glyph is picked by corner and turned with the image. If none can be had, control
            // falls through to the frame and cell tests below.
            if (HCURSOR turned = GlyphCursorCache::get(uint16_t(0xE667 + corner), pl.angle)) {
                cursor = turned;
                return true;
            }
        }
        if (kind == 2 || kind == 3) return system(handleCursor(handle));
        if (kind == 1) return system(IDC_SIZEALL);
    }
    if (hasSelection()) {
        const int handle = hitGroupFrame(pt);
        if (handle >= 0) return system(handleCursor(handle));
    }
    if (cell >= 0) return system(imageAdjust ? IDC_SIZEALL : IDC_HAND);
    return system(IDC_ARROW);
}

void ImageEditCollage::onSetCursor(bool* handled) {
    // Nothing is done once another handler has set the cursor. The early returns here leave
    // handled false, so the message stays open to others.
    if (!handled || *handled || !window || !window->hwnd) return;
    POINT pt{};
    if (!GetCursorPos(&pt) || !ScreenToClient(window->hwnd, &pt)) return;
    if (!hitTest(pt)) return;
    if (annotationMouseHook && annotationMouseHook(pt)) return;
    HCURSOR cursor = nullptr;
    if (!cursorAt(pt, cursor)) {
        // The annotation host sets its own cursor, so the message counts as handled here as well.
        annotHost->updateCursor();
        *handled = true;
        return;
    }
    SetCursor(cursor);
    *handled = true;
}
