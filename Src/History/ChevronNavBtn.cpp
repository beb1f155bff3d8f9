/*
 * Sets the turn after the base layout, since the centre depends on the new size.
 */
#include "History/ChevronNavBtn.h"

namespace HistoryUi {

void ChevronNavBtn::applyLayout() {
    Nimb::Button::applyLayout();
    visual->setCenterPoint({width / 2, height / 2, 0});
    visual->setRotationAngleInDegrees(angle);
}

}  // namespace HistoryUi
