/*
 * Keeps two values shared by the whole process: the current capture surface, and the window
 * holding the Esc hotkey. Registering for one window takes the key from the previous holder, and
 * releasing works only for the holder.
 */
#include "Tool/CaptureSurface.h"

namespace {

constexpr int kEscHotkeyId = 1;
CaptureSurface* currentSurface = nullptr;
// The window that holds the Esc hotkey, or null.
HWND escHotkeyOwner = nullptr;

}  // namespace

CaptureSurface* CaptureSurface::current() { return currentSurface; }

void CaptureSurface::setCurrent(CaptureSurface* surface) { currentSurface = surface; }

void CaptureSurface::registerEscHotkey(HWND window) {
    if (!window || window == escHotkeyOwner) return;
    if (escHotkeyOwner) UnregisterHotKey(escHotkeyOwner, kEscHotkeyId);
    // When registration fails the owner is null, although the former holder has already lost the
    // key; a later call can then try again.
    escHotkeyOwner = RegisterHotKey(window, kEscHotkeyId, 0, VK_ESCAPE) ? window : nullptr;
}

bool CaptureSurface::releaseEscHotkey(HWND window) {
    if (!window || window != escHotkeyOwner) return false;
    UnregisterHotKey(window, kEscHotkeyId);
    escHotkeyOwner = nullptr;
    return true;
}
