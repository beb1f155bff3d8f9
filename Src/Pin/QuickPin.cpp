/*
 * Finds something to pin and opens it as a pin, or hands it to the plug-in behind featureLaunch()
 * when the quick-hang option applies. Setting::quickPin asks its sources in turn and stops at the
 * first with content: paths from the shell's COM window list, text from getUiaSelectedText, then
 * one clipboard read. Paths go through quickPinFiles, which sends a single loadable image on to
 * quickPinImage; text goes through pinTextQuickly. The shell lookups create COM objects, so the
 * calling thread needs COM initialised; a failure there gives an empty list and the next source
 * gets its turn.
 */
#include "Pin/QuickPin.h"

#include <windows.h>
#include <exdisp.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <servprov.h>
#include <wrl/client.h>

#include <filesystem>

#include "Core/ClipboardDecode.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FeatureLaunch.h"
#include "Core/Fnv1a.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/UiaSelectedText.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/PinImage.h"
#include "Pin/PinText.h"

using Microsoft::WRL::ComPtr;

namespace {

// {4C96BE40-915C-11CF-99D3-00AA004AE837}: the service of a view's top-level browser.
constexpr GUID kSidTopLevelBrowser = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

// Walks from a shell window's automation object to its service provider, the top-level browser and
// then the active view. Use view only after a true result. window is optional: with null the
// browser's window is not asked for.
bool activeFolderView(IUnknown* object, ComPtr<IFolderView2>& view, HWND* window) {
    ComPtr<IServiceProvider> provider;
    ComPtr<IShellBrowser> browser;
    if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&provider))) ||
        FAILED(provider->QueryService(kSidTopLevelBrowser, IID_PPV_ARGS(&browser))))
        return false;
    if (window && FAILED(browser->GetWindow(window))) return false;
    ComPtr<IShellView> shellView;
    return SUCCEEDED(browser->QueryActiveShellView(&shellView)) && shellView &&
           SUCCEEDED(shellView.As(&view));
}

// A false from quickHangText means the plug-in did not take the text, so the ordinary text pin
// still follows.
void pinTextQuickly(const std::wstring& text) {
    if (isDornQuickHangActive() && featureLaunch().quickHangText(text)) return;
    pinTextAtCursor(text);
}

}  // namespace

// Appends to out without clearing it, and leaves it unchanged when there is no view or no
// selection.
void collectFolderViewSelection(IFolderView2* view, std::vector<std::wstring>& out) {
    ComPtr<IShellItemArray> items;
    if (!view || FAILED(view->Items(SVGIO_SELECTION, IID_PPV_ARGS(&items))) || !items) return;
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        PWSTR path = nullptr;
        // Items without a file system path, such as virtual folders, fail here and are skipped, so
        // out can end up shorter than the selection.
        if (FAILED(items->GetItemAt(i, &item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
            continue;
        out.push_back(path);
        // The shell allocated this string for the caller. push_back has already copied it into a
        // wstring, so it can be freed here.
        CoTaskMemFree(path);
    }
}

std::vector<std::wstring> desktopSelectedPaths() {
    std::vector<std::wstring> out;
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&windows)))) return out;
    VARIANT location{}, root{};
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    root.vt = VT_EMPTY;
    long handle = 0;
    ComPtr<IDispatch> dispatch;
    // The desktop is looked up by its window class, not by an index. SWFO_NEEDDISPATCH makes the
    // call hand back the dispatch object that activeFolderView starts from.
    if (FAILED(windows->FindWindowSW(&location, &root, SWC_DESKTOP, &handle, SWFO_NEEDDISPATCH, &dispatch)) ||
        !dispatch)
        return out;
    ComPtr<IFolderView2> view;
    if (activeFolderView(dispatch.Get(), view, nullptr)) collectFolderViewSelection(view.Get(), out);
    return out;
}

