#pragma once
// Number markers. Only what the host reads is here yet.
#include <string>

#include "Annot/ShapeBase.h"

class ShapeNumber : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    // The marker's label; the number marker builds it.
    std::wstring labelText() { return {}; }

    int form = 0;  // 0 number, 1 letters, 2 emoji
};
