#include "Core/CommandDispatch.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "App/Startup.h"
#include "Capture/WinCap.h"
#include "Clipboard/ClipboardServices.h"
#include "Core/CommandKeys.h"
#include "Core/FileNames.h"
#include "Core/Hotkeys.h"
#include "Core/Setting.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Files.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"
#include "Plugin/PluginHost.h"
#include "Setting/WinSetting.h"
#include "Translate/WinQuickTranslate.h"

std::function<void(const std::wstring& name)> commandRunObserver;

void Setting::runCommand(const std::wstring& name) {
    if (name != L"open_clipboard")
        if (WinClipboard* panel = clipboardPanel; panel && panel->hwnd && !panel->pinned) panel->fadeClose(true);
    if (name != L"quick_translate")
        if (WinQuickTranslate* popup = WinQuickTranslate::instance; popup && popup->hwnd && !popup->pinned)
            popup->hide(true);
    // An open capture window takes the hotkey as its own command key when one shares the chord.
    if (WinCap* cap = WinCap::instance; cap && !cap->commandLock) {
        std::wstring chord = getShortcutKey(name);
        if (!chord.empty()) {
            int contexts = cap->demoCanvas ? kContextCanvas : cap->stage == 3 ? kContextRecording : kContextCapture;
            std::wstring command = commandForCombo(chord, contexts);
            if (!command.empty() && cap->handleCommand(command)) return;
        }
    }
    if (commandRunObserver) commandRunObserver(name);

    if (name == L"capture") WinCap::init(0);
    else if (name == L"capture_repeat") { if (runGuard) captureRepeat(); }
    else if (name == L"capture_fullscreen") { if (runGuard) captureFullscreen(); }
    else if (name == L"capture_focused_window") { if (runGuard) captureFocusedWindow(); }
    else if (name == L"fullscreen_canvas") WinCap::init(2);
    else if (name == L"record") WinCap::init(1);
    else if (name == L"show_main") WinSetting::toggle(0);
    else if (name == L"open_clipboard") WinClipboard::toggle();
    else if (name == L"quick_translate") WinQuickTranslate::toggle();
    else if (name == L"make_collage") WinImageEdit::show();
    else if (name == L"quick_pin") quickPin();
    else if (name == L"dorn_quick_hang") PluginHost::quickHangLatest();
    else if (name == L"dorn_toggle") PluginHost::sendCommand(L"dorn.toggle");
    else if (name == L"toggle_pins") togglePinsVisible();
    else if (name == L"restore_pin") restoreClosedPin();
    else if (name == L"open_history") { if (!getFeatureBool(L"disableCaptureHistory", false)) WinSetting::toggle(5); }
    else if (name == L"open_screenshot_dir") {
        std::wstring folder = screenshotFolder();
        if (folder.empty()) return;
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

namespace CommandDispatch {

void showSettings(int page) { WinSetting::show(page); }

bool pinPixels(int x, int y, int width, int height, std::vector<uint8_t> pixels, const std::wstring& sourcePath) {
    return pinImage(x, y, width, height, std::move(pixels), sourcePath) != nullptr;
}

std::wstring pluginVersion() { return PluginHost::pluginVersion(); }

void hangFileInPlugin(const std::wstring& path) { PluginHost::hangFile(path); }

std::wstring pluginDir() { return ::pluginDir(); }

}  // namespace CommandDispatch
