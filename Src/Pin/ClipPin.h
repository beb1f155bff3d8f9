#pragma once
// A text or file-list pin: a small always-on-top card that keeps a text, a list of colours or a list of files on
// screen. Each file is a row with a thumbnail or icon, its name and a detail line; colours are cells with a swatch.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Nimb/PinMenu.h"
#include "Nimb/WinBase.h"
#include "Pin/PinShake.h"

namespace Nimb {
class Node;
class TextBox;
class Button;
class Label;
}  // namespace Nimb

// Toolkit ids of the card's own timers (the window timer id less 0x8000).
constexpr unsigned kClipPinWatchTimer = 113;  // 32881: looks for the window a file opened in
constexpr unsigned kClipPinFlashTimer = 114;  // 32882: ends the copy flash of a colour cell

struct ClipPinColor {
    std::wstring hex;
    uint32_t rgb = 0;  // 0xRRGGBB
};

struct ClipPinRow {
    Nimb::Node* node = nullptr;      // the row, or the colour cell
    Nimb::Button* button = nullptr;  // null for colour cells
    Nimb::Node* icon = nullptr;      // thumbnail, file icon or glyph; the swatch of a colour cell
    Nimb::Label* hexLabel = nullptr;
    Nimb::Label* rgbLabel = nullptr;
    int colorIndex = -1;
};

struct ClipPinLink {
    std::wstring url;
    int start = 0, end = 0;
};

class ClipPin : public Nimb::WinBase {
public:
    ClipPin(bool isFileList, std::wstring text, std::vector<std::wstring> paths);
    ~ClipPin() override;

    void render() override;
    void onCreated() override;
    LRESULT onSetCursor() override;

    void showAndShake();
    void applyBorder();
    void updateCornerButtons();
    void setHoverRow(POINT p);
    int rowAt(POINT p) const;
    bool isOverRowButton(POINT p) const;
    void onClosed();

    // Menus, copying, saving and drag-out.
    void showContextMenu(POINT screen);
    void showRowMenu(size_t row, POINT screen);
    void showColorRowMenu(int colorIndex, POINT screen);
    void appendWindowMenu(std::vector<PinMenu::Item>& items);
    // The entries of the menu that a right press at the client point opens.
    std::vector<PinMenu::Item> menuItemsAt(POINT client);
    bool copyRow(int row, bool asFile);
    void flashColorRow(int row, bool hexCopied, bool rgbCopied);
    std::wstring linkText() const;
    void saveAs();
    void saveFileAs(size_t row);
    void saveImageAs(size_t row);
    void rowButtonClicked(size_t row);
    void startDragOut(int row);

    // Pointer and keyboard.
    void openRow(size_t row);
    ClipPinLink urlAt(int charIndex) const;
    void endPointerDrag();
    // Opens a link of the text as its kind allows: web links in the browser, file links shown in Explorer.
    static void openLink(const std::wstring& url);
    // Explorer's arguments that select the file a file:// link names; empty when the link is not usable.
    static std::wstring fileLinkSelectArguments(const std::wstring& url);

    bool isFileList;
    std::wstring text;
    std::vector<std::wstring> paths;
    Nimb::Node* content = nullptr;
    Nimb::TextBox* textBox = nullptr;
    bool hasColors = false;
    std::vector<ClipPinColor> colors;
    std::vector<ClipPinRow> rows;
    int hoverRow = -1;
    Nimb::Button *lockButton = nullptr, *saveButton = nullptr, *closeButton = nullptr;
    bool locked = false;
    bool hovered = false;
    bool canSave = true;
    bool topMost = true;
    bool borderShown = false;
    bool closing = false;
    std::vector<HWND> rowWindows;
    PinShake shake;

    bool moving = false;
    POINT moveStartCursor{}, moveStartWindow{};
    bool resizing = false;
    int resizeEdges = 0;
    POINT resizeStartCursor{}, resizeStartWindow{};
    float resizeStartWidth = 0, resizeStartHeight = 0;
    int pressRow = -1;
    POINT pressPoint{};
    int activateRow = -1;
    POINT downPoint{};
    bool linkPressPending = false;
    int linkStart = 0, linkEnd = 0;
    uint64_t lastDownTick = 0;
    POINT lastDownPoint{};
    uint64_t lastLinkOpenTick = 0;
    POINT lastLinkOpenPoint{};
    int watchRow = -1, watchTries = 0;
    uint64_t escGuardUntil = 0, clickGuardUntil = 0;

private:
    void buildColorRows();
    void buildFileList();
    void buildTextBox();
    Nimb::Button* addCornerButton(wchar_t glyph, bool danger, std::function<void()> action);
    void placeWindow();
    int borderPixels() const;
    int borderEdgesAt(POINT p) const;
    void subscribeEvents();
    void onPress(POINT p, bool right);
    void onMove(POINT p);
    void onRelease(POINT p, bool right);
    void onCaptureLost();
    void onKey(unsigned vk);
    void onTimer(unsigned id);
    void restoreFlashColors();
};

// Every text or file-list pin, in creation order. A pin leaves it in the queued step after its window closed.
extern std::vector<ClipPin*> clipPinWindows;

// A text pin at the screen point (top-left corner); an open pin of exactly the same text is shaken instead.
void pinText(const std::wstring& text, POINT at);
void pinTextAtCursor(const std::wstring& text);
// A file-list pin at the point; an open pin of the same paths (any order and letter case) is shaken instead.
void pinFiles(const std::vector<std::wstring>& paths, POINT at);
void pinFilesAtCursor(const std::vector<std::wstring>& paths);
// Every open card takes the border settings again.
void refreshClipPinBorders();
// The name shown for a file: the whole name, or its longest prefix plus "…" that is at most maxWidth pixels wide at
// the font size (pixels).
std::wstring elideCardName(const std::wstring& name, float fontSize, float maxWidth);
