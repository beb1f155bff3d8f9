/*
 * Shows clipboard content as small topmost cards: plain text, a list of parsed colours, or a list
 * of files. pinText and pinFiles first look through clipPinWindows for an open card with the same
 * content and shake it; failing that, createCard registers a new ClipPin and creates its window.
 * onCreated then picks one of three layouts, adds the corner buttons and lets placeWindow fit the
 * card to its content and monitor. Hover and lock state later decide which buttons show. A closed
 * card stays in the list until a queued task from onClosed erases and deletes it, so loops over
 * the list must test the window.
 */
#include "Pin/ClipPin.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "Core/AppContext.h"
#include "Core/ColorText.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Nimb/Button.h"
#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Pin/PinText.h"
#include "Pin/TopMostKeeper.h"
#include "Pin/WinPin.h"

using Nimb::Color;

// Owns the cards through raw pointers: createCard releases each one into it, and the task queued
// by onClosed erases and deletes it. An entry can therefore briefly outlive its window.
std::vector<ClipPin*> clipPinWindows;

namespace {

constexpr wchar_t kIconFont[] = L"font_family";

Color themeColor(uint32_t rgba) { return Color::fromRgba(rgba); }

// Offset from the pointer in screen pixels: a pointer at (500, 300) puts the card's corner at
// (516, 316), so the card does not open right under the pointer.
POINT cursorPlus16() {
    POINT p{};
    GetCursorPos(&p);
    return POINT{p.x + 16, p.y + 16};
}

// The list takes over ownership before the window is created. The size is divided by the scale, so
// 350 at scale 1.5 is passed as about 233.3; placeWindow later sets the real size and clamps the
// position given here to the monitor.
void createCard(std::unique_ptr<ClipPin> pin, float width, float height, POINT at) {
    ClipPin* raw = pin.release();
    clipPinWindows.push_back(raw);
    raw->setSize(width / raw->scale, height / raw->scale);  // provisional pixel size
    raw->setPosition(at.x, at.y);
    raw->create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    if (raw->hwnd) ShowWindow(raw->hwnd, SW_SHOW);
}

// The huge layout box keeps the text from wrapping, so this is its single-line width, trailing
// spaces included. A failure gives 0, which elideCardName takes as fitting.
float textWidth(const std::wstring& text, float fontSize) {
    auto layout = Nimb::createTextLayout(text, fontSize, 100000, 100000);
    if (!layout) return 0;
    DWRITE_TEXT_METRICS m{};
    float width = SUCCEEDED(layout->GetMetrics(&m)) ? m.widthIncludingTrailingWhitespace : 0;
    return width;
}

// Builds the second line of a file row from the parts that could be read, joined by middle dots. A
// folder gets its item count alone. If nothing could be read the result is empty, and
// buildFileList hides the label.
std::wstring detailText(const std::wstring& path, bool isFolder, bool isImage, bool isVideo) {
    if (isFolder) return folderItemCountText(path);
    std::vector<std::wstring> parts;
    wchar_t buffer[64];
    if (isImage) {
        ImageSize size = readImageSize(path);
        if (size.width >= 1 && size.height >= 1) {
            swprintf(buffer, 64, L"%d\u00D7%d", size.width, size.height);
            parts.push_back(buffer);
        }
    } else if (isVideo) {
        VideoInfo info = readVideoInfo(path);
        if (info.width >= 1 && info.height >= 1) {
            swprintf(buffer, 64, L"%d\u00D7%d", info.width, info.height);
            parts.push_back(buffer);
        }
        if (info.seconds >= 1) parts.push_back(formatDuration(int(info.seconds)));
    }
    // The error_code overload reports a missing or unreadable file without throwing, so such a
    // file just loses its size part.
    std::error_code error;
    uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(path), error);
    if (!error) parts.push_back(formatFileSize(uint64_t(bytes)));
    std::wstring out;
    for (const auto& part : parts) out += (out.empty() ? L"" : L" \u00B7 ") + part;
    return out;
}

}  // namespace

// Binary search for the longest prefix that still fits with the ellipsis added. A name that fits
// whole is returned unchanged; if not even one character fits, the ellipsis alone comes back.
std::wstring elideCardName(const std::wstring& name, float fontSize, float maxWidth) {
    if (textWidth(name, fontSize) <= maxWidth) return name;
    int lo = 0, hi = int(name.size());
    while (lo < hi) {
        // Rounds up so that lo = mid makes progress: with lo 3 and hi 4 it tries 4. Rounding down
        // would try 3 again and loop forever once 3 fits.
        int mid = (lo + hi + 1) / 2;
        if (textWidth(name.substr(0, size_t(mid)) + L"\u2026", fontSize) <= maxWidth) lo = mid;
        else hi = mid - 1;
    }
    return name.substr(0, size_t(lo)) + L"\u2026";
}

