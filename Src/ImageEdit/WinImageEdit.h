#pragma once
// What the application core uses of the image editor. Until the editor is built, a placeholder window stands
// for it.
#include <string>

#include "Core/PlaceholderWindow.h"

class WinImageEdit : public PlaceholderWindow {
public:
    // The one editor window; null while none exists.
    static WinImageEdit* instance;
    // Creates the editor once, or brings the existing one to the front.
    static void show();
    // Opens the image file in a fresh collage (collage mode, content of the current mode dropped).
    void openImage(const std::wstring& path);

protected:
    void closed() override;
};
