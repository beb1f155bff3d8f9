#pragma once
// The image editor's annotation host: the shapes drawn over the collage (stored relative to the top-left corner
// of the collage's content, so they zoom and pan with it), their undo and the style bar of the chosen tool. It has
// no visible window; the editor feeds it pointer and key events and paints its shapes.
#include "Annot/AnnotHost.h"

class WinImageEdit;

class ImageEditAnnotHost : public AnnotHost {
public:
    explicit ImageEditAnnotHost(WinImageEdit* editor);
    ~ImageEditAnnotHost();

    void onKey(int vk) override;
    HWND inputHwnd() override;
    void onStyleEdited() override;
    void layoutToolWindows() override;
    bool subToolbarAnchor(SubToolbarAnchor& out) override;
    D2D1_POINT_2F contentToWindow(float x, float y) override;
    D2D1_POINT_2F windowToContent(float x, float y) override;
    void contentArea(float out[4]) override;
    POINT windowToContentPoint(POINT p) override;
    bool onRightButtonDown() override;

    void clearTool();
    void clearAnnotations();
    void forwardMouseMove(POINT p);

    WinImageEdit* editor;

private:
    Rt::EventToken timerToken_{};
};
