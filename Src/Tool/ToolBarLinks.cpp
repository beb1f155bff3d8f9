// Link points: the windows of the main tool bar and the style bar come with the tool bars.
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

void ToolCap::show() { visible = true; }
void ToolCap::hide() { visible = false; }
void ToolCap::hideTooltip() {}
void ToolCap::hideChildPopups() {}
void ToolCap::enterDemoMode() {}

void ToolSub::hideAll() { visible = false; }
void ToolSub::placeNearAnchor(const RECT&) {}
void ToolSub::commitNumberInput() { numberInputEditing = false; }
void ToolSub::closeRow() { rowShown = false; }
bool ToolSub::wheelNumberInput(int) { return false; }
void ToolSub::stepWidth(int) {}
void ToolSub::refreshDemoRecTools() {}
