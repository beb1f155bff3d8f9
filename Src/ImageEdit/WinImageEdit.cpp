#include "ImageEdit/WinImageEdit.h"

#include "Nimb/Lang.h"

WinImageEdit* WinImageEdit::instance = nullptr;

// Opens the placeholder window that stands in for the image editor until it lands.
void WinImageEdit::show() {
    if (instance) {
        ShowWindow(instance->hwnd, SW_RESTORE);
        SetForegroundWindow(instance->hwnd);
        return;
    }
    instance = new WinImageEdit();
    if (!instance->open(tr(L"imageEdit.title"))) {
        delete instance;
        instance = nullptr;
    }
}

void WinImageEdit::closed() {
    if (instance == this) instance = nullptr;
}
