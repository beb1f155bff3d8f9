#pragma once
// A node showing one still image file: decoded with WIC into a Direct2D bitmap, measured to fit the space it
// is given (never enlarged) and painted stretched to its laid-out size.
#include <string>

#include "Nimb/Node.h"

namespace Nimb {

class Image : public Node {
public:
    explicit Image(WinBase* window);
    ~Image() override;

    std::shared_ptr<DrawingSurface> surface;
    ComPtr<ID2D1Bitmap> bitmap;
    bool dirty = true;
    int paintedWidth = 0, paintedHeight = 0;

    void applyLayout() override;
    void releaseDeviceResources() override;
    // Loads the file at once; limits in pixels (both above 0) scale a larger image down. Any failure keeps
    // the previous picture.
    void loadFile(const std::wstring& path, float maxWidth, float maxHeight);

private:
    static YGSize measure(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                          YGMeasureMode heightMode);
};

}  // namespace Nimb
