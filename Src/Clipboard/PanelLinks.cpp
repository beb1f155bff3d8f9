// Link points of the clipboard panel: its input handlers and hooks, its mode overlays and its tag editor come with
// the panel at work; its hover preview comes with the history page.
#include "Clipboard/WinClipboard.h"

void WinClipboard::onKeyDown(unsigned) {}
void WinClipboard::onSearchChanged(const std::wstring&) {}
void WinClipboard::onMouseDown(POINT, bool) {}
void WinClipboard::onMouseMove(POINT) {}
void WinClipboard::onMouseUp(POINT, bool) {}
void WinClipboard::onCaptureLost() {}
void WinClipboard::onWheel(POINT, float) {}
void WinClipboard::onSetCursorEvent(bool*) {}
void WinClipboard::onInputTimer(unsigned) {}
void WinClipboard::onDpiChangedEvent() {}
LRESULT CALLBACK WinClipboard::mouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
LRESULT CALLBACK WinClipboard::keyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void WinClipboard::paintManager(ID2D1DeviceContext*, Brushes&) {}
void WinClipboard::paintFilterPopup(ID2D1DeviceContext*, Brushes&) {}
void WinClipboard::paintNameDialog(ID2D1DeviceContext*, Brushes&) {}
void WinClipboard::paintDeleteConfirm(ID2D1DeviceContext*, Brushes&) {}

bool WinClipboard::tagEditorShown() const { return false; }
void WinClipboard::closeTagEditor() {}
void WinClipboard::hidePreview() {}
