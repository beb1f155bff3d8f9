#pragma once
// Typed text: a free text, the label of an arrow or line, or a bubble or burst callout.
// Only the part that the shape store and the host rely on is here yet; the text shape itself (layout,
// painting, editing, callout outlines) comes with its own work.
#include <string>

#include "Annot/ShapeBase.h"

class ShapeText : public ShapeBase {
public:
    ShapeText(AnnotHost* host, bool callout, bool burst);

    void paint(ID2D1DeviceContext* dc) override;
    // Leaves edit mode; commit records the text edit as an undo step.
    void finishEdit(bool commit);
    // Enters edit mode with the caret after the last character.
    void beginEditAtEnd();

    bool editing = false;
    ShapeBase* owner = nullptr;  // the arrow or line this text labels, not owned
    std::wstring text;
    bool bubble = false, burst = false;
};
