#pragma once
// The one place where the application core calls into the subsystems: the commands that hotkeys run, the settings
// window, the pins and the plug-in. The core's services call these instead of including subsystem headers; only
// this dispatch, the tray and the start-up include them.
#include <cstdint>
#include <string>
#include <vector>

namespace CommandDispatch {

// Opens the settings window on the page.
void showSettings(int page);
// Shows the pixels (straight BGRA) as a pin at the screen point; false when no pin window was made.
bool pinPixels(int x, int y, int width, int height, std::vector<uint8_t> pixels, const std::wstring& sourcePath);
// The loaded plug-in's version; "" without one.
std::wstring pluginVersion();
// Hands the file to the plug-in, which hangs it.
void hangFileInPlugin(const std::wstring& path);
// The plug-in's folder.
std::wstring pluginDir();

}  // namespace CommandDispatch
