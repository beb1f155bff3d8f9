#pragma once
// The small popup in which the user sets the custom categories and the tags of one clipboard-panel row: category
// chips and the other known tags (both toggle), the row's own tags (removable) with a text box for a new tag, and
// Cancel and Save. It is reused for later rows; closing calls onClose first and the closed callback last.
#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "Nimb/WinBase.h"

namespace Nimb {
class Canvas;
class TextBox;
}  // namespace Nimb

class ClipTagWindow : public Nimb::WinBase {
public:
    using Rect = D2D1_RECT_F;
    struct Chip {
        std::wstring text;  // the tag (the known-tag chips paint it with their count)
        Rect rect{};
    };

    ClipTagWindow(HWND owner, float scale);

    void render() override;
    void onCreated() override;

    void open(std::vector<std::wstring> tags, std::vector<std::wstring> categories,
              std::vector<std::wstring> knownTags, std::vector<int> counts, const RECT& anchor,
              std::function<void(const std::vector<std::wstring>&)> onSave, std::function<void()> onClosed);
    void close(bool save, bool refocus);
    // The text box's word (spaces and tabs cut) joins the tags when new; the box is emptied.
    void commit();
    void toggle(const std::wstring& tag);
    void layout();

    Nimb::Canvas* canvas = nullptr;
    Nimb::TextBox* textBox = nullptr;
    std::vector<std::wstring> tags, categories, knownTags;
    std::vector<int> counts;
    std::function<void(const std::vector<std::wstring>&)> onSave;
    std::function<void()> onClosed;
    std::function<void()> onClose;
    RECT anchor{};
    HWND previousForeground = nullptr;
    bool activated = false;
    bool visible = false;
    bool closing = false;
    float contentHeight = 0, scroll = 0;
    Rect scrollArea{}, categoryLabel{}, tagLabel{}, currentSection{}, textBoxRect{}, cancelRect{}, saveRect{};
    std::vector<Chip> categoryChips, tagChips, currentChips;
    int hoverCategory = -1, hoverTag = -1, hoverCurrent = -1, hoverButton = 0;

private:
    void ensureFormats();
    void paint();
    void onPress(POINT p, bool right);
    void onMove(POINT p);
    void onWheelTurn(float delta);
    void onKey(unsigned vk);
    Microsoft::WRL::ComPtr<IDWriteTextFormat> format13, format12, format11;
    float formatScale = 0;
};
