// What the History cards do: copy (with the "copied" toast and the move of a clipboard item to the top), open, pin,
// reveal, delete, favourite and tags, and the hover behaviour with its preview window.
#include <windows.h>
#include <shellapi.h>

#include <cmath>

#include "Clipboard/ClipboardStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"
#include "Core/Svg.h"
#include "History/ClipTextPreview.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/IconButton.h"
#include "Pin/ShotPreviewWindow.h"
#include "History/WinSettingHistory.h"
#include "Nimb/Files.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/PinImage.h"

using namespace HistoryUi;

using Nimb::Button;
using Nimb::Label;
using Nimb::Node;
using namespace Nimb::Flex;
using SettingUi::rgba;

namespace {

// setTimer is given a timer's id less this base, while KillTimer is given the full id; both forms
// must name the same timer.
constexpr unsigned kTimerBase = 0x8000;
constexpr ULONGLONG kFadeMs = 200;

uint32_t pick(uint32_t light, uint32_t dark) { return isDarkTheme ? dark : light; }

void shellOpen(const std::wstring& target) {
    if (!target.empty()) ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

// Copies everything the card's buttons need, so their handlers do not depend on the item passed in
// here. A clipboard item is classed by files first, then by filePath, and counts as text only when
// both are empty; an item with both files and a path is therefore neither clipText nor clipImage.
CardAction cardActionFor(const Setting::HistoryItem& item, const std::wstring& text, int textKind, bool svgText,
                         bool imageLike, bool animatedRecording, Node* previewBox) {
    CardAction action;
    action.item = item;
    action.clip = item.source == L"clipboard";
    action.clipText = action.clip && item.files.empty() && item.filePath.empty();
    action.clipImage = action.clip && item.files.empty() && !item.filePath.empty();
    action.svgText = svgText;
    action.imageLike = imageLike;
    action.link = action.clipText && !svgText && textKind == 1;
    action.animatedRecording = animatedRecording;
    action.text = text;
    action.previewBox = previewBox;
    return action;
}

// The SVG test has to come before clipText: an SVG item is clipboard text too and would otherwise
// be pinned as its source.
void CardAction::pinToScreen() const {
    if (svgText) {
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        if (!renderSvgToPng(text, 1024, width, height, pixels)) return;
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Centres the picture in the work area: 1024 by 512 in an area of 1920 by 1040 gives
        // offsets 448 and 264. A picture taller than the area, say 1200, gives -80, which becomes
        // 0 so that its top edge stays on the screen.
        int x = (work.right - work.left - width) / 2, y = (work.bottom - work.top - height) / 2;
        pinImage(work.left + (x < 1 ? 0 : x), work.top + (y < 1 ? 0 : y), width, height, std::move(pixels), L"");
    } else if (clipText) {
        pinTextAtCursor(text);
    } else if (clipImage) {
        pinImageFileCentred(item.filePath, false);
    } else if (imageLike && !item.files.empty()) {
        // Of several picture files only the first is pinned; files that are not pictures are
        // handed over together in the next branch.
        pinImageFileCentred(item.files[0], false);
    } else if (!item.files.empty()) {
        pinFilesAtCursor(item.files);
    }
}

void CardAction::pinHistory() const {
    if (animatedRecording) pinImageFileCentred(item.filePath, false);
    else openImageAsPin(item.id);
}

void CardAction::reveal() const {
    if (item.filePath.empty()) return;
    std::wstring parameters = explorerSelectArguments(item.filePath);
    if (!parameters.empty()) ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

void CardAction::open() const {
    if (link) {
        // A file link only shows its file in Explorer; it never starts what it names.
        ClipPin::openLink(text);
        return;
    }
    // The file list wins over the single path, and only its first entry is opened.
    shellOpen(!item.files.empty() ? item.files[0] : item.filePath);
}

// Used both when a card is built and after a toggle. Each branch sets the normal and the hover
// colour, so nothing of the previous state is left on the star.
void styleFavoriteButton(Button* star, bool favourite) {
    if (favourite) {
        star->setTextColor(rgba(0xF5A623FF));
        star->setHoverTextColor(rgba(0xFFC24BFF));
    } else {
        star->setTextColor(rgba(pick(0x71717AFF, 0xA3A3A3FF)));
        star->setHoverTextColor(rgba(pick(0x09090BFF, 0xFAFAFAFF)));
    }
}

void WinSettingHistory::copyCard(const CardAction& action) {
    if (action.clip) {
        if (action.clipText) {
            Nimb::setClipboardText(action.text);
        } else if (action.clipImage) {
            // A picture that cannot be loaded leaves the clipboard as it was.
            LoadedImage image = loadImageFile(action.item.filePath);
            if (image.width > 0 && image.height > 0 && !image.pixels.empty())
                copyImageToClipboard(image.width, image.height, image.pixels.data());
        } else if (!action.item.files.empty()) {
            copyFilesToClipboard(action.item.files, false);
        }
        // The clipboard watch must not store the program's own copy as a new item.
        lastClipboardSequence = GetClipboardSequenceNumber();
    } else {
        std::wstring path = resolveHistoryPath(action.item.id);
        if (!path.empty()) copyFileToClipboard(path);
    }
    showCopyToast(action.previewBox);
    if (!action.clip) return;
    // Only the latest copy is moved: a second copy within 700 ms replaces the id and restarts the
    // wait. The delay lets the toast be seen on the card before the order changes.
    pendingTopId = action.item.id;
    if (window->hwnd) KillTimer(window->hwnd, ReorderTimer);
    window->setTimer(700, ReorderTimer - kTimerBase);
}

void WinSettingHistory::showCopyToast(Node* previewBox) {
    // Done before the null check, so one toast exists at a time and a call without a box still
    // clears the old one. It also stops the old timer, which would otherwise cut the new toast
    // short.
    removeCopyToast();
    if (!previewBox) return;
    Node* overlay = previewBox->add<Node>();
    overlay->setPositionType(Absolute);
    // Pinning all four edges stretches the overlay over the preview box, which gives the centring
    // below an area to work in; absolute placement keeps it from pushing the box's own content.
    for (int edge = 0; edge < 4; ++edge) overlay->setPosition(edge, 0);
    overlay->setJustifyContent(JustifyCenter);
    overlay->setAlignItems(AlignCenter);
    Label* pill = overlay->add<Label>();
    pill->setText(tr(L"about.copySuccess"));
    pill->setFontSize(12);
    pill->setTextColor(rgba(0xFFFFFFFF));
    pill->setBackground(rgba(0x0FDC78FF));
    pill->setPadding(10, 5, 10, 5);
    pill->setCornerRadius(999);
    pill->setJustifyContent(JustifyCenter);
    pill->setAlignItems(AlignCenter);
    copyToast = overlay;
    window->setTimer(1200, CopyToastTimer - kTimerBase);
    window->requestLayout();
}

// May be called with no toast up: it then only stops the timer and asks for no new layout.
void WinSettingHistory::removeCopyToast() {
    if (window->hwnd) KillTimer(window->hwnd, CopyToastTimer);
    if (copyToast) {
        if (copyToast->parent) copyToast->parent->removeChild(copyToast);
        copyToast = nullptr;
        window->requestLayout();
    }
}

void WinSettingHistory::applyReorderToTop() {
    if (window->hwnd) KillTimer(window->hwnd, ReorderTimer);
    std::wstring id;
    // Takes the id and empties the field in one step, so a further call finds nothing to move.
    id.swap(pendingTopId);
    if (id.empty() || !Setting::instance) return;
    const bool shows = includesClipboardItems();
    // The move stands first in the condition because it must happen on every tab; with the
    // operands swapped, a tab without clipboard items would skip it. Only the fade depends on what
    // the page shows.
    if (ClipboardStore::of(*Setting::instance).moveClipboardItemToTop(id) && shows) {
        removeCopyToast();
        postStep([](WinSettingHistory* page) { page->fadeInGrid(); });
    }
}

void WinSettingHistory::fadeInGrid() {
    if (!grid) return;
    grid->visual->setOpacity(0);
    fadeStart = GetTickCount64();
    window->setTimer(16, kFadeTimer - kTimerBase);
}

// Opacity follows the clock and not the number of ticks, so late timer messages do not lengthen
// the fade: 50 ms gives 0.25, and 200 ms or more gives 1. The timer repeats until it is killed at
// full opacity.
void WinSettingHistory::fadeTick() {
    ULONGLONG elapsed = GetTickCount64() - fadeStart;
    float opacity = elapsed >= kFadeMs ? 1.0f : float(elapsed) / float(kFadeMs);
    if (grid) grid->visual->setOpacity(opacity);
    if (opacity >= 1 && window->hwnd) KillTimer(window->hwnd, kFadeTimer);
    if (window->hwnd) InvalidateRect(window->hwnd, nullptr, FALSE);
}

void WinSettingHistory::deleteCard(const CardAction& action) {
    if (Setting* setting = Setting::instance) {
        if (action.clip) ClipboardStore::of(*setting).deleteClipboardItem(action.item.id);
        else setting->deleteHistoryItem(action.item.id, true);
    }
    // Posted rather than called here, since the click comes from a button inside the grid that is
    // about to be reloaded.
    postStep([](WinSettingHistory* page) { page->refreshGrid(true); });
}

void WinSettingHistory::toggleFavorite(Button* star, const Setting::HistoryItem& item) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    // The state is read at the click, not remembered from when the card was built, so repeated
    // clicks alternate. The star is restyled in place without reloading the grid.
    bool was = setting->isFavorite(item);
    setting->setFavorite(item, !was);
    styleFavoriteButton(star, !was);
}

void WinSettingHistory::editCardTags(const CardAction& action) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    if (!action.clip) {
        showTagDialog(action.item);
        return;
    }
    // The callback holds its own copy of the id and looks up Setting::instance again, as it runs
    // when the dialog delivers the tags and not during this call.
    std::wstring id = action.item.id;
    std::vector<std::wstring> current = ClipboardStore::of(*setting).clipboardItemTags(id);
    showTagDialogFor(id, current, [id](const std::vector<std::wstring>& tags) {
        if (Setting::instance) ClipboardStore::of(*Setting::instance).setClipboardItemTags(id, tags);
    });
}

// Sets the button visibility of all cards and picks at most one for the preview window. While the
// page is not idle nothing counts as hovered, so buttons and preview are hidden alike.
void WinSettingHistory::updateHover(POINT p) {
    const bool suppressed = !isIdle();
    const bool preview = Setting::instance && Setting::instance->getFeatureBool(L"hoverPreview", false);
    int candidate = -1;
    for (size_t i = 0; i < cardRecords.size(); ++i) {
        const CardRecord& record = cardRecords[i];
        if (!record.hitArea) continue;
        const bool over = !suppressed && record.hitArea->hitTest(p);
        for (Button* button : record.actionButtons)
            if (button) button->setVisualVisible(over);
        if (record.favoriteButton)
            record.favoriteButton->setVisualVisible(!suppressed && record.headerRow && record.headerRow->hitTest(p));
        // The first match wins, but the loop runs on so that the remaining cards still get their
        // buttons hidden.
        if (candidate < 0 && over && preview && record.hasPreview()) candidate = int(i);
    }
    // Without this the preview would be shown anew at each mouse move over the same card.
    if (candidate == hoveredCard) return;
    hoveredCard = candidate;
    if (candidate < 0) hideHoverPreview();
    else showHoverPreview(cardRecords[size_t(candidate)]);
}

// appendCard fills at most one of files, text and imagePath, so the order of the tests below
// decides nothing for its records.
void WinSettingHistory::showHoverPreview(const CardRecord& record) {
    if (!record.hitArea || !window || !window->hwnd) {
        hideHoverPreview();
        return;
    }
    Node* area = record.hitArea;
    // The node's top ignores scrolling: at top 500 with the page scrolled by 180.4 the box is seen
    // at 319.6, rounded to 320. The anchor is then turned into screen coordinates for the separate
    // window.
    POINT corner{LONG(area->left), LONG(std::lround(area->top - area->ancestorScrollOffset()))};
    ClientToScreen(window->hwnd, &corner);
    RECT anchor{corner.x, corner.y, corner.x + LONG(area->width), corner.y + LONG(area->height)};
    if (!previewWindow) previewWindow = new ShotPreviewWindow(window->scale, 8);
    if (!record.files.empty()) {
        previewWindow->showFilesPreview(record.files, anchor);
    } else if (!record.text.empty()) {
        previewWindow->showTextPreview(record.text, anchor);
    } else if (!record.imagePath.empty()) {
        int width = record.width, height = record.height;
        // A record may carry no size; it is then read from the file, and if that fails too, no
        // preview is shown.
        if (width <= 0 || height <= 0) {
            ImageSize size = readImageSize(record.imagePath);
            width = size.width;
            height = size.height;
        }
        if (width > 0 && height > 0) previewWindow->showImagePreview(record.imagePath, width, height, anchor);
        else hideHoverPreview();
    } else {
        hideHoverPreview();
    }
}

void WinSettingHistory::hideHoverPreview() {
    if (previewWindow && previewWindow->hwnd && IsWindowVisible(previewWindow->hwnd))
        ShowWindow(previewWindow->hwnd, SW_HIDE);
    // Reset even when no window is visible, so the next updateHover over a card with a preview
    // sees a change and tries to show it again.
    hoveredCard = -1;
}
