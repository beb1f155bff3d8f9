// Link point: dropping the current tool comes with the main bar's behaviour.
#include "Tool/ToolCap.h"

void ToolCap::clearCurrentTool(bool) {}
