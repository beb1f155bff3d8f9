#pragma once
// Real key events for the hotkey and keyboard-hook tests.
//
// Keys sent with SendInput are flagged as injected, and the keyboard hook passes injected keys on untouched; so the
// hook is driven with xdotool, whose X events Wine turns into ordinary key events. Wine only receives X key events
// while one of its windows has the X input focus: FocusWindow is such a window, and every xdotool run gives it the
// focus first. The test thread must pump messages while keys are on their way (Wine reads the X events there).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "Nimb/InputDriver.h"
#include "Support/TestUtil.h"

namespace KeyboardTest {

// A plain top-level window that takes the keyboard focus and records the key-downs that reach it. Use the one of
// focusWindow(): Wine takes two seconds to destroy a window that had the X focus, so one serves a whole test suite.
class FocusWindow {
public:
    FocusWindow() {
        static int counter = 0;
        title = L"KorvaneKeyTarget-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneKeyTarget";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(0, L"KorvaneKeyTarget", title.c_str(), WS_POPUP | WS_VISIBLE, 60, 60, 240,
                               120, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    ~FocusWindow() { DestroyWindow(hwnd); }
    FocusWindow(const FocusWindow&) = delete;
    FocusWindow& operator=(const FocusWindow&) = delete;

    HWND hwnd = nullptr;
    std::wstring title;
    std::vector<unsigned> keysDown;  // every WM_KEYDOWN and WM_SYSKEYDOWN
    std::vector<unsigned> keysUp;    // every WM_KEYUP and WM_SYSKEYUP
    // Every key message in arrival order: (vk, true for a key-up); the left and right Alt keys read as VK_MENU.
    std::vector<std::pair<unsigned, bool>> keyLog;

    bool received(unsigned vk) const {
        for (unsigned k : keysDown)
            if (k == vk) return true;
        return false;
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FocusWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && self) self->keysDown.push_back(static_cast<unsigned>(wParam));
        if ((msg == WM_KEYUP || msg == WM_SYSKEYUP) && self) self->keysUp.push_back(static_cast<unsigned>(wParam));
        if (msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP && msg != WM_CHAR && msg != WM_DEADCHAR && msg != WM_SYSCHAR && self) {
            const unsigned vk = wParam == VK_LMENU || wParam == VK_RMENU ? VK_MENU : static_cast<unsigned>(wParam);
            self->keyLog.push_back({vk, msg == WM_KEYUP || msg == WM_SYSKEYUP});
        }
        // A lone Alt must not open the window menu: its modal loop would stop the test.
        if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) return 0;
        if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP || msg == WM_SYSCHAR) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

inline std::unique_ptr<FocusWindow>& sharedFocusWindow() {
    static std::unique_ptr<FocusWindow> window;
    return window;
}
// The focus window of the test suite, with no keys recorded yet.
inline FocusWindow& focusWindow() {
    auto& window = sharedFocusWindow();
    if (!window) window = std::make_unique<FocusWindow>();
    window->keysDown.clear();
    window->keysUp.clear();
    window->keyLog.clear();
    return *window;
}
// Ends the suite's focus window (other tests expect no window of this program in front).
inline void closeFocusWindow() { sharedFocusWindow().reset(); }

// Gives the window the X input focus and runs "xdotool <args>" (for example "key --delay 40 ctrl+alt+k"), each
// element of steps being one xdotool command line, pumping messages until xdotool is done.
// The same for any top-level window of the test with a unique ASCII title.
// Wine takes the X focus in a little later than X gives it: the keys are sent once the window has the keyboard
// focus (a key sent before goes to the window that had it; under load a Ctrl was seen lost so).
inline bool xdotool(HWND hwnd, const std::wstring& windowTitle, const std::vector<std::string>& steps) {
    // Runs the shell script, then pumps messages until it has ended.
    auto run = [](std::string script) {
        static int counter = 0;
        std::wstring tag = TestUtil::processTag();
        std::string marker = "/tmp/korvane-xdo-" + std::string(tag.begin(), tag.end()) + "-" + std::to_string(++counter);
        script += "; touch " + marker;
        if (!InputDriver::startUnix(script)) return false;
        std::wstring done = L"Z:" + std::wstring(marker.begin(), marker.end());
        for (auto& c : done)
            if (c == L'/') c = L'\\';
        bool finished = TestUtil::pumpUntil(
            [&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, std::chrono::seconds(20));
        DeleteFileW(done.c_str());
        return finished;
    };
    SetForegroundWindow(hwnd);
    std::string title(windowTitle.begin(), windowTitle.end());
    if (!run("xdotool windowfocus --sync $(xdotool search --name '^" + title + "$' | head -1)")) return false;
    TestUtil::pumpUntil([&] { return GetForegroundWindow() == hwnd && (GetFocus() == hwnd || IsChild(hwnd, GetFocus())); },
                        std::chrono::seconds(5));
    std::string script = "true";
    for (auto& step : steps) script += "; xdotool " + step;
    return run(script);
}
inline bool xdotool(const FocusWindow& window, const std::vector<std::string>& steps) {
    return xdotool(window.hwnd, window.title, steps);
}

// Presses and releases the keys with SendInput: the modifiers in order, the last key, then all released backwards.
inline void sendChord(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    for (WORD vk : keys) inputs.push_back(InputDriver::keyInput(vk, false));
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) inputs.push_back(InputDriver::keyInput(*it, true));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// No window of any program holds the chord as a system hotkey.
inline bool chordIsFree(UINT mods, UINT vk) {
    if (!RegisterHotKey(nullptr, 0xBFFF, mods, vk)) return false;
    UnregisterHotKey(nullptr, 0xBFFF);
    return true;
}

}  // namespace KeyboardTest
