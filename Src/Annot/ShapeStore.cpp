/*
 * Keeps the shapes and their undo history in one ordered list, where an entry marked undone is
 * hidden and the undone entries at the end form the redo tail. Edits are entries too: their
 * applyUndo switches the target between two saved states, so undo and redo handle drawing and
 * editing alike. Adding an entry first drops the redo tail. The list owns its entries while the
 * host and the edit steps hold plain pointers, so the host is told before an entry is destroyed.
 */
#include "Annot/ShapeStore.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeText.h"

namespace {

// The owner of a text that labels an arrow or line, else null.
ShapeBase* labelOwner(ShapeBase* shape) {
    auto* text = dynamic_cast<ShapeText*>(shape);
    return text ? text->owner : nullptr;
}

// The check on owner matters: labelOwner returns null for a shape that is no label, so a null
// owner would match all of those.
bool isLabelOf(ShapeBase* shape, ShapeBase* owner) {
    return owner && labelOwner(shape) == owner;
}

bool statesDiffer(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return true;  // NaN counts as a change
    return false;
}

}  // namespace

ShapeStore::ShapeStore(AnnotHost* owner) : host(owner) {}

// Compares addresses without reading through shape, so callers can ask about a pointer they kept
// while entries may have been removed.
bool ShapeStore::contains(const ShapeBase* shape) const {
    if (!shape) return false;
    for (const auto& e : entries)
        if (e.get() == shape) return true;
    return false;
}

// The entry stays in the list so that redo can bring it back. For an edit step, applyUndo(true)
// puts the target's earlier state back.
void ShapeStore::hide(ShapeBase* entry) {
    entry->undone = true;
    entry->applyUndo(true);
}

void ShapeStore::changed() {
    host->onShapesChanged();
    // Undoing an edit can move shapes of the multi-selection, so their common frame is computed
    // again.
    if (!host->multiSelection.empty()) host->refreshGroupFrame();
    host->repaint();
}

void ShapeStore::undo() {
    ShapeBase* q = nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ShapeBase* e = it->get();
        if (e && !e->undone && !e->isTransient()) {
            q = e;
            break;
        }
    }
    if (!q) return;
    ShapeBase* s = labelOwner(q);
    // A label is undone together with its owner. With an arrow followed by its text, undo finds
    // the text first, s becomes the arrow, and both vanish in one step. If the owner is gone or
    // already hidden, only the text is undone.
    if (!s || !contains(s) || s->undone || s->isTransient()) s = q;
    if (s != q) hide(q);
    hide(s);
    for (const auto& e : entries)
        if (e.get() != q && !e->undone && isLabelOf(e.get(), s)) hide(e.get());
    if (host->selected && (host->selected == q || host->selected == s)) host->clearSelection(false);
    changed();
}

void ShapeStore::redo() {
    ShapeBase* r = nullptr;
    // Searching from the front reverses the order of undo: with A, B, C and two undos, B comes
    // back first and then C.
    for (const auto& e : entries)
        if (e && e->undone) {
            r = e.get();
            break;
        }
    if (!r) return;
    r->undone = false;
    r->applyUndo(false);
    // Labels that were hidden along with their owner return with it.
    for (const auto& e : entries)
        if (e.get() != r && e->undone && isLabelOf(e.get(), r)) {
            e->undone = false;
            e->applyUndo(false);
        }
    changed();
}

bool ShapeStore::hasLiveShapes() const {
    for (const auto& e : entries)
        if (e && !e->undone && !e->isTransient()) return true;
    return false;
}

// Removes undone entries only from the end. One that still has a visible entry after it, as
// eraseAt can leave behind, is kept.
void ShapeStore::dropRedoTail() {
    while (!entries.empty() && entries.back() && entries.back()->undone) {
        host->forgetShape(entries.back().get());
        entries.pop_back();
    }
}

void ShapeStore::append(std::unique_ptr<ShapeBase> entry) {
    if (!entry) return;
    dropRedoTail();
    entries.push_back(std::move(entry));
}

// The three vectors run in parallel, one state before and one after per shape; if their sizes
// differ, nothing is recorded. Several changed shapes form one group step, so a single undo
// reverts them all.
void ShapeStore::recordEdits(const std::vector<ShapeBase*>& shapes, const std::vector<std::vector<float>>& before,
                             const std::vector<std::vector<float>>& after) {
    if (shapes.empty() || before.size() != shapes.size() || after.size() != shapes.size()) return;
    std::vector<ShapeEditGroupStep::Record> records;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!shapes[i] || before[i].empty() || !statesDiffer(before[i], after[i])) continue;
        records.push_back({shapes[i], before[i], after[i]});
    }
    // Leaving before dropRedoTail means that a drag which changed nothing does not cost the user
    // the redo entries.
    if (records.empty()) return;
    dropRedoTail();
    if (records.size() == 1)
        entries.push_back(std::make_unique<ShapeEditStep>(host, records[0].target, std::move(records[0].before),
                                                          std::move(records[0].after)));
    else
        entries.push_back(std::make_unique<ShapeEditGroupStep>(host, std::move(records)));
    host->onShapesChanged();
}

