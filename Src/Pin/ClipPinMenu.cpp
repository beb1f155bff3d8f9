// What a text or file-list pin does with its content on request: the menus, copying, saving and dragging out.
#include <ole2.h>
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Core/ClipboardTransfer.h"
#include "Core/ColorText.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/PinImage.h"
#include "Pin/PinText.h"

using Nimb::Color;

namespace {

void recordOwnClipboardChange() { lastClipboardSequence = GetClipboardSequenceNumber(); }

// The number is recorded only after a successful write; after a failed one it would belong to
// someone else's content.
void copyTextToClipboard(const std::wstring& text) {
    if (Nimb::setClipboardText(text)) recordOwnClipboardChange();
}

PinMenu::Item menuItem(const std::wstring& key, std::function<void()> action) {
    PinMenu::Item item;
    item.text = tr(key);
    item.action = std::move(action);
    return item;
}

PinMenu::Item checkItem(const std::wstring& key, bool checked, std::function<void()> action) {
    PinMenu::Item item = menuItem(key, std::move(action));
    item.checkable = true;
    item.checked = checked;
    return item;
}

PinMenu::Item separator() {
    PinMenu::Item item;
    item.separator = true;
    return item;
}

// The action runs only while the pin's window is alive: a menu can outlive the pin it was opened on.
std::function<void()> guarded(ClipPin* pin, std::function<void(ClipPin*)> action) {
    // The token is tested before anything is read through the pin pointer, because once it has
    // expired the pointer may no longer be valid. The order of the tests below matters for that
    // reason.
    std::weak_ptr<bool> alive = pin->aliveToken();
    HWND window = pin->hwnd;
    return [pin, alive, window, action = std::move(action)] {
        if (alive.expired() || pin->closing || !IsWindow(window)) return;
        action(pin);
    };
}

// A COM drop source that copies: Esc cancels, releasing the left button drops.
class PinDropSource : public IDropSource {
public:
    // Hands out a counted reference, as COM requires: the caller owes one Release for each
    // successful call. For any other interface the out pointer is cleared.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            AddRef();
            *out = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local, because the member is gone once the object has deleted
        // itself.
        ULONG count = --references_;
        if (count == 0) delete this;
        return count;
    }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override {
        // Esc is tested first, so it cancels even when the button is released at the same moment.
        if (escapePressed) return DRAGDROP_S_CANCEL;
        if (!(keyState & MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    // Private, so the object can be destroyed only through Release and cannot be placed on the
    // stack.
    virtual ~PinDropSource() = default;

    // The creator owns the first reference; startDragOut gives it back after the drag.
    ULONG references_ = 1;
};

}  // namespace

// Builds the entries from the row under the point and the kind of pin, with the window entries
// last. Actions capture an index rather than a path or a colour, and the index is checked again
// when they run.
std::vector<PinMenu::Item> ClipPin::menuItemsAt(POINT client) {
    std::vector<PinMenu::Item> items;
    int row = rowAt(client);
    if (hasColors && row >= 0) {
        int color = rows[size_t(row)].colorIndex;
        items.push_back(menuItem(L"clip.copyColor", guarded(this, [color](ClipPin* pin) {
                                     if (color < 0 || color >= int(pin->colors.size())) return;
                                     if (!pin->colors[size_t(color)].hex.empty())
                                         copyTextToClipboard(pin->colors[size_t(color)].hex);
                                     // The flash takes a row and the action holds a colour, so the
                                     // cell is searched for by its colour index.
                                     for (size_t i = 0; i < pin->rows.size(); ++i)
                                         if (pin->rows[i].colorIndex == color) pin->flashColorRow(int(i), true, true);
                                 })));
        items.push_back(separator());
        appendWindowMenu(items);
        return items;
    }
    // In a pin of one file, a press beside the row still means that file. With several files it
    // names none, and just the window entries are shown.
    size_t fileRow = row >= 0 ? size_t(row) : 0;
    if (isFileList && (row >= 0 || paths.size() == 1)) {
        if (fileRow >= paths.size()) return items;
        const std::wstring& path = paths[fileRow];
        bool isFolder = isDirectoryPath(path);
        // The folder test goes first, so a folder named like a picture is treated as a folder.
        bool isImage = !isFolder && hasImageExtension(path);
        items.push_back(menuItem(L"pin.menuOpen", guarded(this, [fileRow](ClipPin* pin) { pin->openRow(fileRow); })));
        // The label follows the same tests as copyRow, which copies the picture itself for an
        // image and the file or folder otherwise.
        items.push_back(menuItem(isImage    ? L"clip.copyImage"
                                 : isFolder ? L"clip.copyFolder"
                                            : L"clip.copyFile",
                                 guarded(this, [fileRow](ClipPin* pin) { pin->copyRow(int(fileRow), false); })));
        if (!isFolder) {
            if (isImage)
                items.push_back(menuItem(L"clip.saveImageAs",
                                         guarded(this, [fileRow](ClipPin* pin) { pin->saveImageAs(fileRow); })));
            else
                items.push_back(menuItem(L"clip.saveFileAs",
                                         guarded(this, [fileRow](ClipPin* pin) { pin->saveFileAs(fileRow); })));
        }
        items.push_back(separator());
        appendWindowMenu(items);
        return items;
    }
    if (!isFileList) {
        // Trimmed only to choose the label; the action copies the text with its white space as it
        // stands.
        std::wstring trimmed = Nimb::trim(text, Nimb::isAnySpace);
        std::vector<uint32_t> parsed;
        const wchar_t* key = looksLikeUrl(trimmed)             ? L"clip.copyLink"
                             : parseColorList(text, parsed) ? L"clip.copyColor"
                                                              : L"clip.copyText";
        items.push_back(menuItem(key, guarded(this, [](ClipPin* pin) { copyTextToClipboard(pin->text); })));
        if (!linkText().empty())
            items.push_back(menuItem(L"pin.menuOpen", guarded(this, [](ClipPin* pin) { openLink(pin->linkText()); })));
        items.push_back(menuItem(L"pin.menuSaveAs", guarded(this, [](ClipPin* pin) { pin->saveAs(); })));
        items.push_back(separator());
    }
    appendWindowMenu(items);
    return items;
}

// The entries depend on what lies under the point, so it is turned into client coordinates, while
// the menu itself is placed on the screen.
void ClipPin::showContextMenu(POINT screen) {
    POINT client = screen;
    ScreenToClient(hwnd, &client);
    PinMenu::show(menuItemsAt(client), screen, false, hwnd);
}

// The row serves only as a range check. The entries come from the screen point, so the caller must
// pass one that lies on the row.
void ClipPin::showRowMenu(size_t row, POINT screen) {
    if (row >= paths.size()) return;
    showContextMenu(screen);
}

void ClipPin::showColorRowMenu(int, POINT screen) { showContextMenu(screen); }

// Ticks show the state at the moment the menu is built; each action flips the value it finds when
// it runs.
void ClipPin::appendWindowMenu(std::vector<PinMenu::Item>& items) {
    items.push_back(checkItem(L"pin.menuTop", topMost, guarded(this, [](ClipPin* pin) {
                                  pin->topMost = !pin->topMost;
                                  // The flags make Windows ignore the four zeros, so only the
                                  // stacking changes, and the card does not take the focus.
                                  SetWindowPos(pin->hwnd, pin->topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                               SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
                              })));
    items.push_back(checkItem(L"pin.showBorder", borderShown, guarded(this, [](ClipPin* pin) {
                                  pin->borderShown = !pin->borderShown;
                                  pin->applyBorder();
                              })));
    items.push_back(separator());
    items.push_back(checkItem(L"pin.menuLock", locked, guarded(this, [](ClipPin* pin) {
                                  pin->locked = !pin->locked;
                                  pin->updateCornerButtons();
                              })));
    items.push_back(menuItem(L"pin.menuClose", guarded(this, [](ClipPin* pin) { DestroyWindow(pin->hwnd); })));
}

// Copies a colour as its hex text, an image as pixels and anything else as a file. The result
// tells onRelease whether to flash and startDragOut whether there is something to drag. asFile
// makes an image go as a file too.
bool ClipPin::copyRow(int row, bool asFile) {
    if (row < 0 || row >= int(rows.size())) return false;
    const ClipPinRow& entry = rows[size_t(row)];
    // A card with colours ends in this block, so its row numbers are never used as indexes into
    // paths.
    if (entry.colorIndex >= 0 || hasColors) {
        if (entry.colorIndex < 0 || entry.colorIndex >= int(colors.size())) return false;
        if (!colors[size_t(entry.colorIndex)].hex.empty()) copyTextToClipboard(colors[size_t(entry.colorIndex)].hex);
        return true;
    }
    if (row >= int(paths.size())) return false;
    const std::wstring& path = paths[size_t(row)];
    if (asFile || isDirectoryPath(path) || !hasImageExtension(path)) {
        copyFilesToClipboard({path}, false);
        recordOwnClipboardChange();
        return true;
    }
    LoadedImage image = loadImageFile(path);
    // A picture that could not be loaded leaves the clipboard as it was.
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return false;
    copyImageToClipboard(image.width, image.height, image.pixels.data());
    return true;
}

void ClipPin::flashColorRow(int row, bool hexCopied, bool rgbCopied) {
    if (!hasColors || row < 0 || row >= int(rows.size())) return;
    // All cells share one timer, so an earlier flash is taken back first; otherwise copying a
    // second colour within 700 ms would leave two cells green.
    restoreFlashColors();
    const ClipPinRow& entry = rows[size_t(row)];
    if (hexCopied && entry.hexLabel) entry.hexLabel->setTextColor(Color::opaque(0x34C759));
    if (rgbCopied && entry.rgbLabel) entry.rgbLabel->setTextColor(Color::opaque(0x34C759));
    setTimer(700, kClipPinFlashTimer);
    requestLayout();
}

// Puts the stronger text colour on the notation the pin's text was written in and the weaker one
// on the other. The theme is read on each call, so the current colours are used.
void ClipPin::restoreFlashColors() {
    bool rgbFirst = looksLikeRgbCall(text);
    for (const ClipPinRow& row : rows) {
        if (row.hexLabel) row.hexLabel->setTextColor(Color::fromRgba(rgbFirst ? theme.textSecondary : theme.textPrimary));
        if (row.rgbLabel) row.rgbLabel->setTextColor(Color::fromRgba(rgbFirst ? theme.textPrimary : theme.textSecondary));
    }
}

// A single path is returned as it is, without a link test; several paths, or text that is more
// than one link, give an empty string, which the menu takes as nothing to open.
std::wstring ClipPin::linkText() const {
    if (isFileList) return paths.size() == 1 ? paths[0] : L"";
    std::wstring trimmed = Nimb::trim(text, Nimb::isAnySpace);
    return looksLikeUrl(trimmed) ? trimmed : L"";
}

void ClipPin::saveAs() {
    if (isFileList) {
        if (paths.size() != 1) return;
        if (!isDirectoryPath(paths[0]) && hasImageExtension(paths[0])) saveImageAs(0);
        else saveFileAs(0);
        return;
    }
    endPointerDrag();
    // A first guard for the time the dialog opens; it is set anew when the dialog returns, since
    // the user may keep it open far longer than 600 ms.
    escGuardUntil = GetTickCount64() + 600;
    std::wstring nameTemplate = Setting::instance ? Setting::instance->getFeatureString(L"manualSaveFormat", L"") : L"";
    std::wstring name = expandNameTemplate(nameTemplate, defaultManualSaveFormat(), L"");
    // The name template may hold folders, but the dialog wants a bare name: "notes/may/list"
    // becomes "list".
    size_t slash = name.find_last_of(L'/');
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    std::wstring path = showSaveFileDialog(hwnd, L"txt", name, L"");
    escGuardUntil = GetTickCount64() + 400;
    clickGuardUntil = GetTickCount64() + 300;
    if (path.empty()) return;
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
    // The three bytes in front are the UTF-8 byte order mark, by which editors recognise the
    // encoding. Binary mode above keeps the line breaks as they are in the text.
    std::string bytes = "\xEF\xBB\xBF" + Nimb::toUtf8(text);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void ClipPin::saveFileAs(size_t row) {
    if (row >= paths.size() || isDirectoryPath(paths[row])) return;
    const std::wstring source = paths[row];
    endPointerDrag();
    escGuardUntil = GetTickCount64() + 600;
    std::wstring name = fileNameOf(source);
    size_t dot = name.find_last_of(L'.');
    // Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives
    // "dat".
    std::wstring extension = dot == std::wstring::npos ? L"dat" : name.substr(dot + 1);
    std::wstring path = showSaveFileDialog(hwnd, extension, name, desktopDir());
    escGuardUntil = GetTickCount64() + 400;
    clickGuardUntil = GetTickCount64() + 300;
    // An empty path means that no target was chosen, and copying a file onto itself would fail.
    if (path.empty() || path == source) return;
    // FALSE lets the copy replace an existing file at the chosen path.
    CopyFileW(source.c_str(), path.c_str(), FALSE);
}

void ClipPin::saveImageAs(size_t row) {
    if (row >= paths.size()) return;
    // Loaded before the dialog opens, so a file that cannot be read as a picture asks for no name,
    // and the pixels saved are those from this moment.
    LoadedImage image = loadImageFile(paths[row]);
    if (image.width < 1 || image.height < 1 || image.pixels.empty()) return;
    endPointerDrag();
    escGuardUntil = GetTickCount64() + 600;
    std::wstring format = Setting::instance ? Setting::instance->getFeatureString(L"saveFormat", L"PNG (*.png)")
                                            : L"PNG (*.png)";
    std::wstring name = fileNameOf(paths[row]);
    size_t dot = name.find_last_of(L'.');
    // Drops the old extension, as the format setting supplies the new one: "a.b.png" becomes
    // "a.b".
    if (dot != std::wstring::npos) name = name.substr(0, dot);
    std::wstring path = showSaveImageDialog(hwnd, extensionForSaveFormat(format), name, desktopDir());
    escGuardUntil = GetTickCount64() + 400;
    clickGuardUntil = GetTickCount64() + 300;
    if (path.empty()) return;
    size_t pathDot = path.find_last_of(L'.');
    // What gets written follows the extension the user ended up with, not the one proposed.
    std::wstring ext = pathDot == std::wstring::npos ? L"" : Nimb::toLower(path.substr(pathDot));
    // JPEG has no alpha channel and BMP files are commonly read without one, so see-through pixels
    // are first laid over white.
    if (ext == L".jpg" || ext == L".jpeg" || ext == L".bmp")
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
            int a = image.pixels[i + 3];
            if (a == 255) continue;
            // Mixes each colour byte with white by its alpha: at alpha 128, 0 becomes 255 * 127 /
            // 255 = 127 and 200 becomes 57985 / 255 = 227; at alpha 0 the result is 255.
            for (int k = 0; k < 3; ++k)
                image.pixels[i + k] = uint8_t(std::min(255, (a * image.pixels[i + k] + 255 * (255 - a)) / 255));
            image.pixels[i + 3] = 255;
        }
    saveImageFile(path, image.width, image.height, image.pixels.data(), 0);
}

// What the button does depends on the file: a folder opens, an image becomes a pin of its own, and
// any other file is shown selected in Explorer rather than run.
void ClipPin::rowButtonClicked(size_t row) {
    if (locked || row >= paths.size()) return;
    const std::wstring& path = paths[row];
    if (isDirectoryPath(path)) {
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    if (!hasImageExtension(path)) {
        std::wstring parameters = explorerSelectArguments(path);
        if (!parameters.empty())
            ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
        return;
    }
    pinImageFileCentred(path);
}

// The drag uses the clipboard's own data object: copyRow puts the file or the colour text there
// and OLE hands it back. The clipboard therefore keeps that content even when the drag is
// cancelled. The thread must have OLE initialised.
void ClipPin::startDragOut(int row) {
    if (locked || !copyRow(row, true)) return;
    IDataObject* data = nullptr;
    if (FAILED(OleGetClipboard(&data)) || !data) return;
    moving = false;
    // DoDragDrop captures the mouse itself, so the card gives up its own capture first.
    if (GetCapture() == hwnd) ReleaseCapture();
    auto* source = new PinDropSource();
    DWORD effect = 0;
    // Blocks until the drop or the cancel. Only copying is offered, so a target cannot move the
    // file away from its place.
    DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
    requestLayout();
    // Gives back the creator's reference and the one from OleGetClipboard, now that the drag is
    // over.
    source->Release();
    data->Release();
}

void ClipPin::openLink(const std::wstring& url) {
    if (url.empty()) return;
    // Lowercased just for comparing the scheme; the link itself goes on unchanged, since paths may
    // depend on letter case.
    std::wstring lower = Nimb::toLower(url);
    if (lower.rfind(L"file:", 0) != 0) {
        ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    std::wstring parameters = fileLinkSelectArguments(url);
    if (!parameters.empty())
        ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

std::wstring ClipPin::fileLinkSelectArguments(const std::wstring& url) {
    // A file link never runs what it names: Explorer shows the file instead. Its decoded path goes over as one
    // argument, so a "%22" in the link cannot end the quotes and add arguments of its own.
    wchar_t path[MAX_PATH * 4];
    // Goes in as the buffer's size in characters, not bytes. A link that cannot be converted makes
    // the call fail and gives an empty result, on which openLink does nothing.
    DWORD length = DWORD(std::size(path));
    if (FAILED(PathCreateFromUrlW(url.c_str(), path, &length, 0))) return {};
    // Only a full path names a file to show; a link without one ("file://") decodes to a bare root on some systems.
    const std::wstring decoded = path;
    // The shortest path let through has three characters, such as a drive root "C:\"; a lone "\"
    // is turned down by its length.
    if (decoded.size() < 3 || PathIsRelativeW(path)) return {};
    return explorerSelectArguments(decoded);
}
