// Link points: what a click on the main bar does, its hover picker, dragging and docking, the demo-canvas item set,
// and the style bar's window with its rows come with the behaviour of the tool bars.
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

void ToolCap::handleClick(Nimb::Button*) {}
void ToolCap::onHoverMove(POINT) {}
void ToolCap::onBarMouseDown(POINT, bool) {}
void ToolCap::onBarMouseUp(POINT, bool) {}
void ToolCap::onBarTimer(unsigned) {}
void ToolCap::onMemberPicked(const std::wstring&, const std::wstring&) {}
void ToolCap::enterDemoMode() {}

void ToolSub::hideAll() { visible = false; }
void ToolSub::placeNearAnchor(const RECT&) {}
void ToolSub::commitNumberInput() { numberInputEditing = false; }
void ToolSub::closeRow() { rowShown = false; }
bool ToolSub::wheelNumberInput(int) { return false; }
void ToolSub::stepWidth(int) {}
void ToolSub::refreshDemoRecTools() {}
