#pragma once
// Freehand pen strokes (plain, soft and fading ink). Only what the host reads is here yet.
#include "Annot/PenStroke.h"
#include "Annot/ShapeBase.h"

class ShapePen : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    // Fading ink is transient: never picked, undone, cloned or exported.
    bool isTransient() override { return fading; }

    bool fading = false;    // fading ink
    bool finished = false;  // the stroke's drag has ended
    bool expired = false;   // faded out; about to leave the store
    TimedTrail trail;
};
