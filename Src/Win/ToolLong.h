#pragma once
// The small tool bar of a scrolling capture: start, pause and resume, edit mode with a few drawing tools and undo,
// and the ends of the capture (save, close, clipboard).
#include <windows.h>

#include <string>
#include <vector>

#include "Tool/ToolbarWindow.h"

namespace Nimb {
class Button;
}

class ToolLong : public ToolbarWindow {
public:
    explicit ToolLong(CaptureSurface* owner);

    void onCreated() override;
    void relayout() override;
    CaptureSurface* captureHost() override { return owner; }

    void buildBar();
    void refreshStartButton();
    void refreshUndoButton();
    void setActiveTool(const std::wstring& id);
    void clearTool();
    void onItemClick(const std::wstring& id);
    // The save button: composes, asks for a path and saves; true when the file was written (the window is closed).
    bool save();
    // Width of the bar in DIPs for the current mode.
    float widthDip() const;

    CaptureSurface* owner;
    bool relayoutPending = false, editing = false, dragging = false;
    bool drawingToolActive = false;  // a drawing tool is current on the bar
    POINT dragCursor{}, dragWindow{};
    Nimb::Button* dragHandle = nullptr;
    Nimb::Button* startButton = nullptr;
    Nimb::Button* undoButton = nullptr;
    std::vector<Nimb::Button*> toolButtons;
    std::vector<std::wstring> toolIds;  // the id of each tool button
    std::wstring currentTool;
    bool engineRunning = false, enginePaused = false, engineFinished = false, engineAutomatic = false;

private:
    Nimb::Button* makeButton(const wchar_t* glyph, const std::wstring& id, const wchar_t* tipKey);
    void addSeparator();
};