std::vector<std::wstring> explorerSelectedPaths() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) return {};
    wchar_t className[65] = {};
    GetClassNameW(foreground, className, 65);
    // Lower-cased so that the comparisons ignore case. Desktop window classes take the other
    // lookup, and a class that is no folder window gives an empty list.
    std::wstring name = Nimb::toLower(className);
    if (name == L"progman" || name == L"workerw" || name == L"syslistview32") return desktopSelectedPaths();
    if (name != L"cabinetwclass" && name != L"explorewclass") return {};
    std::vector<std::wstring> out;
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&windows)))) return out;
    HWND root = GetAncestor(foreground, GA_ROOT);
    long count = 0;
    if (FAILED(windows->get_Count(&count))) return out;
    for (long i = 0; i < count; ++i) {
        VARIANT index{};
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> dispatch;
        // A window can close between get_Count and this call, so a failure skips just this index.
        if (FAILED(windows->Item(index, &dispatch)) || !dispatch) continue;
        ComPtr<IFolderView2> view;
        HWND window = nullptr;
        // Compared by root window, because the browser's window need not be the top-level window
        // that is in the foreground.
        if (!activeFolderView(dispatch.Get(), view, &window) || GetAncestor(window, GA_ROOT) != root) continue;
        collectFolderViewSelection(view.Get(), out);
        break;
    }
    return out;
}

// Picks one kind by priority: files, then text, then image. The format that is present decides the
// branch, so a text block that cannot be read does not lead on to the image branch.
ClipboardContent readClipboardContent() {
    ClipboardContent content;
    // Runs use on the locked block and unlocks it afterwards. The clipboard keeps ownership of the
    // handle, so it is not freed, and use must copy what it needs.
    auto blockOf = [](UINT format, auto&& use) {
        HANDLE handle = GetClipboardData(format);
        if (!handle) return false;
        void* data = GlobalLock(handle);
        if (!data) return false;
        bool ok = use(data, GlobalSize(handle));
        GlobalUnlock(handle);
        return ok;
    };
    Nimb::readClipboard([&] {
        // Each run of the callback starts from empty, so nothing from an earlier run can mix in.
        content = {};
        if (HANDLE drop = GetClipboardData(CF_HDROP)) {
            HDROP files = static_cast<HDROP>(drop);
            UINT count = DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                // The length excludes the terminator: an 8-character path needs a buffer of 9, and
                // the resize then drops the extra character.
                UINT length = DragQueryFileW(files, i, nullptr, 0);
                std::wstring path(length + 1, L'\0');
                DragQueryFileW(files, i, path.data(), length + 1);
                path.resize(length);
                if (!path.empty()) content.files.push_back(path);
            }
        } else if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
            blockOf(CF_UNICODETEXT, [&](void* data, size_t size) {
                const wchar_t* text = static_cast<const wchar_t*>(data);
                // The block can be larger than the text or lack a terminator, so the scan is
                // bounded: 10 bytes allow at most 5 characters.
                content.text.assign(text, wcsnlen(text, size / sizeof(wchar_t)));
                return true;
            });
        } else if (IsClipboardFormatAvailable(CF_TEXT)) {
            blockOf(CF_TEXT, [&](void* data, size_t size) {
                const char* text = static_cast<const char*>(data);
                int length = int(strnlen(text, size));
                // With an explicit length no terminator is counted or written, so wide is the
                // exact text length. Empty text gives 0 and stops here.
                int wide = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
                if (wide < 1) return false;
                content.text.resize(size_t(wide));
                MultiByteToWideChar(CP_ACP, 0, text, length, content.text.data(), wide);
                return true;
            });
        } else {
            auto decodeBlock = [&](UINT format, bool png) {
                return format && blockOf(format, [&](void* data, size_t size) {
                           return png ? decodeClipboardPng(data, size, content.width, content.height, content.bgra)
                                      : decodeClipboardDib(data, size, content.width, content.height, content.bgra);
                       });
            };
            // The || stops at the first decoder that succeeds. Only one of the two DIB formats is
            // tried, and CF_BITMAP below is the last resort.
            bool ok = decodeBlock(RegisterClipboardFormatW(L"PNG"), true) ||
                      decodeBlock(IsClipboardFormatAvailable(CF_DIBV5) ? CF_DIBV5 : CF_DIB, false);
            if (!ok)
                if (HANDLE bitmap = GetClipboardData(CF_BITMAP))
                    ok = decodeClipboardBitmap(static_cast<HBITMAP>(bitmap), content.width, content.height, content.bgra);
            // A failed decoder may have left a size or pixels behind; clearing them keeps the
            // result recognisably empty for quickPin.
            if (!ok) {
                content.width = content.height = 0;
                content.bgra.clear();
            }
        }
    }, clipboardWatchWindow);
    return content;
}

