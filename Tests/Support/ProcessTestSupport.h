#pragma once
// Running Korvane.exe itself under Wine and driving it from outside: a Wine virtual desktop with a taskbar (where
// the tray icon shows), processes that are always ended, window queries inside that desktop, mouse clicks and
// screenshots through the X tools, and copies of the executable with their own configuration or version.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/ImageFile.h"
#include "Support/TestUtil.h"

namespace ProcessTest {

// Runs a command line of the host's shell (Wine runs Unix programs as they are) and returns its standard
// output once it has finished; nullopt when it did not finish in time.
std::optional<std::string> runShell(const std::string& command, DWORD timeoutMs = 30000);
// The host path of a Windows path.
std::string unixPath(const std::wstring& path);
// The next atomic write of the path (writeFileAtomic and the writers built on it) runs into a full disk: its
// temporary file is made a link to /dev/full, whose writes fail for want of space. Single-threaded use only.
bool diskFullForNextAtomicWrite(const std::wstring& path);
// Standard output of a Windows console program (for example reg.exe), run hidden.
std::string runConsole(const std::wstring& commandLine, DWORD timeoutMs = 30000);
// The text as UTF-16 with its byte-order mark, as the program writes its JSON files.
std::string utf16WithBom(const std::wstring& text);

// The program keeps its history in the user's data folder's local.json; what was there is put back afterwards.
struct KeptLocalState {
    KeptLocalState();
    ~KeptLocalState();
    KeptLocalState(const KeptLocalState&) = delete;
    KeptLocalState& operator=(const KeptLocalState&) = delete;
    std::wstring path;
    std::string saved;
};

struct WindowInfo {
    HWND hwnd;
    DWORD pid;
    std::wstring cls;
    std::wstring title;
    bool visible;
    RECT rect;
};

// A Wine virtual desktop with a taskbar, as large as the X screen and placed on it. Its explorer process ends with
// the object.
class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return ready_; }
    const std::wstring& name() const { return name_; }
    // Runs f on a thread attached to the desktop, where window queries see its windows.
    void inside(const std::function<void()>& f) const;
    std::vector<WindowInfo> windows(DWORD pid = 0) const;
    // The first top-level window of the process with that class (and title, when given).
    std::optional<WindowInfo> find(DWORD pid, const std::wstring& cls, const std::wstring* title = nullptr) const;
    bool post(HWND window, UINT message) const;
    // The client area of a window of the desktop, in screen coordinates.
    RECT clientRect(HWND window) const;
    RECT taskbar() const;
    // A click of the button (1 left, 3 right) at a point of the desktop, through the X server.
    bool click(int x, int y, int button) const;
    bool moveMouse(int x, int y) const;
    // Moves the pointer there until the desktop's programs see it there.
    bool pointerAt(int x, int y) const;
    HWND foreground() const;
    // Runs xdotool with the commands after giving the desktop's X window the input focus, so that the keys reach
    // the window in front inside the desktop as a person's keys do.
    bool keys(const std::string& xdotoolCommands) const;
    // The desktop's pixels in the rectangle as the X server shows them.
    LoadedImage screenshot(const RECT& r) const;

private:
    std::wstring name_;
    HANDLE explorer_ = nullptr;
    // A thread of this process that stays in the desktop with a hidden window: Wine closes a virtual desktop a few
    // seconds after the last program in it is gone.
    std::thread keeper_;
    DWORD keeperId_ = 0;
    bool ready_ = false;
};

// One desktop for the whole test program, made on first use and closed when the program's tests end.
Desktop& sharedDesktop();
// Runs f on a thread of its own attached to the shared desktop, with COM initialised: windows, tray icons and
// mouse hooks of the test then live in that desktop, not on the X screen's root.
void runInDesktop(const std::function<void()>& f);
// Waits until a program in the shared desktop holds the chord as a system hotkey (a program registers its hotkeys
// while it starts: a chord pressed before then goes astray). It probes only after the running programs have started.
bool waitForHotkeyTaken(UINT mods, UINT vk, DWORD ms = 60000);

// Right clicks on the tray icon at the point until the process's tray menu (its first toolkit window) shows; the
// icon may not be on the taskbar yet.
std::optional<WindowInfo> openTrayMenu(const Desktop& desktop, DWORD pid, POINT icon);

// Windows of a test shown in a desktop by a thread of their own, which pumps their messages until the object
// ends. create runs on that thread and returns the top-level window destroyed at the end.
class DesktopWindowThread {
public:
    DesktopWindowThread(const std::wstring& desktop, std::function<HWND()> create);
    ~DesktopWindowThread();
    DesktopWindowThread(const DesktopWindowThread&) = delete;
    DesktopWindowThread& operator=(const DesktopWindowThread&) = delete;

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ready_{false};
};

