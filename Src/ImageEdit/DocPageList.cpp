/*
 * Collects encoded pages and drops unusable ones, emptying the caller's buffer either way.
 */
#include "ImageEdit/DocPageList.h"

void DocPageList::addPage(std::vector<uint8_t>&& jpeg, int width, int height) {
    std::vector<uint8_t> taken = std::move(jpeg);
    jpeg.clear();
    if (width > 0 && height > 0 && !taken.empty()) pages_.push_back({std::move(taken), width, height});
}
