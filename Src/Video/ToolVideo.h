#pragma once
// The floating bar of a screen recording: start, pause and resume, MP4 or animated output with its two sound
// toggles, the elapsed time, the drawing tools and mouse-through of the capture window, and the three ends (done:
// recording folder and clipboard; save: a save dialog; cancel). It can be dragged and parks at the top or bottom
// edge of its monitor when recordToolbarPeek is on.
#include <windows.h>

#include <string>
#include <vector>

#include "Tool/ToolbarWindow.h"

class CaptureSurface;
class CapVideo;

namespace Nimb {
class Button;
class Label;
}  // namespace Nimb

class ToolVideo : public ToolbarWindow {
public:
    explicit ToolVideo(CaptureSurface* owner = nullptr);
    ~ToolVideo() override;

    void onCreated() override;
    void relayout() override { fitSize(); }
    CaptureSurface* captureHost() override { return owner; }

    // The bar's items: the stored layout of the recording bar mapped to item ids, else the built-in list.
    static std::vector<std::wstring> itemIds();
    // The same for a stored shown list (hasLayout false: none stored).
    static std::vector<std::wstring> itemIdsFrom(bool hasLayout, const std::vector<std::wstring>& shown);
    static const std::vector<std::wstring>& builtInItems();
    // The bar's width in DIPs for its items and the tool bars' end margin.
    static float widthFor(const std::vector<std::wstring>& items, float endMargin);
    // The time label's text.
    static std::wstring timeText(bool recording, int elapsedSeconds, int format);

    // The bar's size for its items.
    void fitSize();
    void makeSlot(const std::wstring& id);
    Nimb::Button* makeButton(const wchar_t* glyph, const std::wstring& id);
    // A click on the item with this id (the commands of the capture window come here too).
    void onItemClick(const std::wstring& id);
    // The bar's window timers (the clock and the parking delay), as the toolkit hands them on.
    void onBarTimer(unsigned id);
    void setButtonActive(Nimb::Button* button, bool active);
    void selectTool(const std::wstring& id);
    void clearTool();
    void refreshAudioButtons();
    void refreshUndo();
    void updateTime();
    void toggleGif();
    void parkAtEdge();
    // Ends the recording: keep puts the file into the recording folder and on the clipboard, else it is deleted.
    void finishRecording(bool keep);
    // Ends the recording through a save dialog.
    void saveRecordingAs();
    void addToHistory(const std::wstring& file, int seconds);
    // The drag handle's press, the pointer's moves and the release (screen cursor from GetCursorPos).
    void beginDrag();
    void onPointerMove(POINT p);
    void endDrag();

    // Asks where to save the recording; "" when cancelled. Tests replace it.
    static std::wstring (*askSavePath)(const std::wstring& extension, const std::wstring& name,
                                       const std::wstring& folder);

    CaptureSurface* owner;
    int edge = 0;  // parking edge: 0 none, 1 top, 2 bottom
    bool hidden = false;
    bool moved = false;
    bool relayoutPending = false;
    bool dragging = false;
    POINT dragStartCursor{}, dragStartWindow{};
    Nimb::Button* handle = nullptr;
    Nimb::Button* pierce = nullptr;
    Nimb::Button* play = nullptr;
    Nimb::Button* audio = nullptr;
    Nimb::Button* mic = nullptr;
    Nimb::Button* gif = nullptr;
    Nimb::Button* undo = nullptr;
    Nimb::Label* timeLabel = nullptr;
    std::vector<Nimb::Button*> toolButtons;
    std::vector<std::wstring> toolIds;  // the id of each tool button
    std::wstring currentTool;
    int format = 0;  // 0 MP4, 1 animated
    int elapsed = 0;  // seconds recorded, counted on the system clock: a busy window delays no second
    uint64_t countedMs = 0;     // recorded before the last resume
    uint64_t runningSince = 0;  // tick of the start or the last resume
    bool trimmed = false;
    bool systemAudio = true;
    bool microphone = false;
    bool recording = false, paused = false;
    bool mouseThrough = false;  // mirror of the capture window's mouse-through

private:
    CapVideo* controller() const;
    // The recorded time, in milliseconds, up to now.
    uint64_t recordedMs() const;
    // Hides the bar, stops the clock and hides the capture window's windows before the recording stops.
    void hideForStop();
    void closeCapture();
    RECT monitorRect() const;
    void moveTo(int x, int y);
};
