// The host's window timers: hover repaint, end of the flashed style sample, fading ink, caret blink, a new
// callout entering text editing and the delayed style load after a click. Ids arrive less 0x8000.
#include <windows.h>

#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Annot/HostTimers.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"

void AnnotHost::onTimer(unsigned id) {
    // Window timer ids carry an offset of 0x8000 that was taken off before this call, so it is put
    // back for KillTimer; without a window nothing is done.
    auto kill = [this](unsigned timer) {
        if (hwnd) KillTimer(hwnd, timer + 0x8000);
    };
    switch (id) {
    case HoverRepaint:
        if (selected) return;  // keeps ticking while a shape stays selected
        repaint();
        kill(id);
        return;
    case StyleSampleEnd:
        kill(id);
        stylePreviewDeadline = 0;
        repaint();
        return;
    case FadingInk: {
        if (!shapeStore) {
            kill(id);
            return;
        }
        int64_t now = static_cast<int64_t>(GetTickCount64());
        std::vector<ShapeBase*> faded;
        bool alive = false;
        // Expired pens are only collected here and erased after the loop, because erasing from the
        // entries while walking them would break the iteration. A stroke still being drawn, or one
        // whose trail has not run out, keeps the timer going.
        for (const auto& entry : shapeStore->entries) {
            auto* pen = dynamic_cast<ShapePen*>(entry.get());
            if (!pen || !pen->fading || pen->expired || pen->trail.points.empty()) continue;
            if (pen->finished && !pen->trail.isAlive(now)) {
                pen->expired = true;
                faded.push_back(pen);
            } else {
                alive = true;
            }
        }
        for (ShapeBase* pen : faded) shapeStore->eraseEntry(pen);
        repaint();
        if (alive) setTimer(kFadingInkFrameMs, FadingInk);
        else kill(id);
        return;
    }
    case CaretBlink:
        if (editingText()) {
            repaintShapes();
            setTimer(kCaretBlinkMs, CaretBlink);
        } else {
            kill(id);
        }
        return;
    case CalloutEdit: {
        // Window timers repeat until killed, so killing it first makes this a one-shot.
        kill(id);
        ShapeText* callout = calloutToEdit;
        calloutToEdit = nullptr;
        // The shape may have been deleted while the timer was pending, so the stored pointer is
        // checked against the live shapes before it is used.
        if (callout && isLive(callout)) {
            clearSelection(true);
            callout->beginEdit(false);
            repaint();
        }
        return;
    }
    case DelayedStyleLoad: {
        kill(id);
        if (!styleBar() || !selected || !multiSelection.empty()) return;
        StyleBarLink& sub = *styleBar();
        ToolId kind = shapeToolKind(selected);
        // The shape's style is loaded only if its kind matches the current tool; otherwise the
        // snapshot is put back and the shape's style is not stored.
        if (kind == ToolId::None || kind != currentTool()) {
            sub.restoreStyleSnapshot();
            return;
        }
        // The snapshot has to be taken before storeToolStyle runs.
        sub.saveStyleSnapshot();
        selected->storeToolStyle();
        if (sub.rowShown()) {
            sub.refreshToggles();
            sub.setColor(selected->packedColor());
            if (auto* number = dynamic_cast<ShapeNumber*>(selected)) sub.showNumberLabel(number->labelText());
            else sub.clearNumberLabel();
        }
        return;
    }
    default:
        return;
    }
}
