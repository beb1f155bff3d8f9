// Rendering a host's image and shapes into plain pixels for output.
#include "Annot/AnnotHost.h"

bool AnnotHost::renderToPixels(std::vector<uint8_t>&, SIZE&, const D2D1_RECT_F*, bool) {
    return false;  // link point: comes with the shape painting
}

bool AnnotHost::composeShapesOver(const uint8_t*, int, int, std::vector<uint8_t>&) {
    return false;  // link point: comes with the shape painting
}
