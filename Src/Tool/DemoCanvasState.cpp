/*
 * Defines the snapshot's constructor and destructor where ShapeBase is a complete type, which
 * deleting its shapes through unique_ptr requires.
 */
#include "Tool/DemoCanvasState.h"

#include "Annot/ShapeBase.h"

DemoCanvasState::DemoSnapshot::DemoSnapshot() = default;
DemoCanvasState::DemoSnapshot::~DemoSnapshot() = default;
