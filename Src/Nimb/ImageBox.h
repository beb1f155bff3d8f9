#pragma once
// A node that centres one Image; pictures are loaded through the box.
#include "Nimb/Image.h"

namespace Nimb {

class ImageBox : public Node {
public:
    explicit ImageBox(WinBase* window);

    Image* image;

    void loadFile(const std::wstring& path, float maxWidth, float maxHeight) {
        image->loadFile(path, maxWidth, maxHeight);
    }
};

}  // namespace Nimb
