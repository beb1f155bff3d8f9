/*
 * Repaints the whole popup on its own canvas after each base layout, so colours and caret follow
 * the current size and theme.
 */
#include "History/FilterBubble.h"

#include <cmath>

#include "Nimb/Theme.h"
#include "Tool/ToolbarChrome.h"

namespace HistoryUi {

void FilterBubble::applyLayout() {
    Nimb::Canvas::applyLayout();
    ID2D1DeviceContext* dc = beginDraw();
    // Without a drawing context nothing is painted and endDraw is not called.
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    float s = window && window->scale > 0 ? window->scale : 1.0f;
    auto brush = ToolbarChrome::makeSolidBrush(dc, isDarkTheme ? 0x262626FF : 0xFFFFFFFF);
    ToolbarChrome::paintPopupBackground(dc, std::floor(width), std::floor(height), s, brush.Get(), caretX,
                                        caretBelow, 1, isDarkTheme ? 0x222222FF : 0xE7E4E4FF);
    endDraw();
}

}  // namespace HistoryUi