// Text matches only when exactly equal, case and spaces included. An existing card is shaken where
// it stands and the position is ignored; cards being closed do not count, so the text can be
// pinned anew at once.
void pinText(const std::wstring& text, POINT at) {
    if (text.empty()) return;
    for (ClipPin* pin : clipPinWindows)
        if (!pin->closing && pin->hwnd && IsWindow(pin->hwnd) && !pin->isFileList && pin->text == text) {
            pin->showAndShake();
            return;
        }
    createCard(std::make_unique<ClipPin>(false, text, std::vector<std::wstring>{}), 350, 150, at);
}

void pinTextAtCursor(const std::wstring& text) { pinText(text, cursorPlus16()); }

void pinFiles(const std::vector<std::wstring>& paths, POINT at) {
    if (paths.empty()) return;
    // Works on copies, so the order in which a card shows its paths is untouched. Sorting after
    // lowercasing makes C:\B, C:\a equal to c:\A, c:\b, while repeated paths still count.
    auto sortedLower = [](std::vector<std::wstring> list) {
        for (auto& path : list) path = Nimb::toLower(path);
        std::sort(list.begin(), list.end());
        return list;
    };
    std::vector<std::wstring> wanted = sortedLower(paths);
    // The cheap count comparison runs before the lowercasing and sorting, which are repeated for
    // each card that reaches them.
    for (ClipPin* pin : clipPinWindows)
        if (!pin->closing && pin->hwnd && IsWindow(pin->hwnd) && pin->isFileList &&
            pin->paths.size() == paths.size() && sortedLower(pin->paths) == wanted) {
            pin->showAndShake();
            return;
        }
    createCard(std::make_unique<ClipPin>(true, L"", paths), 350, 75, at);
}

void pinFilesAtCursor(const std::vector<std::wstring>& paths) { pinFiles(paths, cursorPlus16()); }

// applyBorder reads the settings afresh, so this is enough to bring open cards in line with
// changed border settings.
void refreshClipPinBorders() {
    for (ClipPin* pin : clipPinWindows)
        if (pin->hwnd && IsWindow(pin->hwnd)) pin->applyBorder();
}

// Only stores the content. Parsing the colours and building the nodes wait for onCreated, which
// needs the window and its root node.
ClipPin::ClipPin(bool fileList, std::wstring pinnedText, std::vector<std::wstring> pinnedPaths)
    : isFileList(fileList), text(std::move(pinnedText)), paths(std::move(pinnedPaths)) {
    minWidth = 0;
    minHeight = 0;
    shake.keepTopMost = true;
}