// Deletes for good, unlike hide, and cannot be undone. After the erase, shape may point to a
// destroyed object, so the rest of the method only compares its address.
void ShapeStore::eraseEntry(ShapeBase* shape) {
    if (!shape) return;
    auto it = std::find_if(entries.begin(), entries.end(), [shape](const auto& e) { return e.get() == shape; });
    if (it != entries.end()) {
        host->forgetShape(shape);
        entries.erase(it);
    }
    if (host->selected == shape) host->selected = nullptr;
    // Undo entries of the removed shape go with it; labels that named it as owner become free texts.
    std::erase_if(entries, [shape, this](const std::unique_ptr<ShapeBase>& e) {
        bool refers = false;
        if (auto* step = dynamic_cast<ShapeEditStep*>(e.get())) refers = step->target == shape;
        if (auto* group = dynamic_cast<ShapeEditGroupStep*>(e.get()))
            refers = std::any_of(group->records.begin(), group->records.end(),
                                 [shape](const auto& r) { return r.target == shape; });
        if (refers) host->forgetShape(e.get());
        return refers;
    });
    for (const auto& e : entries)
        if (auto* text = dynamic_cast<ShapeText*>(e.get()); text && text->owner == shape) text->owner = nullptr;
    host->repaint();
    host->onShapesChanged();
}

void ShapeStore::removeShape(ShapeBase* shape) {
    if (!shape) return;
    // The labels are collected before anything is erased, because eraseEntry clears the owner of
    // the remaining texts and isLabelOf would no longer find them.
    std::vector<ShapeBase*> doomed{shape};
    if (!dynamic_cast<ShapeText*>(shape)) {
        for (const auto& e : entries)
            if (isLabelOf(e.get(), shape)) doomed.push_back(e.get());
    } else if (ShapeBase* owner = labelOwner(shape); owner && contains(owner)) {
        doomed.push_back(owner);
    }
    for (ShapeBase* s : doomed) eraseEntry(s);
}

void ShapeStore::eraseAt(float x, float y) {
    bool erased = false;
    bool boardEditable = host->boardShapesEditable();
    // Finishing a text edit and hiding a shape may add or remove entries: walk a copy, top down.
    std::vector<ShapeBase*> snapshot;
    for (const auto& entry : entries) snapshot.push_back(entry.get());
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        ShapeBase* e = *it;
        // contains has to come before the other tests on e, since an earlier pass may have deleted
        // the object the copied pointer refers to.
        if (!e || !contains(e) || e->undone || e->isTransient() || (e->boardLayer && !boardEditable)) continue;
        if (!e->hitBody(x, y)) continue;
        if (auto* text = dynamic_cast<ShapeText*>(e); text && text->editing) text->finishEdit(true);
        // Hidden rather than deleted, so redo can restore it until the redo tail is dropped. The
        // loop goes on, so every eligible shape under the point is erased, not just the top one.
        hide(e);
        if (host->selected == e) host->selected = nullptr;
        erased = true;
    }
    if (erased) {
        host->repaint();
        host->onShapesChanged();
    }
}

