#pragma once
// Freehand pen strokes (plain, soft and fading ink). Only what the host reads is here yet.
#include "Annot/ShapeBase.h"

class ShapePen : public ShapeBase {
public:
    using ShapeBase::ShapeBase;
};