// A process started in a desktop; terminated when it is still running at the end.
class Process {
public:
    Process(const std::wstring& exe, const std::wstring& args, const std::wstring& desktop);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return info_.hProcess != nullptr; }
    // Why the process was not made, in the system's words; empty once it was.
    const std::string& startError() const { return startError_; }
    DWORD pid() const { return info_.dwProcessId; }
    bool running() const;
    // The exit code once the process has ended within the time, else nullopt.
    std::optional<DWORD> waitExit(DWORD ms);

private:
    PROCESS_INFORMATION info_{};
    std::string startError_;
};

// Wine's notepad in a desktop, in front and clicked into, the pointer left resting on its page: the program a
// person copies from and pastes into. (Wine's virtual desktop gives the keys of the X server to the window under
// the pointer, so the pointer stays there while keys are typed for notepad.) Ended with the object.
class Notepad {
public:
    explicit Notepad(const Desktop& desktop);
    Notepad(const Notepad&) = delete;
    Notepad& operator=(const Notepad&) = delete;

    // Its window is up, with its edit control, and in front.
    bool ready() const { return edit_ != nullptr; }
    HWND window() const { return window_; }
    std::wstring text() const;
    // Its menu bar shows an item highlighted (as after a lone Alt press): the keys that follow go to the menu.
    bool menuBarActive() const;

private:
    const Desktop& desktop_;
    Process process_;
    HWND window_ = nullptr, edit_ = nullptr;
};

// A copy of Korvane.exe under a name of choice in a scratch folder, with a config.json beside it (portable mode)
// when one is given.
class ExeCopy {
public:
    explicit ExeCopy(const std::wstring& configJson = L"", const std::wstring& name = L"Korvane.exe");
    const std::wstring& exe() const { return exe_; }
    std::wstring folder() const { return dir_.path(); }

private:
    TestUtil::TempDir dir_;
    std::wstring exe_;
};

// Pixels of the image within 24 of the colour (0xRRGGBB) in every channel.
int countNear(const LoadedImage& image, uint32_t rgb);

// Rewrites the file version of an executable's version resource.
bool setFileVersion(const std::wstring& exe, uint32_t ms, uint32_t ls);
// Replaces every occurrence of a text in the version resource by another of the same length.
bool renameInVersionResource(const std::wstring& exe, const std::wstring& from, const std::wstring& to);

// Polls until done() or the time-out; the test thread's messages are pumped meanwhile.
bool waitFor(const std::function<bool()>& done, DWORD ms = 30000);

// Ends a resident run the way a newer version asks it to; its exit code once it has ended.
std::optional<DWORD> quitResident(const Desktop& desktop, Process& process);

// The visible toolkit window of the process with that title, once it shows in the desktop.
std::optional<WindowInfo> waitShown(const Desktop& desktop, DWORD pid, const std::wstring& title, DWORD ms = 60000);

// Korvane.exe of the copy started in the desktop on the test's local.json (the one there is put back at the end),
// its settings centre opened on the History page by Ctrl+Alt+H (the copy's config.json binds open_history to it).
// The process is ended, if still running, before local.json is put back.
class HistoryPageRun {
public:
    HistoryPageRun(const Desktop& desktop, const ExeCopy& copy, const std::wstring& localJson);
    HistoryPageRun(const HistoryPageRun&) = delete;
    HistoryPageRun& operator=(const HistoryPageRun&) = delete;

    // Why the page is not open, in words; empty once it is.
    const std::string& failure() const { return failure_; }
    Process& process() { return *process_; }
    // The centre's client area, in screen coordinates.
    const RECT& client() const { return client_; }

private:
    KeptLocalState restore_;
    std::optional<Process> process_;
    std::string failure_;
    RECT client_{};
};

// Tests that run Korvane.exe in the shared desktop: each starts with the desktop up and no copy of the program
// running in the Wine session.
class ProgramInDesktop : public testing::Test {
protected:
    Desktop& desktop = sharedDesktop();

    void SetUp() override;
    // The visible toolkit window of the process with that title, once it shows.
    std::optional<WindowInfo> waitShown(DWORD pid, const std::wstring& title, DWORD ms = 60000) const;
    std::optional<DWORD> quit(Process& process) const { return quitResident(desktop, process); }
};

}  // namespace ProcessTest
