#include "Tool/ToolbarColors.h"

ToolbarColors toolbarColors;

void refreshToolbarColors() {
    // Link point: the palette settings come with the tool bars; the defaults of the dark palette stay.
}

RECT monitorWorkArea(const RECT& rect) {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}