// After a normal close the window is already gone and nothing is left to destroy.
ClipPin::~ClipPin() {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

void ClipPin::render() { Nimb::WinBase::render(); }

// Expects a live window, which both callers check. A hidden card reappears without taking the
// focus.
void ClipPin::showAndShake() {
    if (!IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    shake.start(hwnd, topMost);
}

// The order matters: colours are parsed first because both the choice of layout and the height in
// placeWindow depend on them, and the corner buttons must exist before updateCornerButtons uses
// them.
void ClipPin::onCreated() {
    // The lambda reads topMost when it is called, so a later change of the flag is seen without
    // installing the keeper again.
    installTopMostKeeper(hwnd, TopMostKeeper{[this] { return topMost; }, nullptr});
    root->setBackground(themeColor(theme.windowBackground));
    root->setBorder(0, Color{});
    root->setCornerRadius(10);
    root->setFlexDirection(Nimb::Flex::Column);
    content = root->add<Nimb::Node>();
    content->setSizePercent(100, 100);
    content->setFlexDirection(Nimb::Flex::Column);
    if (!isFileList) {
        colors.clear();
        std::vector<uint32_t> parsed;
        if (parseColorList(text, parsed))
            for (uint32_t rgba : parsed) {
                // Swaps the lowest and third bytes and drops the top one: 0xFF332211 becomes
                // 0x112233, the order the formatting functions and swatches are given.
                uint32_t rgb = (rgba & 0xFF) << 16 | (rgba & 0xFF00) | (rgba >> 16 & 0xFF);
                colors.push_back(ClipPinColor{formatColorHex(rgb), rgb});
            }
        hasColors = !colors.empty();
    }
    if (isFileList) {
        // The 40 on top keeps the content clear of the corner buttons, which end at 6 + 28 = 34.
        content->setPadding(0, 40, 0, 0);
        buildFileList();
    } else if (hasColors) {
        content->setPadding(0, 40, 0, 0);
        buildColorRows();
    } else {
        content->setPadding(14, 40, 14, 12);
        buildTextBox();
    }
    lockButton = addCornerButton(L'\uE643', false, [this] {
        locked = !locked;
        updateCornerButtons();
    });
    lockButton->setPosition(Nimb::Flex::EdgeLeft, 6);
    lockButton->setPosition(Nimb::Flex::EdgeTop, 6);
    saveButton = addCornerButton(L'\uE61C', false, [this] { saveAs(); });
    // The close button covers 6 to 34 from the right edge, so 40 leaves a gap of 6 between the
    // two.
    saveButton->setPosition(Nimb::Flex::EdgeRight, 40);
    saveButton->setPosition(Nimb::Flex::EdgeTop, 6);
    closeButton = addCornerButton(L'\uE624', true, [this] { DestroyWindow(hwnd); });
    closeButton->setPosition(Nimb::Flex::EdgeRight, 6);
    closeButton->setPosition(Nimb::Flex::EdgeTop, 6);
    // Text and colour cards can be saved; a file card only when it holds exactly one path and that
    // is not a folder.
    canSave = !isFileList || (paths.size() == 1 && !isDirectoryPath(paths[0]));
    // The buttons start hidden; updateCornerButtons shows them while the card is hovered.
    lockButton->hide();
    saveButton->hide();
    closeButton->hide();
    placeWindow();
    applyBorder();
    subscribeEvents();
    // One empty slot per pinned path, with the same indices as paths.
    rowWindows.assign(paths.size(), nullptr);
}

void ClipPin::buildTextBox() {
    textBox = content->add<Nimb::TextBox>();
    textBox->setWidthPercent(100);
    textBox->setFlexGrow(1);
    textBox->setFlexShrink(1);
    textBox->setBackground(Color{});
    textBox->setBorder(0, Color{});
    textBox->setPaddingAll(0);
    textBox->scrollbarEnabled = false;
    textBox->setTextColor(themeColor(theme.textPrimary));
    // Must agree with the font size placeWindow measures with, or the card's height no longer fits
    // the text.
    textBox->setFontSize(13);
    textBox->setText(text);
    textBox->setReadOnly(true);
    textBox->focusOnTextOnly = true;
}

// The button is positioned absolutely and the caller sets its edges. The danger flag changes
// nothing but the hover colour of the glyph, to red.
Nimb::Button* ClipPin::addCornerButton(wchar_t glyph, bool danger, std::function<void()> action) {
    auto* button = root->add<Nimb::Button>();
    button->setPositionType(Nimb::Flex::Absolute);
    button->setSize(28, 28);
    button->setPaddingAll(0);
    button->setBorder(0, Color{});
    button->setCornerRadius(999);
    button->setBackground(Color::fromArgb(115, 0, 0, 0));
    button->setHoverBackground(Color::fromArgb(153, 0, 0, 0));
    button->label->setFontFamily(kIconFont);
    button->label->setFontSize(14);
    button->label->setText(std::wstring(1, glyph));
    button->setTextColor(Color::opaque(0xFFFFFF));
    button->setHoverTextColor(danger ? Color::opaque(0xFF383C) : Color::opaque(0xFFFFFF));
    button->clickEvent.add([action = std::move(action)](Nimb::Button*) { action(); });
    return button;
}

// Lays the colours out two to a line; with an odd count the last line holds a single cell. Text
// that looks like an rgb call shows the rgb form on top, other text the hex form.
void ClipPin::buildColorRows() {
    auto* scroller = content->add<Nimb::ScrollerBox>();
    scroller->setSizePercent(100, 100);
    scroller->showBar = false;
    scroller->content->setWidthPercent(100);
    scroller->content->setFlexDirection(Nimb::Flex::Column);
    rows.clear();
    rows.reserve(colors.size());
    hoverRow = -1;
    bool rgbFirst = looksLikeRgbCall(text);
    Nimb::Node* line = nullptr;
    for (size_t i = 0; i < colors.size(); ++i) {
        if (i % 2 == 0) {
            line = scroller->content->add<Nimb::Node>();
            line->setHeight(44);
            line->setFlexShrink(0);
            line->setMargin(6, 0, 6, 4);
            line->setFlexDirection(Nimb::Flex::Row);
            line->setAlignItems(Nimb::Flex::AlignCenter);
        }
        auto* cell = line->add<Nimb::Node>();
        // Two cells and the gap fill a line exactly: 165 + 8 + 165 = 338, which is the card's 350
        // less the side margins of 6 each.
        cell->setSize(165, 44);
        cell->setFlexShrink(0);
        if (i % 2 == 0) cell->setMarginRight(8);
        cell->setPadding(4, 0, 4, 0);
        cell->setFlexDirection(Nimb::Flex::Row);
        cell->setAlignItems(Nimb::Flex::AlignCenter);
        cell->setCornerRadius(8);
        cell->setBackground(Color{});
        auto* swatch = cell->add<Nimb::Node>();
        swatch->setSize(36, 36);
        swatch->setFlexShrink(0);
        swatch->setMarginRight(8);
        swatch->setCornerRadius(6);
        swatch->setBackground(Color::opaque(colors[i].rgb));
        swatch->setBorder(1, isDarkTheme ? Color::fromArgb(0x33, 255, 255, 255) : Color::fromArgb(0x26, 0, 0, 0));
        auto* column = cell->add<Nimb::Node>();
        // What is left of the cell: 165 less 8 of padding, the 36 swatch and its margin of 8.
        column->setWidth(113);
        column->setFlexShrink(1);
        column->setFlexDirection(Nimb::Flex::Column);
        column->setJustifyContent(Nimb::Flex::JustifyCenter);
        auto* first = column->add<Nimb::Label>();
        first->setFontSize(13);
        first->setTextColor(themeColor(theme.textPrimary));
        auto* second = column->add<Nimb::Label>();
        second->setFontSize(11);
        second->setTextColor(themeColor(theme.textSecondary));
        std::wstring hex = formatColorHex(colors[i].rgb), rgb = formatColorRgb(colors[i].rgb);
        first->setText(rgbFirst ? rgb : hex);
        second->setText(rgbFirst ? hex : rgb);
        // The hex label is stored before the rgb label whichever of them is shown on top. There is
        // no button, so code using rows must allow for null.
        rows.push_back(ClipPinRow{cell, nullptr, swatch, rgbFirst ? second : first, rgbFirst ? first : second,
                                  int(i)});
    }
}

// Adds one row per path in the order of paths, so a row's index is also its path's index. The
// picture is the image itself, else the file's icon, else a glyph from the icon font.
void ClipPin::buildFileList() {
    auto* scroller = content->add<Nimb::ScrollerBox>();
    scroller->setSizePercent(100, 100);
    scroller->showBar = false;
    scroller->content->setWidthPercent(100);
    scroller->content->setFlexDirection(Nimb::Flex::Column);
    // Twice the 36 of the box, in pixels: 108 at scale 1.5.
    float thumbMax = 72 * scale;
    rows.clear();
    rows.reserve(paths.size());
    hoverRow = -1;
    // A scale of zero or less would make the measured font size and width useless for shortening
    // names.
    float s = scale > 0 ? scale : 1;
    for (const std::wstring& path : paths) {
        bool isFolder = isDirectoryPath(path);
        bool isImage = !isFolder && hasImageExtension(path);
        bool isVideo = !isFolder && hasVideoExtension(path);
        auto* row = scroller->content->add<Nimb::Node>();
        row->setHeight(44);
        row->setFlexShrink(0);
        row->setMargin(6, 0, 6, 4);
        row->setPadding(4, 0, 4, 0);
        row->setFlexDirection(Nimb::Flex::Row);
        row->setAlignItems(Nimb::Flex::AlignCenter);
        row->setCornerRadius(8);
        row->setBackground(Color{});
        Nimb::Node* icon = nullptr;
        ImageSize size = isImage ? readImageSize(path) : ImageSize{};
        std::wstring iconPng;
        // An image whose size cannot be read falls through to the file icon.
        if (isImage && size.width >= 1 && size.height >= 1) {
            auto* box = row->add<Nimb::ImageBox>();
            box->setSize(36, 36);
            box->setFlexShrink(0);
            box->setMarginRight(10);
            box->setCornerRadius(6);
            box->setBackground(Color::fromRgba(0x111111FF));
            box->setPaddingAll(2);
            box->loadFile(path, thumbMax, thumbMax);
            icon = box;
        } else if (!(iconPng = cachedFileIconPath(path, isFolder)).empty()) {
            auto* box = row->add<Nimb::ImageBox>();
            box->setSize(36, 36);
            box->setFlexShrink(0);
            box->setMarginRight(10);
            box->setPaddingAll(1);
            box->loadFile(iconPng, 48, 48);
            icon = box;
        } else {
            auto* glyph = row->add<Nimb::Label>();
            glyph->setSize(36, 36);
            glyph->setFlexShrink(0);
            glyph->setMarginRight(10);
            glyph->setFontFamily(kIconFont);
            glyph->setFontSize(30);
            glyph->setText(isFolder ? L"\uE61C" : isVideo ? L"\uE630" : L"\uE649");
            glyph->setTextColor(isFolder  ? Color::opaque(0xFFB020)
                                : isVideo ? Color::opaque(0x1890FF)
                                          : themeColor(theme.textMuted));
            icon = glyph;
        }
        auto* column = row->add<Nimb::Node>();
        column->setFlexDirection(Nimb::Flex::Column);
        column->setFlexGrow(1);
        column->setFlexShrink(1);
        column->setJustifyContent(Nimb::Flex::JustifyCenter);
        auto* name = column->add<Nimb::Label>();
        name->setFontSize(13);
        name->setTextColor(themeColor(theme.textPrimary));
        name->setFlexShrink(0);
        // Font size and limit scale together: at 1.5 a 19.5 font is measured against 378.
        // Unscaled, the name starts at 50 in the row and ends by 302, before the button at 308.
        name->setText(elideCardName(fileNameOf(path), 13 * s, 252 * s));
        auto* detail = column->add<Nimb::Label>();
        detail->setFontSize(11);
        detail->setTextColor(themeColor(theme.textSecondary));
        detail->setFlexShrink(0);
        std::wstring details = detailText(path, isFolder, isImage, isVideo);
        detail->setText(details);
        if (details.empty()) detail->hide();
        auto* button = row->add<Nimb::Button>();
        button->setPositionType(Nimb::Flex::Absolute);
        button->setPosition(Nimb::Flex::EdgeRight, 4);
        // Centres the button in the row: (44 - 26) / 2 = 9.
        button->setPosition(Nimb::Flex::EdgeTop, 9);
        button->setSize(26, 26);
        button->setPaddingAll(0);
        button->setBorder(0, Color{});
        button->setCornerRadius(999);
        button->setBackground(Color::fromArgb(77, 0, 0, 0));
        button->setHoverBackground(Color::fromArgb(128, 0, 0, 0));
        button->label->setFontFamily(kIconFont);
        button->label->setFontSize(13);
        button->label->setText(isImage ? L"\uE612" : L"\uE61C");
        button->setTextColor(Color::opaque(0xFFFFFF));
        button->setHoverTextColor(Color::opaque(0xFFFFFF));
        // Taken before the push below, so it is the index this row will get.
        size_t index = rows.size();
        button->clickEvent.add([this, index](Nimb::Button*) { rowButtonClicked(index); });
        button->hide();
        rows.push_back(ClipPinRow{row, button, icon, nullptr, nullptr, -1});
    }
}

// Sets the final size from the content, then moves the card into the work area of the nearest
// monitor. Text that cannot be measured keeps the default height of 150.
void ClipPin::placeWindow() {
    float height = 150;
    if (hasColors) {
        // Rounds up: 5 colours need 3 lines, giving 40 + 48 * 3 = 184. The 48 is a row of 44 plus
        // its bottom margin of 4.
        int lines = int(colors.size() + 1) / 2;
        height = std::clamp(40.0f + 48.0f * float(lines), 75.0f, 350.0f);
    } else if (isFileList) {
        // One file gives 88; seven would need 376 and are held at 350, leaving the rest to the
        // scroller.
        height = std::clamp(40.0f + 48.0f * float(paths.size()), 75.0f, 350.0f);
    } else if (auto layout = Nimb::createTextLayout(text, 13 * scale, 320 * scale, 2000 * scale)) {
        // The text was measured in scaled pixels, so its height is divided back before the
        // paddings of 40 and 12 are added: 180 at scale 1.5 gives 120 + 52 = 172.
        DWRITE_TEXT_METRICS m{};
        if (SUCCEEDED(layout->GetMetrics(&m)) && m.height > 0)
            height = std::clamp(m.height / scale + 40 + 12, 150.0f, 350.0f);
    }
    setSize(350, height);
    RECT rect{x, y, x + int(width), y + int(this->height)};
    MONITORINFO info{sizeof(info)};
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) {
        RECT work = info.rcWork;
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // requires; a card wider than the work area sits at its left edge. With a work area of 0
        // to 1920 and a width of 350, x = 1800 becomes 1570.
        int nx = std::clamp(x, int(work.left), std::max(int(work.left), int(work.right - int(width))));
        int ny = std::clamp(y, int(work.top), std::max(int(work.top), int(work.bottom - int(this->height))));
        setPosition(nx, ny);
    }
}

// Without settings the width is 0, so the branch that reads the border colour through the pointer
// is not entered. A card with its border switched off returns to the radius of 10 set in
// onCreated.
void ClipPin::applyBorder() {
    Setting* setting = Setting::instance;
    int width = setting ? setting->getFeatureInt(L"pinBorderWidth", 2) : 0;
    int radius = setting ? setting->getFeatureInt(L"pinBorderRadius", 6) : 6;
    if (borderShown && width >= 1) {
        root->setBorder(float(width), Color::fromRgba(setting->getPinBorderColor()));
        root->setCornerRadius(float(radius));
    } else {
        root->setBorder(0, Color{});
        root->setCornerRadius(borderShown ? float(radius) : 10.0f);
    }
    root->requestRedraw();
    requestLayout();
}

// Must run after each change of locked, as the lock button does. Locking hides the close and save
// buttons, but the lock button still shows on hover so the card can be unlocked.
void ClipPin::updateCornerButtons() {
    lockButton->label->setText(locked ? L"\uE641" : L"\uE643");
    Color lockColor = locked ? Color::opaque(0x34C759) : Color::opaque(0xFFFFFF);
    lockButton->setTextColor(lockColor);
    lockButton->setHoverTextColor(lockColor);
    auto showIf = [](Nimb::Node* node, bool on) { on ? node->show() : node->hide(); };
    showIf(lockButton, hovered);
    showIf(closeButton, hovered && !locked);
    showIf(saveButton, hovered && !locked && canSave);
    // A far-away point clears the row highlight and hides that row's button.
    if (locked) setHoverRow(Nimb::kFarAway);
    requestLayout();
}

// Returns the first row under the point or -1. The index also fits paths on a file card and colors
// on a colour card.
int ClipPin::rowAt(POINT p) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].node->hitTest(p)) return int(i);
    return -1;
}

