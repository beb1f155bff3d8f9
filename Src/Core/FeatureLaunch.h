#pragma once
// What the services and the features ask of features that lie above them: run a command by name, open a settings
// page, show pixels as a pin, reach the plug-in, release what an idle program need not hold. The shell implements it (App/CommandDispatch.cpp) and installs it when
// the program starts; until then every call does nothing and answers empty.
#include <cstdint>
#include <string>
#include <vector>

class Setting;

class FeatureLaunch {
public:
    virtual ~FeatureLaunch() = default;

    // Runs a hotkey command by name with the settings (UI thread).
    virtual void runCommand(Setting& setting, const std::wstring& name) {}
    // Opens the settings window on the page.
    virtual void showSettings(int page) {}
    // Shows the pixels (straight BGRA) as a pin at the screen point; false when no pin window was made.
    virtual bool pinPixels(int x, int y, int width, int height, std::vector<uint8_t> pixels,
                           const std::wstring& sourcePath) {
        return false;
    }

    // The loaded plug-in's version; "" without one.
    virtual std::wstring pluginVersion() { return {}; }
    // The plug-in's folder.
    virtual std::wstring pluginDir() { return {}; }
    // Hands the file to the plug-in, which hangs it.
    virtual void hangFileInPlugin(const std::wstring& path) {}
    // Calls the plug-in's shutdown entry and frees it; safe when nothing is loaded.
    virtual void unloadPlugin() {}

    // One idle-release check delayMs from now (AppContext::scheduleIdleRelease).
    virtual void scheduleIdleRelease(unsigned long delayMs) {}
};

// The installed features, or ones that do nothing.
FeatureLaunch& featureLaunch();
// Installs the features (null: the ones that do nothing again).
void installFeatureLaunch(FeatureLaunch* installed);
