// The shell's feature launch: the command dispatch and what the services and features ask of the features above
// them.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "App/Startup.h"
#include "Capture/WinCap.h"
#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/CommandKeys.h"
#include "Core/FeatureLaunch.h"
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

namespace {

// Works in a fixed order: close the unpinned popups, offer the key chord to an open capture
// window, tell the observer, then start the feature. A name that matches no branch still goes
// through the first three steps.
void runCommand(Setting& setting, const std::wstring& name) {
    const HotkeyCommandId hotkey = hotkeyCommandIdFromName(name);
    // The panel and the translation popup are each spared for their own command, so that toggle()
    // below finds them as the user sees them and not already closing.
    if (hotkey != HotkeyCommandId::OpenClipboard)
        if (WinClipboard* panel = clipboardPanel; panel && panel->hwnd && !panel->pinned) panel->fadeClose(true);
    if (hotkey != HotkeyCommandId::QuickTranslate)
        if (WinQuickTranslate* popup = WinQuickTranslate::instance; popup && popup->hwnd && !popup->pinned)
            popup->hide(true);
    // An open capture window takes the hotkey as its own command key when one shares the chord.
    if (WinCap* cap = WinCap::instance; cap && !cap->commandLock) {
        std::wstring chord = setting.getShortcutKey(name);
        if (!chord.empty()) {
            // The demo flag outranks the stage: a demo window looks the chord up among the canvas
            // commands even at stage 3.
            int contexts = cap->demo ? kContextCanvas : cap->stage == 3 ? kContextRecording : kContextCapture;
            std::wstring command = commandForCombo(chord, contexts);
            // Once the capture window has handled the chord, the global command neither starts nor
            // reaches the observer. If the chord means nothing there, or handleCommand returns
            // false, the command goes on as usual.
            if (!command.empty() && cap->handleCommand(command)) return;
        }
    }
    if (commandRunObserver) commandRunObserver(name);

    // The repeat, fullscreen and focused-window captures need runGuard. wWinMain sets it just
    // before the message loop and shutdownApplication takes it away, so outside that span these
    // three do nothing.
    if (hotkey == HotkeyCommandId::Capture) WinCap::init(0);
    else if (hotkey == HotkeyCommandId::CaptureRepeat) { if (runGuard) captureRepeat(); }
    else if (hotkey == HotkeyCommandId::CaptureFullscreen) { if (runGuard) captureFullscreen(); }
    else if (hotkey == HotkeyCommandId::CaptureFocusedWindow) { if (runGuard) captureFocusedWindow(); }
    else if (hotkey == HotkeyCommandId::FullscreenCanvas) WinCap::init(2);
    else if (hotkey == HotkeyCommandId::Record) WinCap::init(1);
    else if (hotkey == HotkeyCommandId::ShowMain) WinSetting::toggle(0);
    else if (hotkey == HotkeyCommandId::OpenClipboard) WinClipboard::toggle();
    else if (hotkey == HotkeyCommandId::QuickTranslate) WinQuickTranslate::toggle();
    else if (hotkey == HotkeyCommandId::MakeCollage) WinImageEdit::show();
    else if (hotkey == HotkeyCommandId::QuickPin) setting.quickPin();
    else if (hotkey == HotkeyCommandId::DornQuickHang) PluginHost::quickHangLatest();
    else if (hotkey == HotkeyCommandId::DornToggle) PluginHost::sendCommand(L"dorn.toggle");
    else if (hotkey == HotkeyCommandId::TogglePins) togglePinsVisible();
    else if (hotkey == HotkeyCommandId::RestorePin) restoreClosedPin();
    else if (hotkey == HotkeyCommandId::OpenHistory) { if (!setting.getFeatureBool(L"disableCaptureHistory", false)) WinSetting::toggle(5); }
    else if (hotkey == HotkeyCommandId::OpenScreenshotDir) {
        // An empty path ends the command. A folder that does not exist yet is created first, since
        // the shell cannot open a missing one.
        std::wstring folder = screenshotFolder();
        if (folder.empty()) return;
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

// Lets code that knows just the FeatureLaunch interface reach the windows and services above it.
// Methods that depend on a Setting or an editor check for it and return an empty or false result
// without one.
class ShellFeatureLaunch : public FeatureLaunch {
public:
    // The leading :: selects the free function above; without it the method would call itself.
    void runCommand(Setting& setting, const std::wstring& name) override { ::runCommand(setting, name); }
    void showSettings(int page) override { WinSetting::show(page); }
    // The pixel buffer is taken by value and moved on, so a caller that moves it in avoids a copy.
    bool pinPixels(int x, int y, int width, int height, std::vector<uint8_t> pixels,
                   const std::wstring& sourcePath) override {
        return pinImage(x, y, width, height, std::move(pixels), sourcePath) != nullptr;
    }
    // Hash, width and height must all match, because different images can share a hash. Items
    // without a stored file are passed over, so a later match that has one can still be returned.
    std::wstring clipboardImageFile(uint32_t hash, int width, int height) override {
        if (!Setting::instance) return {};
        for (const auto& item : ClipboardStore::of(*Setting::instance).loadClipboardItems())
            if (item.type == L"image" && item.hash == hash && item.width == width && item.height == height &&
                !item.filePath.empty())
                return item.filePath;
        return {};
    }
    // Both lists count; runIdleRelease tests the same pair before it frees anything.
    bool anyPinOpen() override { return !openPins.empty() || !clipPinWindows.empty(); }
    bool capturable(Nimb::WinBase& window) override {
        return dynamic_cast<WinSetting*>(&window) != nullptr || dynamic_cast<WinImageEdit*>(&window) != nullptr;
    }
    // True means that the editor exists and was handed the path, not that the image could be read.
    bool openImageEditor(const std::wstring& path) override {
        WinImageEdit::show();
        if (!WinImageEdit::instance) return false;
        WinImageEdit::instance->openImage(path);
        return true;
    }
    // The image is opened before its bounds are asked for, as lastImageBounds refers to the latest
    // one. Without an editor the result is empty, and without an annotation host the bounds are
    // not queried.
    EditorImage importIntoImageEditor(const std::wstring& path) override {
        if (!openImageEditor(path)) return {};
        WinImageEdit* editor = WinImageEdit::instance;
        editor->keepTopmost = true;
        editor->applyTopmost(true);
        EditorImage opened;
        opened.host = editor->annotationHost();
        if (opened.host) opened.placed = editor->lastImageBounds(opened.bounds, opened.origin);
        return opened;
    }
    // The editor may have been closed since the import began; then there is nothing to refresh.
    void imageEditorImported() override {
        if (WinImageEdit* editor = WinImageEdit::instance) editor->refreshAfterImport();
    }
    std::wstring pluginVersion() override { return PluginHost::pluginVersion(); }
    void hangFileInPlugin(const std::wstring& path) override { PluginHost::hangFile(path); }
    void unloadPlugin() override { PluginHost::unload(); }
    bool pluginActive() override { return PluginHost::state.plugin != nullptr; }
    void quickHangFile(const std::wstring& path) override { PluginHost::quickHangFile(path); }
    bool quickHangFiles(const std::vector<std::wstring>& paths) override { return PluginHost::quickHangFiles(paths); }
    bool quickHangText(const std::wstring& text) override { return PluginHost::quickHangText(text); }
    void scheduleIdleRelease(unsigned long delayMs) override { requestIdleRelease(delayMs); }
};

// Never destroyed: a run guard left at exit still reaches it from the static destructors.
ShellFeatureLaunch& shellFeatureLaunch = *new ShellFeatureLaunch;

}  // namespace

// Every program that has the shell starts with its feature launch installed. The link keeps this object in every
// such program (see CMakeLists.txt).
extern "C" const bool korvaneFeatureLaunch = [] {
    // Runs during static initialisation, before wWinMain. shellFeatureLaunch is defined earlier in
    // the same file and is therefore already constructed; moving it below this point would install
    // a pointer to nothing.
    installFeatureLaunch(&shellFeatureLaunch);
    return true;
}();
