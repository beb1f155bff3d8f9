/*
 * Centres its Image child on both axes through flex layout.
 */
#include "Nimb/ImageBox.h"

namespace Nimb {

ImageBox::ImageBox(WinBase* w) : Node(w) {
    setJustifyContent(Flex::JustifyCenter);
    setAlignItems(Flex::AlignCenter);
    image = add<Image>();
}

}  // namespace Nimb
