#pragma once
// What the application core uses of the image editor. Until the editor is built, a placeholder window stands
// for it.
#include <d2d1.h>

#include <string>

#include "Core/PlaceholderWindow.h"

class AnnotHost;

class WinImageEdit : public PlaceholderWindow {
public:
    // The one editor window; null while none exists.
    static WinImageEdit* instance;
    // Creates the editor once, or brings the existing one to the front.
    static void show();
    // Opens the image file in a fresh collage (collage mode, content of the current mode dropped).
    void openImage(const std::wstring& path);
    // On top while the editor is the active window.
    bool keepOnTop = false;
    void applyKeepOnTop();
    // The collage's annotation host, or null; the bounds of the last image item and the content origin.
    AnnotHost* annotationHost();
    bool lastImageBounds(D2D1_RECT_F& item, D2D1_POINT_2F& origin);
    // After the host's shapes changed: the host's hook, a repaint and the empty-document hint.
    void refreshAfterImport();

protected:
    void closed() override;
};