// Hides the area effects that belong to another tool, then, for watermark and patina, fits one
// shape to the current effect area, reusing a visible one if there is any.
void ShapeStore::applyAreaTool(ToolId tool) {
    // Any other tool becomes None, which matches no effect, so all three kinds are hidden. A
    // watermark with hasText set is left alone below.
    ToolId kind =
        tool == ToolId::Patina || tool == ToolId::Watermark || tool == ToolId::Highlight ? tool : ToolId::None;
    for (const auto& e : entries) {
        if (!e || e->undone) continue;
        ToolId own = ToolId::None;
        if (dynamic_cast<ShapePatina*>(e.get())) own = ToolId::Patina;
        else if (dynamic_cast<ShapeHighlight*>(e.get())) own = ToolId::Highlight;
        else if (auto* w = dynamic_cast<ShapeWatermark*>(e.get()); w && !w->hasText) own = ToolId::Watermark;
        if (own == ToolId::None || own == kind) continue;
        hide(e.get());
        if (host->selected == e.get()) host->selected = nullptr;
    }
    if (tool == ToolId::Watermark || tool == ToolId::Patina) {
        D2D1_RECT_F r = effectAreaRect(host);
        if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
        ShapeArea* area = nullptr;
        for (const auto& e : entries) {
            if (!e || e->undone) continue;
            if (tool == ToolId::Watermark ? dynamic_cast<ShapeWatermark*>(e.get()) != nullptr
                                     : dynamic_cast<ShapePatina*>(e.get()) != nullptr) {
                area = static_cast<ShapeArea*>(e.get());
                break;
            }
        }
        // The area found above is not undone, and this call deletes only undone entries, so the
        // pointer stays valid.
        dropRedoTail();
        if (!area) {
            std::unique_ptr<ShapeArea> created;
            if (tool == ToolId::Watermark) created = std::make_unique<ShapeWatermark>(host);
            else created = std::make_unique<ShapePatina>(host);
            area = created.get();
            entries.push_back(std::move(created));
        }
        if (auto* patina = dynamic_cast<ShapePatina*>(area)) {
            const D2D1_RECT_F& b = patina->box;
            // The patina is rebuilt only if its box changed or it was already dirty.
            if (b.left != r.left || b.top != r.top || b.right != r.right || b.bottom != r.bottom) patina->dirty = true;
            patina->box = r;
            patina->updateHandles();
            if (patina->dirty) patina->rebuild();
        } else {
            area->box = r;
            area->updateHandles();
        }
        area->applyToolStyle();
    }
    host->repaint();
    host->onShapesChanged();
}

ShapeEditStep::ShapeEditStep(AnnotHost* h, ShapeBase* t, std::vector<float> b, std::vector<float> a)
    : ShapeBase(h), target(t), before(std::move(b)), after(std::move(a)) {}

// Both states are kept, so the step can be undone and redone any number of times.
void ShapeEditStep::applyUndo(bool undo) {
    if (!target) return;
    target->restoreState(undo ? before : after);
    // The text itself is not part of the float state and is restored separately, only for steps
    // that recorded a text edit. If that text is open for editing, the host's edit and its IME
    // input are ended as well.
    if (auto* text = dynamic_cast<ShapeText*>(target); text && isTextEdit) {
        text->text = undo ? textBefore : textAfter;
        if (text->editing) {
            if (host && host->editedText == text) host->editedText = nullptr;
            if (host) host->endImeInput();
        }
        text->afterTextRestored();
    }
    // Has to follow the restore, so that links are anchored to the shape's restored state.
    target->reanchorLinks();
    if (host) host->repaint();
}

ShapeEditGroupStep::ShapeEditGroupStep(AnnotHost* h, std::vector<Record> r) : ShapeBase(h), records(std::move(r)) {}

void ShapeEditGroupStep::applyUndo(bool undo) {
    for (Record& r : records) {
        if (!r.target) continue;
        r.target->restoreState(undo ? r.before : r.after);
        r.target->reanchorLinks();
    }
    if (host) host->repaint();
}

ShapeBoardResize::ShapeBoardResize(AnnotHost* h, int page, D2D1_RECT_F b, D2D1_RECT_F a)
    : ShapeBase(h), pageIndex(page), beforeRect(b), afterRect(a) {}

void ShapeBoardResize::applyUndo(bool undo) {
    if (!host) return;
    host->restoreBoardRect(pageIndex, undo ? beforeRect : afterRect);
    host->repaint();
}

// Tries three sources in turn: the host's content area if it is not empty, the capture selection,
// and last the whole view starting at (0,0).
D2D1_RECT_F effectAreaRect(AnnotHost* host) {
    float area[4];
    host->contentArea(area);
    if (area[2] > area[0] && area[3] > area[1]) return D2D1::RectF(area[0], area[1], area[2], area[3]);
    D2D1_RECT_F selection;
    if (host->captureSelection(&selection)) return selection;
    // Dividing by the zoom turns view size into content size: 1920 at zoom 1.5 is 1280. A zoom
    // near 0 counts as 1, which avoids a huge or infinite result.
    float z = host->zoom > 0.001f ? host->zoom : 1;
    float w = host->width / z, h = host->height / z;
    if (ID2D1Bitmap* bitmap = host->baseBitmap()) {
        D2D1_SIZE_U px = bitmap->GetPixelSize();
        // If the base bitmap is within 2 pixels of that size in both directions, its exact size is
        // used, so a rounded 1279.3 becomes 1280 and no strip at the edge is left out.
        if (px.width && px.height && std::fabs(px.width - w) <= 2 && std::fabs(px.height - h) <= 2) {
            w = static_cast<float>(px.width);
            h = static_cast<float>(px.height);
        }
    }
    return D2D1::RectF(0, 0, w, h);
}
