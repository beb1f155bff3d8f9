// Link points: the style bar's whiteboard and demo-snapshot rows and the demo-recording row's refresh come with the
// demo canvas's rows.
#include "Tool/ToolSub.h"

void ToolSub::showBoardTools() {}
void ToolSub::showDemoSnapshotTools() {}
void ToolSub::refreshDemoRecTools() {}
