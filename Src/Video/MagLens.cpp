#include "Video/MagLens.h"

MagLensHost& MagLensHost::instance() {
    static MagLensHost* host = new MagLensHost();  // never freed
    return *host;
}

// The lens window comes with the screen recording; until then the host only keeps whether it is shown.
void MagLensHost::showAt(POINT, float, float) { active = true; }

void MagLensHost::hide() { active = false; }
