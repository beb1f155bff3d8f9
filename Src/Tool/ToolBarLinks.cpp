// Link points: what a click on the main bar does, its hover picker, dragging and docking, the demo-canvas item set,
// and the refreshes of the style bar's own rows come with the behaviour of the tool bars.
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

void ToolCap::handleClick(Nimb::Button*) {}
void ToolCap::onHoverMove(POINT) {}
void ToolCap::onBarMouseDown(POINT, bool) {}
void ToolCap::onBarMouseUp(POINT, bool) {}
void ToolCap::onBarTimer(unsigned) {}
void ToolCap::onMemberPicked(const std::wstring&, const std::wstring&) {}
void ToolCap::enterDemoMode() {}

void ToolSub::refreshRectForms() {}
void ToolSub::refreshLineForms() {}
void ToolSub::refreshCornerBtn() {}
void ToolSub::refreshPenDash() {}
void ToolSub::refreshDemoRecTools() {}