// Gives false while there is no Setting instance. Nothing is cached, so a change of the option
// counts from the next call.
bool isDornQuickHangActive() {
    Setting* setting = Setting::instance;
    return setting && setting->getFeatureBool(L"dorn.quick_pin_hang", false) && featureLaunch().pluginActive();
}

void quickPinFiles(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    // A lone image is pinned as a picture. If it does not load, control falls through and it is
    // handled as a file.
    if (paths.size() == 1 && hasImageExtension(paths[0])) {
        LoadedImage image = loadImageFile(paths[0]);
        if (image.width >= 1 && image.height >= 1 && !image.pixels.empty()) {
            quickPinImage(image.width, image.height, image.pixels, paths[0]);
            return;
        }
    }
    if (isDornQuickHangActive() && featureLaunch().quickHangFiles(paths)) return;
    pinFilesAtCursor(paths);
}

void quickPinImage(int width, int height, const std::vector<uint8_t>& bgra, const std::wstring& sourcePath) {
    if (width <= 0 || height <= 0 || bgra.empty()) return;
    Setting* setting = Setting::instance;
    if (setting && setting->getFeatureBool(L"dorn.quick_pin_hang", false)) {
        std::wstring path = sourcePath;
        // The plug-in takes a file, so pixels without one are saved first under a name made from
        // the milliseconds since system start, such as quick-123456.png.
        if (path.empty()) {
            std::wstring folder = setting->dornQuickDir();
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(folder), error);
            wchar_t name[64];
            swprintf(name, 64, L"quick-%llu.png", static_cast<unsigned long long>(GetTickCount64()));
            path = folder + L"\\" + name;
            // An error from create_directories is not looked at, since a missing folder shows up
            // here as a failed save. The empty path then leads to the ordinary pin.
            if (!saveImageFile(path, width, height, bgra.data(), 0)) path.clear();
        }
        if (!path.empty() && featureLaunch().pluginActive()) {
            featureLaunch().quickHangFile(path);
            return;
        }
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    std::wstring source = sourcePath;
    if (source.empty() && setting)
        source = featureLaunch().clipboardImageFile(fnv1a32(bgra.data(), bgra.size()), width, height);
    // Centres the image in the primary monitor's work area. In a width of 1920, an 800 pixel image
    // gets dx 560; a 2400 pixel one would get -240, so 0 keeps its left edge visible.
    int dx = (work.right - work.left - width) / 2, dy = (work.bottom - work.top - height) / 2;
    pinImage(work.left + (dx < 1 ? 0 : dx), work.top + (dy < 1 ? 0 : dy), width, height, bgra, source);
}

void Setting::quickPin() {
    std::vector<std::wstring> paths = explorerSelectedPaths();
    if (!paths.empty()) {
        quickPinFiles(paths);
        return;
    }
    UiaSelection selection = getUiaSelectedText();
    if (!selection.text.empty()) {
        pinTextQuickly(selection.text);
        return;
    }
    // The clipboard comes last because it may hold something old, while a selection is what the
    // user has in front of them now.
    ClipboardContent clip = readClipboardContent();
    if (!clip.files.empty()) quickPinFiles(clip.files);
    else if (!clip.text.empty()) pinTextQuickly(clip.text);
    else if (clip.width >= 1 && clip.height >= 1 && !clip.bgra.empty()) quickPinImage(clip.width, clip.height, clip.bgra, L"");
}
