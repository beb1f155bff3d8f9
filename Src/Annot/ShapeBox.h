#pragma once
// Rectangles (with polygon and star forms) and ellipses. Only what the host reads is here yet.
#include "Annot/ShapeBase.h"

class ShapeRect : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    int form = 0;  // 0 rounded rectangle, 1 polygon, 2 star
};

class ShapeEllipse : public ShapeBase {
public:
    using ShapeBase::ShapeBase;
};
