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
    // Enters edit mode, the whole text selected when asked.
    void beginEdit(bool selectAll);
    // The edit area holds the point; the layout that defines it comes with the text shape.
    bool hitEditArea(float x, float y);
    // A label's text that follows its owner (a dimension's length, an angle); typed text replaces it.
    void setAutoText(const std::wstring& value);
    // Centres the text on the point (a label on its owner's label point).
    void placeAt(float x, float y);

    bool editing = false;
    ShapeBase* owner = nullptr;  // the arrow or line this text labels, not owned
    bool ownerForm = false;      // drawn as the owner's label (its stroke makes way for it)
    std::wstring text, autoText;
    float fontSize = 24;
    D2D1_POINT_2F anchor{};  // where the text is centred
    bool bubble = false, burst = false;
};