// A hidden button does not count, so only the button of the highlighted row can match.
bool ClipPin::isOverRowButton(POINT p) const {
    for (const ClipPinRow& row : rows)
        if (row.button && row.button->visual && row.button->visual->isVisible() && row.button->hitTest(p))
            return true;
    return false;
}

// Moves the highlight and the row button from the old row to the new one. Staying on the same row
// returns early, which spares a layout request; a locked card highlights no row.
void ClipPin::setHoverRow(POINT p) {
    if (rows.empty()) return;
    int index = (p.x == Nimb::kFarAway.x || locked) ? -1 : rowAt(p);
    if (index == hoverRow) return;
    if (hoverRow >= 0 && hoverRow < int(rows.size())) {
        rows[size_t(hoverRow)].node->setBackground(Color{});
        if (rows[size_t(hoverRow)].button) rows[size_t(hoverRow)].button->hide();
    }
    if (index >= 0) {
        rows[size_t(index)].node->setBackground(themeColor(theme.popupHover));
        if (rows[size_t(index)].button) rows[size_t(index)].button->show();
    }
    hoverRow = index;
    requestLayout();
}

// The closing flag makes a second call harmless and takes the card out of the duplicate search.
// Deletion is queued because this method still runs on the object, which must not be freed beneath
// it.
void ClipPin::onClosed() {
    if (closing) return;
    closing = true;
    PinMenu::closeFor(hwnd);
    ClipPin* self = this;
    auto finish = [self] {
        // Deletes the card only if it is still listed, so the pointer is not touched once it has
        // left the list. The idle release is scheduled when no card and no other pin remains.
        auto it = std::find(clipPinWindows.begin(), clipPinWindows.end(), self);
        if (it != clipPinWindows.end()) {
            clipPinWindows.erase(it);
            delete self;
        }
        if (clipPinWindows.empty() && openPins.empty()) AppContext::scheduleIdleRelease();
    };
    if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(finish);
}
