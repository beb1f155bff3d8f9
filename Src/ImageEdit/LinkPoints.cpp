#include "ImageEdit/WinImageEdit.h"

#include "Nimb/Lang.h"

WinImageEdit* WinImageEdit::instance = nullptr;

// Link point: opens a placeholder in place of the image editor.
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
