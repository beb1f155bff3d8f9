#pragma once
// A host's shapes in z-order, which is at the same time its undo history: a new shape is its own creation
// entry, an edit of existing shapes appends an undo entry, undo marks the topmost live entry undone and
// redo brings back the lowest undone one. Recording anything new drops the undone tail first.
#include <memory>
#include <string>
#include <vector>

#include "Annot/ShapeBase.h"
#include "Annot/ToolId.h"

class ShapeStore {
public:
    explicit ShapeStore(AnnotHost* host);

    void undo();
    void redo();
    bool hasLiveShapes() const;
    void dropRedoTail();
    // Appends after dropping the undone tail.
    void append(std::unique_ptr<ShapeBase> entry);
    // One undo entry for an edit of several shapes; nothing for unchanged shapes.
    void recordEdits(const std::vector<ShapeBase*>& shapes, const std::vector<std::vector<float>>& before,
                     const std::vector<std::vector<float>>& after);
    // Removes the entry and every undo entry that refers to it.
    void eraseEntry(ShapeBase* shape);
    // Removes a shape together with its labels, or a label together with its owner.
    void removeShape(ShapeBase* shape);
    // The eraser: hides every live shape under the point.
    void eraseAt(float x, float y);
    // Region effects that follow the current tool (watermark, patina, highlight).
    void applyAreaTool(ToolId tool);
    bool contains(const ShapeBase* shape) const;

    std::vector<std::unique_ptr<ShapeBase>> entries;
    AnnotHost* host;

private:
    void hide(ShapeBase* entry);
    void changed();
};

// Undo entry of an edit of one shape (geometry and style, or a text edit).
class ShapeEditStep : public ShapeBase {
public:
    ShapeEditStep(AnnotHost* host, ShapeBase* target, std::vector<float> before, std::vector<float> after);
    void paint(ID2D1DeviceContext*) override {}
    void applyUndo(bool undo) override;

    ShapeBase* target;
    std::vector<float> before, after;
    std::wstring textBefore, textAfter;
    bool isTextEdit = false;
};

// Undo entry of several shapes edited together.
class ShapeEditGroupStep : public ShapeBase {
public:
    struct Record {
        ShapeBase* target;
        std::vector<float> before, after;
    };
    ShapeEditGroupStep(AnnotHost* host, std::vector<Record> records);
    void paint(ID2D1DeviceContext*) override {}
    void applyUndo(bool undo) override;

    std::vector<Record> records;
};

// Undo entry of a resize of the demo canvas board (-1) or of a demo page's board.
class ShapeBoardResize : public ShapeBase {
public:
    ShapeBoardResize(AnnotHost* host, int pageIndex, D2D1_RECT_F beforeRect, D2D1_RECT_F afterRect);
    void paint(ID2D1DeviceContext*) override {}
    void applyUndo(bool undo) override;

    int pageIndex;
    D2D1_RECT_F beforeRect, afterRect;
};

// The content area that page-wide effects cover.
D2D1_RECT_F effectAreaRect(AnnotHost* host);
