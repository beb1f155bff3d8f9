#pragma once
// Drives a modal dialog that the test's own thread shows: a second thread waits for it and acts on it.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace TestUtil {

// A visible dialog (class "#32770") of the given thread, or null.
inline HWND visibleDialogOf(DWORD thread) {
    HWND dialog = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(w, cls, 16);
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

// On a thread of its own: waits up to two minutes for a visible dialog of the given thread and runs drive on it.
// Join the thread once the dialog was shown.
inline std::thread driveDialogOf(DWORD thread, std::function<void(HWND)> drive) {
    return std::thread([thread, drive] {
        HWND dialog = nullptr;
        for (int i = 0; i < 2400 && !dialog; ++i) {
            Sleep(50);
            dialog = visibleDialogOf(thread);
        }
        if (dialog) drive(dialog);
    });
}

}  // namespace TestUtil
