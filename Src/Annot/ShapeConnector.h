#pragma once
// Arrows and lines: connectors whose geometry is a pen curve and whose ends may attach to rectangles and
// ellipses. Only the fields that the host reads are here yet; the shapes come with their own work.
#include "Annot/PenCurve.h"
#include "Annot/ShapeBase.h"

class ShapeArrow : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    PenCurve curve;
    AnchorHit hit;
    int head = 0;            // arrow form of the tool table
    bool dimension = false;  // measures a distance
};

class ShapeLine : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    PenCurve curve;
    AnchorHit hit;
    bool marker = false;  // highlighter stroke of the pen tool
    int style = 0;        // 0 plain, 1 wave, 2 angle annotation
};
