/*
 * Decodes an image file, works out a centred top-left corner and moves the pixels into a pin.
 */
#include "History/HistoryImagePin.h"

#include <windows.h>

#include <algorithm>

#include "Core/ImageFile.h"
#include "Pin/PinImage.h"

namespace HistoryUi {

void pinImageFileCentered(const std::wstring& path) {
    LoadedImage image = loadImageFile(path);
    if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The max keeps an oversized image at the work area's left edge: 1920 wide with an 800 image
    // gives 560, with a 2500 image 0.
    int x = work.left + std::max(0, (int(work.right - work.left) - image.width) / 2);
    int y = work.top + std::max(0, (int(work.bottom - work.top) - image.height) / 2);
    pinImage(x, y, image.width, image.height, std::move(image.pixels), path);
}

}  // namespace HistoryUi
