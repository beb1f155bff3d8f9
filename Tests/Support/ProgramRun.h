#pragma once
// Korvane.exe driven as a person drives it, on the X display of the test program: a copy with a configuration of
// its own, started on the default desktop and ended with the object; its windows; the pointer and the keyboard
// through xdotool (real input through the X server); what the screen shows through ImageMagick; a full-screen
// window of known content to capture; and the history items it writes.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/ImageFile.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TestUtil.h"

namespace ProgramRun {

// The colour (0xRRGGBB) at (x, y) of the pattern: every pixel differs from its neighbours, so a crop taken one
// pixel off shows.
uint32_t patternColor(int x, int y);

// A window of the test over the whole screen (of the desktop, the default one when empty) showing the pattern,
// painted by a thread of its own.
class PatternScreen {
public:
    explicit PatternScreen(const std::wstring& desktop = L"");
    ~PatternScreen();
    PatternScreen(const PatternScreen&) = delete;
    PatternScreen& operator=(const PatternScreen&) = delete;

private:
    ProcessTest::DesktopWindowThread* thread_;
};

struct Window {
    HWND hwnd = nullptr;
    RECT rect{};
    std::wstring cls, title;
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

class Korvane {
public:
    // features: members added to the "features" object of config.json after the screenshot and recording
    // folders (each starting with a comma); configJson replaces the whole file when given.
    explicit Korvane(const std::wstring& features = L"", const std::wstring& args = L"--auto-quit=true",
                     const std::optional<std::string>& configJson = std::nullopt);
    ~Korvane();
    Korvane(const Korvane&) = delete;
    Korvane& operator=(const Korvane&) = delete;

    bool started() const { return process_ && process_->started(); }
    DWORD pid() const { return process_ ? process_->pid() : 0; }
    bool running() const { return process_ && process_->running(); }
    std::optional<DWORD> waitExit(DWORD ms) { return process_ ? process_->waitExit(ms) : std::nullopt; }
    const std::wstring& folder() const { return folder_.path(); }
    const std::wstring& shots() const { return shots_.path(); }
    const std::wstring& recordings() const { return recordings_.path(); }

    // The visible top-level windows of the process, the top one first.
    std::vector<Window> windows() const;
    std::optional<Window> waitWindow(const std::function<bool(const Window&)>& match, DWORD ms = 30000) const;
    // The capture window, once it is shown.
    std::optional<Window> waitCapture(DWORD ms = 60000) const;
    bool captureOpen() const;
    // The capture window is open and takes the pointer: the shield that catches the pointer until its first frame
    // shows has gone.
    bool captureTakesPointer() const;

private:
    TestUtil::TempDir folder_, shots_, recordings_;
    std::optional<ProcessTest::Process> process_;
};

// Items of the capture's main bar with the built-in layout, counted over its buttons.
namespace Bar {
enum Button { Select = 0, Rect, Arrow, Pen, Text, Number, Mosaic, Eraser, Undo, Video, Pin, Ocr, Translate, Long, Save,
              Close, Done };
}
// Centre of a button of the main bar (medium tool bars, scale 1), screen pixels.
POINT mainBarButton(const Window& bar, int index);

// The capture window of the run once shown, the selection dragged over it, and the main bar that comes beside it,
// once it shows on the screen.
std::optional<Window> selectArea(Korvane& korvane, const RECT& selection);
// Waits until a bar is on the screen: its light face over most of its rectangle. The accent of a button alone does
// not tell, the picture under a bar not shown yet has that green in places (the pattern), and a click there goes to
// the capture window.
bool showsBar(const RECT& bar);
// The main bar is on the screen and shows the button as its current tool (in the accent colour).
bool showsCurrentTool(const Window& bar, int button);
// The button of a bar centred there shows in the accent colour (picked, or a button drawn in it).
bool showsAccent(POINT centre);

// xdotool with the arguments; false when it failed.
bool xdotool(const std::string& args);
// A press at from, moves through a few points and the release at to, with the left button.
bool drag(POINT from, POINT to);
bool click(POINT at, int button = 1);
// Keys as xdotool names them ("Escape", "ctrl+c"), typed into the window that has the X input focus.
bool key(const std::string& keys);
// Waits until a program holds the global hotkey of the key without modifiers (this process cannot register it then),
// so that pressing the key reaches that program and not the window in front.
bool waitHotkeyHeld(UINT vk, DWORD ms = 60000);

// The screen's pixels in the rectangle as the X server shows them; empty when the grab failed.
LoadedImage screenshot(const RECT& r);
// 0xRRGGBB of a pixel of an image.
uint32_t at(const LoadedImage& image, int x, int y);
int channelDistance(uint32_t a, uint32_t b);
// Takes screenshots of the rectangle until check accepts one; false when none did within the time.
bool waitScreen(const RECT& r, const std::function<bool(const LoadedImage&)>& check, DWORD ms = 20000);

// Standard output of a shell command line, without trailing blanks; empty when it failed.
std::string shell(const std::string& command, DWORD timeoutMs = 60000);
std::string quoted(const std::wstring& path);

struct HistoryItem {
    std::wstring id, filePath, source;
};
// The history items of local.json.
std::vector<HistoryItem> historyItems();
std::wstring jsonEscaped(const std::wstring& text);

}  // namespace ProgramRun
