#pragma once
// The hover preview of clipboard rows and history cards: an image at its own size (scaled down only to fit beside
// the anchor), a text in a rounded bubble, or a list of files with type icons. It sits beside its anchor, never
// takes the focus and lets the mouse pass through. The window is made on the first show.
#include <windows.h>
#include <dwrite.h>

#include <string>
#include <vector>

#include "Nimb/WinBase.h"

namespace Nimb {
class ImageBox;
class Node;
class TextBox;
}  // namespace Nimb

class ShotPreviewWindow : public Nimb::WinBase {
public:
    // margin: the gap between anchor and preview in DIPs (24 beside clipboard rows, 8 beside history cards).
    ShotPreviewWindow(float scale, float margin);

    void onCreated() override;
    LRESULT hitTest(POINT) override { return HTTRANSPARENT; }

    // Each show does nothing for an empty content or when the anchor's monitor gives no information.
    void showImagePreview(const std::wstring& path, int width, int height, const RECT& anchor);
    void showTextPreview(const std::wstring& text, const RECT& anchor);
    void showFilesPreview(const std::vector<std::wstring>& paths, const RECT& anchor);
    void hide();
    bool isShown() const { return hwnd && IsWindowVisible(hwnd); }

    float margin = 24;
    Nimb::Node* frame = nullptr;
    Nimb::ImageBox* imageBox = nullptr;
    Nimb::TextBox* textBox = nullptr;
    Nimb::Node* fileList = nullptr;
    std::wstring lastImagePath;
    int lastImageWidth = 0, lastImageHeight = 0;
    std::wstring shownText;  // the text the text mode shows (cut to fit)

private:
    bool ensureWindow(float widthDips, float heightDips);
    void styleBubble(bool bubble);
    void place(const RECT& anchor, const RECT& work, int m);
    void rebuildFileRows(const std::vector<std::wstring>& paths);
};

// The room beside the anchor: the wider side of the work area less the margin, never below 0 (pixels).
int previewRoom(const RECT& anchor, const RECT& work, int marginPx);
// The shown size of a width x height image with that room: scaled down to the room when wider, never enlarged.
SIZE previewImageSize(int width, int height, int room);
// Top-left corner of a w x h preview beside the anchor: right of it unless the left has more room, centred
// vertically, kept inside the work area.
POINT placePreview(const RECT& anchor, const RECT& work, int w, int h, int marginPx);
// The longest prefix of the text that fits a box of the given pixel size at sizeDips x scale pixels with that
// wrapping; tab, LF and CR show as spaces and a cut text ends with "…".
std::wstring fitTextToBox(const std::wstring& text, float boxWidth, float boxHeight, float sizeDips, float scale,
                          DWRITE_WORD_WRAPPING wrapping);
