#pragma once
// What the services and the features ask of features that lie above them: run a command by name, open a settings
// page or the image editor, show pixels as a pin, find an image in the clipboard history, tell open pins and which own windows a capture may take, reach the
// plug-in, release what an idle program need not hold. The shell implements it (App/CommandDispatch.cpp) and
// installs it when the program starts; until then every call does nothing and answers empty.
#include <d2d1.h>

#include <cstdint>
#include <string>
#include <vector>

class AnnotHost;
class Setting;
namespace Nimb {
class WinBase;
}

// The pages of the settings window, in menu order.
namespace SettingPage {
constexpr int Hotkeys = 0, QuickTranslate = 1, SystemKeys = 2, Appearance = 3, Features = 4, History = 5,
              Plugins = 6, About = 7, Count = 8;
}

class FeatureLaunch {
public:
    virtual ~FeatureLaunch() = default;

    // Runs a hotkey command by name with the settings (UI thread).
    virtual void runCommand(Setting& setting, const std::wstring& name) {}
    // Opens the settings window on the page (SettingPage).
    virtual void showSettings(int page) {}
    // Shows the pixels (straight BGRA) as a pin at the screen point; false when no pin window was made.
    virtual bool pinPixels(int x, int y, int width, int height, std::vector<uint8_t> pixels,
                           const std::wstring& sourcePath) {
        return false;
    }
    // The file of the clipboard history's image item with this content hash (fnv1a32 of its BGRA) and size; "" when
    // the history holds none.
    virtual std::wstring clipboardImageFile(uint32_t hash, int width, int height) { return {}; }
    // True while an image pin or a clipboard pin is open.
    virtual bool anyPinOpen() { return false; }
    // Whether a capture may take this window of the program's own (the settings window and the image editor).
    virtual bool capturable(Nimb::WinBase& window) { return false; }

    // Opens the image file in the image editor; false without an editor.
    virtual bool openImageEditor(const std::wstring& path) { return false; }
    // Opens the image file in the image editor kept in front, for shapes to be laid over it: the editor's annotation
    // host (null without an editor) and, when placed, where the image lies in it and the origin its shapes are
    // measured from.
    struct EditorImage {
        AnnotHost* host = nullptr;
        bool placed = false;
        D2D1_RECT_F bounds{};
        D2D1_POINT_2F origin{};
    };
    virtual EditorImage importIntoImageEditor(const std::wstring& path) { return {}; }
    // Tells the image editor that shapes were laid over the image it opened.
    virtual void imageEditorImported() {}

    // The loaded plug-in's version; "" without one.
    virtual std::wstring pluginVersion() { return {}; }
    // Hands the file to the plug-in, which hangs it.
    virtual void hangFileInPlugin(const std::wstring& path) {}
    // True while a plug-in is loaded and running.
    virtual bool pluginActive() { return false; }
    // Hands the image file of a quick pin to the plug-in.
    virtual void quickHangFile(const std::wstring& path) {}
    // Offers files, or a text, to the plug-in's quick hang; false when nothing took them (the caller pins them).
    virtual bool quickHangFiles(const std::vector<std::wstring>& paths) { return false; }
    virtual bool quickHangText(const std::wstring& text) { return false; }
    // Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
    virtual void unloadPlugin() {}

    // One idle-release check delayMs from now (AppContext::scheduleIdleRelease).
    virtual void scheduleIdleRelease(unsigned long delayMs) {}
};

// The installed feature launch, or one that does nothing.
FeatureLaunch& featureLaunch();
// Installs the feature launch (null: the one that does nothing again).
void installFeatureLaunch(FeatureLaunch* installed);
