#pragma once
// Window procedures, subclass procedures and hooks run inside the system's message dispatch, which no C++ exception
// may cross. These wrappers end an exception there (an allocation that cannot be met, a failed conversion): it is
// logged and the message gets the system's default handling, so one failed message never ends the program.
#include <windows.h>
#include <commctrl.h>

#include <exception>

namespace Nimb {

// One log line naming the message and the exception.
void logCallbackFailure(UINT message, const char* what) noexcept;

template <LRESULT(CALLBACK* Proc)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK guardedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        return Proc(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        logCallbackFailure(message, e.what());
    } catch (...) {
        logCallbackFailure(message, "unknown exception");
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

template <LRESULT(CALLBACK* Proc)(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR)>
LRESULT CALLBACK guardedSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data) noexcept {
    try {
        return Proc(window, message, wParam, lParam, id, data);
    } catch (const std::exception& e) {
        logCallbackFailure(message, e.what());
    } catch (...) {
        logCallbackFailure(message, "unknown exception");
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

template <LRESULT(CALLBACK* Proc)(int, WPARAM, LPARAM)>
LRESULT CALLBACK guardedHookProc(int code, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        return Proc(code, wParam, lParam);
    } catch (const std::exception& e) {
        logCallbackFailure(UINT(wParam), e.what());
    } catch (...) {
        logCallbackFailure(UINT(wParam), "unknown exception");
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace Nimb
