#pragma once
// The round icon buttons laid over a card's picture.
#include <functional>
#include <string>

#include "Nimb/Button.h"

namespace HistoryUi {

// A 26 x 26 DIP circle at (right, bottom 6) of the parent showing an icon-font glyph; danger buttons turn red
// on hover.
Nimb::Button* mkIconBtn(Nimb::Node* parent, const std::wstring& glyph, float right, bool danger,
                        std::function<void()> onClick);

}  // namespace HistoryUi
