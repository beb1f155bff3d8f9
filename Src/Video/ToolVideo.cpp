// The recording bar: its items from the stored layout, the start, pause and output buttons, the clock, the ends of
// a recording (done, save, cancel), and dragging and parking at a screen edge.
#include "Video/ToolVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Annot/ShapeStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "Grab/ScreenGrab.h"
#include "Nimb/Button.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Pixels.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarMetrics.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

using Nimb::Button;
using Nimb::Color;
using Nimb::Node;

namespace {

constexpr Color kGreen = Color::opaque(0x34C759);
constexpr Color kRed = Color::opaque(0xFF383C);
constexpr unsigned kClockTimer = 100;  // window timer 0x8064
constexpr unsigned kParkTimer = 101;   // window timer 0x8065

// The item id of a layout key.
std::wstring itemOfLayoutKey(const std::wstring& key) {
    // Every key that starts with "split" becomes the same separator, whatever follows the prefix.
    if (key.rfind(L"split", 0) == 0) return L"|";
    // Play and pause share one button, so both keys map to the same id and itemIdsFrom drops the
    // second. Keys not listed pass through unchanged and are checked against the built-in items
    // there.
    static const std::pair<const wchar_t*, const wchar_t*> renames[] = {
        {L"mouse-through", L"pierce"}, {L"video-play", L"play"}, {L"video-pause", L"play"},
        {L"video-audio", L"audio"},    {L"video-mic", L"mic"},   {L"video-gif", L"gif"},
        {L"confirm", L"done"},         {L"serial-number", L"number"},
    };
    for (const auto& [from, to] : renames)
        if (key == from) return to;
    return key;
}

void killBarTimer(HWND window, unsigned id) {
    // Bar timers carry an offset of 0x8000 in their window timer id: 100 becomes 0x8064. The
    // offset has to be added here because KillTimer takes the full id.
    if (window) KillTimer(window, 0x8000 + id);
}

std::wstring defaultSaveDialog(const std::wstring& extension, const std::wstring& name, const std::wstring& folder) {
    return showSaveFileDialog(nullptr, extension, name, folder);
}

// The suggested name of a recording: the expanded template's last part.
std::wstring suggestedRecordingName() {
    const std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"videoRecordFormat", L"") : std::wstring();
    const std::wstring name = expandNameTemplate(nameTemplate, defaultVideoRecordFormat(), L"");
    return name.substr(name.rfind(L'/') + 1);
}

}  // namespace

// Held as a replaceable function pointer with the arguments extension, suggested name and folder.
// saveRecordingAs treats an empty result as no file chosen.
std::wstring (*ToolVideo::askSavePath)(const std::wstring&, const std::wstring&,
                                       const std::wstring&) = defaultSaveDialog;

ToolVideo::ToolVideo(CaptureSurface* capture) : owner(capture) {
    if (owner && owner->scale > 0) scale = owner->scale;
}

ToolVideo::~ToolVideo() {
    // The window may already have been destroyed by other means, so the handle is checked before
    // it is used.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

// ---- items

const std::vector<std::wstring>& ToolVideo::builtInItems() {
    static const std::vector<std::wstring> items = {
        L"pierce", L"|",      L"play",   L"record-time", L"audio", L"mic", L"rect", L"arrow", L"pen",    L"text",
        L"number", L"mosaic", L"eraser", L"|",           L"undo",  L"|",   L"gif",  L"save",  L"cancel", L"done",
    };
    return items;
}

// Cleans a stored layout: unknown ids and repeats are dropped, and separators survive only between
// items. For example split, video-play, split, split, video-pause, split leaves just play: the
// first split has nothing before it, the pause key is a repeat, and the trailing separator is
// popped. If nothing remains, the built-in items are used, so the bar is never empty.
std::vector<std::wstring> ToolVideo::itemIdsFrom(bool hasLayout, const std::vector<std::wstring>& shown) {
    const std::vector<std::wstring>& builtIn = builtInItems();
    if (!hasLayout) return builtIn;
    std::vector<std::wstring> items;
    for (const std::wstring& key : shown) {
        const std::wstring id = itemOfLayoutKey(key);
        if (id == L"|") {
            if (!items.empty() && items.back() != L"|") items.push_back(id);
        } else if (std::find(builtIn.begin(), builtIn.end(), id) != builtIn.end() &&
                   std::find(items.begin(), items.end(), id) == items.end()) {
            items.push_back(id);
        }
    }
    while (!items.empty() && items.back() == L"|") items.pop_back();
    return items.empty() ? builtIn : items;
}

std::vector<std::wstring> ToolVideo::itemIds() {
    const bool stored = hasToolbarLayout(1);
    return itemIdsFrom(stored, stored ? loadToolbarLayout(1).shown : std::vector<std::wstring>{});
}

// Must agree with the sizes set while the bar is built: a separator is 1 wide with margins of 8 on
// both sides, which makes 17, and the clock label is 56. With an end margin of 10, play, a
// separator and the clock need 38 + 42 + 17 + 56 = 153.
float ToolVideo::widthFor(const std::vector<std::wstring>& items, float endMargin) {
    float width = 38 + (endMargin - 4 - 6);
    for (const std::wstring& id : items) width += id == L"|" ? 17.0f : id == L"record-time" ? 56.0f : 42.0f;
    return width;
}

std::wstring ToolVideo::timeText(bool recording, int elapsedSeconds, int format) {
    // Before the start an animated recording shows its ten-minute limit instead of zero. Once
    // running, both formats count up: 75 seconds read 01.15.
    if (!recording) return format == 1 ? L"10.00" : L"00.00";
    wchar_t text[32];
    swprintf(text, 32, L"%02d.%02d", elapsedSeconds / 60, elapsedSeconds % 60);
    return text;
}

void ToolVideo::fitSize() {
    setSize(widthFor(itemIds(), ToolbarMetrics::endMargin(ToolbarMetrics::configuredToolbarSize())), 42);
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

// Builds the whole bar from the current layout and state. It forgets the old buttons, sizes the
// window, adds the drag handle and one slot per item, then connects the mouse events and shows the
// window. The events come last, so their handlers find the finished bar.
void ToolVideo::onCreated() {
    updateDpi();
    setupRoot(12, ToolbarMetrics::endMargin(ToolbarMetrics::configuredToolbarSize()) - 10, 0, 0);
    if (tip && tip->hwnd && supportsExcludeFromCapture()) SetWindowDisplayAffinity(tip->hwnd, WDA_EXCLUDEFROMCAPTURE);
    // The bar's tips stay off the recorded area (where nothing keeps them out of the recording).
    if (tip)
        tip->keepClear = [this] {
            // The selection is relative to the owner's window, so its origin is added to get
            // screen coordinates. Left and top are truncated while right and bottom round up, so
            // partly covered pixels count as recorded: 10.4 to 20.2 becomes 10 to 21. With no
            // selection the rectangle is empty.
            if (!owner || !owner->hasSelection()) return RECT{};
            const D2D1_RECT_F r = owner->selectionRect();
            return RECT{owner->x + static_cast<LONG>(r.left), owner->y + static_cast<LONG>(r.top),
                        owner->x + static_cast<LONG>(std::ceil(r.right)),
                        owner->y + static_cast<LONG>(std::ceil(r.bottom))};
        };

    toolButtons.clear();
    toolIds.clear();
    // Cleared before the nodes are removed, so no pointer to an old button stays behind. An item
    // the layout leaves out keeps its null pointer, which is why the functions below test the
    // buttons before using them.
    handle = pierce = play = audio = mic = gif = undo = nullptr;
    timeLabel = nullptr;
    if (tip) tip->hide();
    if (!barNode) return;
    barNode->clearChildren();
    fitSize();

    handle = addDragHandle(2);

    for (const std::wstring& id : itemIds()) {
        if (id != L"|") {
            makeSlot(id);
            continue;
        }
        Node* separator = barNode->add<Node>();
        separator->setSize(1, 24);
        separator->setMargin(8, 9, 8, 9);
        separator->setBackground(toolbarColors.border);
        separator->setFlexGrow(0);
        separator->setFlexShrink(0);
    }
    // makeSlot leaves the audio and mic buttons uncoloured; their look depends on the format as
    // well as on their flags, so it is set here once both exist.
    refreshAudioButtons();

    mouseDownEvent.add([this](POINT p, bool right) {
        // A right click anywhere on the bar goes to the owner as a cancel step; a left press
        // starts a drag on the handle alone.
        if (right) {
            if (owner) owner->cancelStep(true);
            return;
        }
        if (handle && handle->hitTest(p)) beginDrag();
    });
    mouseMoveEvent.add([this](POINT p) { onPointerMove(p); });
    mouseUpEvent.add([this](POINT, bool) {
        if (dragging) endDrag();
    });
    show();
    if (undo) refreshUndo();
}

Button* ToolVideo::makeButton(const wchar_t* glyph, const std::wstring& id) {
    // The id is captured by value because the click handler outlives the argument.
    return addBarButton(glyph, [this, id] { onItemClick(id); });
}

// Creates the control for one item id. Buttons whose look changes later are kept in members, while
// save, cancel and done need no pointer. An id that matches neither a branch nor a drawing tool
// adds nothing.
void ToolVideo::makeSlot(const std::wstring& id) {
    auto bindTip = [this](Button* button, const wchar_t* key) {
        if (tip) tip->bind(button, tr(key));
    };
    if (id == L"pierce") {
        pierce = makeButton(L"\uE634", id);
        bindTip(pierce, L"video.mouseThrough");
        setButtonActive(pierce, mouseThrough);
    } else if (id == L"play") {
        // Glyph and tip follow the current state, so a bar built during a recording or a pause
        // shows the right action.
        play = makeButton(recording && !paused ? L"\uE645" : L"\uE646", id);
        bindTip(play, !recording ? L"video.startRecord" : paused ? L"video.resumeRecord" : L"video.pauseRecord");
        setButtonActive(play, recording);
    } else if (id == L"record-time") {
        timeLabel = barNode->add<Nimb::Label>();
        timeLabel->setSize(56, 0);
        timeLabel->setHeightPercent(100);
        timeLabel->setFlexGrow(0);
        timeLabel->setFlexShrink(0);
        timeLabel->setAlignItems(Nimb::Flex::AlignCenter);
        timeLabel->setJustifyContent(Nimb::Flex::JustifyCenter);
        timeLabel->setTextColor(toolbarColors.text);
        updateTime();
    } else if (id == L"audio") {
        audio = makeButton(L"\uE644", id);
        bindTip(audio, L"video.recordSystem");
    } else if (id == L"mic") {
        mic = makeButton(L"\uE63B", id);
        bindTip(mic, L"video.recordMic");
    } else if (id == L"undo") {
        undo = makeButton(L"\uE63F", id);
        bindTip(undo, L"tool.undo");
    } else if (id == L"gif") {
        gif = makeButton(L"\uE688", id);
        bindTip(gif, L"video.outputGif");
        setButtonActive(gif, format == 1);
    } else if (id == L"save") {
        bindTip(makeButton(L"\uE635", id), L"video.stopFile");
    } else if (id == L"cancel" || id == L"done") {
        Button* button = makeButton(id == L"cancel" ? L"\uE624" : L"\uE616", id);
        bindTip(button, id == L"cancel" ? L"tool.close" : L"tool.clipboard");
        button->setTextColor(id == L"cancel" ? kRed : kGreen);
        button->setHoverTextColor(id == L"cancel" ? kRed : kGreen);
    } else {
        for (const BarDrawingTool& item : kBarDrawingTools) {
            if (id != item.id) continue;
            Button* button = makeButton(item.glyph, id);
            bindTip(button, item.tip);
            // The two lists grow together: index i in toolIds names the button at index i in
            // toolButtons, and selectTool relies on that.
            toolButtons.push_back(button);
            toolIds.push_back(id);
        }
    }
}

// ---- small operations

void ToolVideo::setButtonActive(Button* button, bool active) {
    if (!button) return;
    button->setBackground(Color{});
    button->setHoverBackground(toolbarColors.hover);
    const Color color = active ? kGreen : toolbarColors.text;
    button->setTextColor(color);
    button->setHoverTextColor(color);
}

void ToolVideo::refreshAudioButtons() {
    // Animated recordings take no sound, so both buttons are dimmed and lose their hover effect.
    // The flags themselves stay as they were, and switching back to MP4 shows the earlier choice
    // again.
    if (format == 1) {
        for (Button* button : {audio, mic}) {
            if (!button) continue;
            button->setHoverBackground(Color{});
            button->setTextColor(toolbarColors.dimmedText);
            button->setHoverTextColor(toolbarColors.dimmedText);
        }
        return;
    }
    setButtonActive(audio, systemAudio);
    setButtonActive(mic, microphone);
}

void ToolVideo::refreshUndo() {
    if (!undo) return;
    // Undo looks available only while the shape store holds live shapes; the click handler tests
    // the same condition.
    const bool live = owner && owner->shapeStore && owner->shapeStore->hasLiveShapes();
    const Color color = live ? toolbarColors.text : toolbarColors.dimmedText;
    undo->setTextColor(color);
    undo->setHoverTextColor(color);
    undo->setHoverBackground(live ? toolbarColors.hover : Color{});
}

void ToolVideo::selectTool(const std::wstring& id) {
    currentTool = id;
    // An empty id matches no button and turns them all off, which is how clearTool uses it.
    for (size_t i = 0; i < toolButtons.size(); ++i) setButtonActive(toolButtons[i], toolIds[i] == id);
}

void ToolVideo::clearTool() {
    selectTool(L"");
    if (owner) owner->deselectTool();
}

void ToolVideo::updateTime() {
    if (timeLabel) timeLabel->setText(timeText(recording, elapsed, format));
}

void ToolVideo::toggleGif() {
    // The format is fixed while recording: it decided which start call was made, and the time
    // limit and the fallback extension still read it.
    if (recording) return;
    format = format == 1 ? 0 : 1;
    setButtonActive(gif, format == 1);
    refreshAudioButtons();
    updateTime();
}

// ---- clicks

CapVideo* ToolVideo::controller() const {
    return owner ? owner->recorder() : nullptr;
}

// Handles a click on any item by its id. Play starts the recording on the first click and toggles
// the pause afterwards. The ids with fixed behaviour return from their own branch, and what is
// left is looked up among the drawing tools.
void ToolVideo::onItemClick(const std::wstring& id) {
    if (id == L"play") {
        CapVideo* video = controller();
        if (!video || !owner) return;
        if (!recording) {
            recording = true;
            paused = false;
            elapsed = 0;
            // The recorded time is kept as finished stretches in countedMs plus the running
            // stretch since runningSince. Both are reset here, so a new recording does not inherit
            // the time of an earlier one.
            countedMs = 0;
            runningSince = GetTickCount64();
            trimmed = false;
            if (play) {
                play->label->setText(L"\uE645");
                setButtonActive(play, true);
                if (tip) tip->bind(play, tr(L"video.pauseRecord"));
            }
            setTimer(1000, kClockTimer);
            updateTime();
            clearTool();
            owner->beginRecordingOverlay();
            if (format == 1) video->startGif();
            else video->startMp4(systemAudio, microphone);
            MagLensHost& lens = MagLensHost::instance();
            HWND anchor =
                owner->selectionChromeWindow() ? owner->selectionChromeWindow() : owner->hwnd;
            // The lens is anchored to the selection's chrome window, or to the owner's window when
            // there is none. The order is marked dirty only when the anchor or the topmost state
            // really changes.
            if (lens.anchorWindow.load() != anchor || lens.topmost) {
                lens.anchorWindow = anchor;
                lens.topmost = false;
                lens.zOrderDirty = true;
            }
            // The input hooks are installed unless the overlay position is 2; without a settings
            // object they are left out.
            if (Setting::instance && Setting::instance->getKeyOverlayPos() != 2) owner->installInputDisplayHooks();
            return;
        }
        // Must run before paused flips, because recordedMs reads that flag to decide whether the
        // running stretch counts. With 4000 ms counted and 2500 ms running, pausing stores 6500;
        // resuming restarts runningSince, so the length of the pause is never added.
        if (!paused) countedMs = recordedMs();
        else runningSince = GetTickCount64();
        paused = !paused;
        video->setPaused(paused);
        if (play) {
            play->label->setText(paused ? L"\uE646" : L"\uE645");
            if (tip) tip->bind(play, tr(paused ? L"video.resumeRecord" : L"video.pauseRecord"));
        }
        if (paused) killBarTimer(hwnd, kClockTimer);
        else setTimer(1000, kClockTimer);
        return;
    }
    if (id == L"audio" || id == L"mic") {
        // Sound choices have no effect on animated output, so clicks on the dimmed buttons are
        // ignored.
        if (format != 0) return;
        bool& flag = id == L"audio" ? systemAudio : microphone;
        flag = !flag;
        refreshAudioButtons();
        return;
    }
    if (id == L"gif") {
        toggleGif();
        return;
    }
    if (id == L"undo") {
        if (owner && owner->shapeStore && owner->shapeStore->hasLiveShapes()) {
            owner->shapeStore->undo();
            owner->repaint();
        }
        refreshUndo();
        return;
    }
    if (id == L"pierce") {
        if (!owner) return;
        owner->setMouseThrough(!owner->mouseThrough);
        if (owner->mouseThrough) clearTool();
        return;
    }
    if (id == L"done") {
        // Done and save do nothing before a recording has started, whereas cancel then closes the
        // capture.
        if (recording) finishRecording(true);
        return;
    }
    if (id == L"cancel") {
        if (recording) finishRecording(false);
        else closeCapture();
        return;
    }
    if (id == L"save") {
        if (recording) saveRecordingAs();
        return;
    }
    for (const std::wstring& tool : toolIds) {
        if (tool != id) continue;
        // Clicking another tool selects it. Clicking the current one again switches it off, unless
        // a selection can be edited: then the tool stays and is applied to the owner again.
        if (currentTool != id) {
            selectTool(id);
        } else if (!owner || !owner->hasEditableSelection()) {
            clearTool();
            return;
        }
        if (owner) {
            owner->selectRecordingTool(toolIdFromName(id));
            owner->loadSelectionStyle();
        }
        return;
    }
}

void ToolVideo::onBarTimer(unsigned id) {
    if (id == kParkTimer) {
        // Window timers repeat, so this one is stopped on its first tick. The state is tested
        // again because a drag may have begun, or the bar may already be parked, since the timer
        // was set.
        killBarTimer(hwnd, kParkTimer);
        if (edge != 0 && !hidden && !dragging) parkAtEdge();
        return;
    }
    if (id != kClockTimer || !recording || paused) return;
    // The timer may come late or a little early: the seconds come from the clock.
    elapsed = static_cast<int>((recordedMs() + 100) / 1000);
    updateTime();
    // Passing -1 for both sizes asks Windows to trim the process's working set. The flag limits
    // this to once per recording, at the first tick that shows a full second.
    if (elapsed >= 1 && !trimmed) {
        trimmed = true;
        SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
    }
    // Animated recordings last at most ten minutes.
    if (format == 1 && elapsed >= 600) saveRecordingAs();
}

uint64_t ToolVideo::recordedMs() const {
    if (!recording) return 0;
    // While paused the running stretch is already contained in countedMs; adding it again would
    // count it twice.
    return paused ? countedMs : countedMs + (GetTickCount64() - runningSince);
}

// ---- ends of a recording

void ToolVideo::hideForStop() {
    // Rounds like the clock tick, with 100 ms of tolerance: 2950 ms counts as 3 seconds, 2850 ms
    // as 2. This final value is what the history entry stores.
    if (recording) elapsed = static_cast<int>((recordedMs() + 100) / 1000);
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    // Stops further ticks. Otherwise an animated recording past its limit could call
    // saveRecordingAs again while the save dialog is processing messages.
    killBarTimer(hwnd, kClockTimer);
    if (owner && owner->selectionChromeWindow()) ShowWindow(owner->selectionChromeWindow(), SW_HIDE);
    // The windows have to be hidden before addToHistory copies the screen, or they would show up
    // in the cover picture.
    if (owner && owner->hwnd) ShowWindow(owner->hwnd, SW_HIDE);
}

void ToolVideo::closeCapture() {
    // The last step of every ending. The callers return without touching the bar again; keep it
    // that way, as destroying the owner's window may take the bar with it.
    if (owner && owner->hwnd && IsWindow(owner->hwnd)) DestroyWindow(owner->hwnd);
}

// The ending shared by done and cancel. The recording is stopped first, with the discard flag set
// for cancel; then the file is either moved, copied to the clipboard and listed in the history, or
// deleted.
void ToolVideo::finishRecording(bool keep) {
    hideForStop();
    const std::wstring path = owner ? owner->stopRecording(!keep) : std::wstring();
    if (keep && !path.empty()) {
        const std::wstring final = moveRecordingToRecordDir(path);
        // An empty result means the move gave no new file. The clipboard then gets the temporary
        // path, and no history entry is written.
        copyFileToClipboard(final.empty() ? path : final);
        if (!final.empty()) addToHistory(final, elapsed);
    } else if (!path.empty()) {
        DeleteFileW(path.c_str());
    }
    closeCapture();
}

// The ending for the save button and for the time limit of animated recordings. The recording
// stops before the dialog opens, so the time spent choosing a name is not recorded.
void ToolVideo::saveRecordingAs() {
    if (!recording) return;
    hideForStop();
    const std::wstring path = owner ? owner->stopRecording(false) : std::wstring();
    if (path.empty()) {
        closeCapture();
        return;
    }
    std::wstring extension;
    const size_t dot = path.rfind(L'.');
    // The last dot counts only if no path separator follows it. For C:\tmp.d\clip the dot belongs
    // to the folder, so the extension stays empty and is chosen by format below.
    if (dot != std::wstring::npos && path.find_first_of(L"\\/", dot) == std::wstring::npos)
        extension = path.substr(dot + 1);
    if (extension.empty()) extension = format == 1 ? L"gif" : L"mp4";
    if (tip) tip->hide();  // no hint stays over the dialog
    const std::wstring chosen = askSavePath(extension, suggestedRecordingName(), getLastSaveDir(true));
    if (!chosen.empty()) {
        // FALSE lets the copy replace an existing file. The temporary file is deleted only after
        // the copy has succeeded, so a failure still leaves the recording to fall back on.
        if (CopyFileW(path.c_str(), chosen.c_str(), FALSE)) {
            setLastSaveDir(true, chosen);
            addToHistory(chosen, elapsed);
            DeleteFileW(path.c_str());
        } else {
            // The copy failed: the recording is kept as done keeps it rather than lost.
            const std::wstring final = moveRecordingToRecordDir(path);
            copyFileToClipboard(final.empty() ? path : final);
            if (!final.empty()) addToHistory(final, elapsed);
        }
    } else {
        // No path was chosen, so the recording is discarded just as cancel would do.
        DeleteFileW(path.c_str());
    }
    closeCapture();
}

void ToolVideo::addToHistory(const std::wstring& file, int seconds) {
    if (file.empty() || !Setting::instance) return;
    int w = 0, h = 0;
    std::vector<uint8_t> cover;
    if (owner && owner->hasSelection()) {
        const D2D1_RECT_F s = owner->selectionRect();
        w = static_cast<int>(std::trunc(s.right - s.left));
        h = static_cast<int>(std::trunc(s.bottom - s.top));
        if (w >= 1 && h >= 1) {
            cover = grabScreenGdiOpaque(static_cast<int>(std::trunc(s.left)) + owner->x,
                                        static_cast<int>(std::trunc(s.top)) + owner->y, w, h);
            // The cover must have exactly 4 bytes a pixel, for example 921600 for 640 x 360. On
            // any other size the entry is still written, but without a cover and with a size of 0
            // x 0.
            if (cover.size() != size_t(w) * size_t(h) * 4) {
                cover.clear();
                w = h = 0;
            }
        } else {
            w = h = 0;
        }
    }
    Setting::instance->addRecordingHistoryItem(file, w, h, L"record", seconds, cover);
}

// ---- dragging and parking

RECT ToolVideo::monitorRect() const {
    MONITORINFO info{sizeof info};
    // This is the full monitor rectangle, not the work area, so the bar parks at the real screen
    // edge even where a taskbar lies. The fallback is the primary monitor's size at origin 0, 0.
    if (hwnd && GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void ToolVideo::moveTo(int newX, int newY) {
    RECT now{};
    GetWindowRect(hwnd, &now);
    if (now.left != newX || now.top != newY) setPosition(newX, newY);
}

void ToolVideo::beginDrag() {
    killBarTimer(hwnd, kParkTimer);
    dragging = true;
    moved = false;
    // The drag is measured with the screen cursor, because a position relative to the bar would
    // shift as the bar moves. Mouse capture keeps the moves coming when the pointer leaves the
    // window.
    GetCursorPos(&dragStartCursor);
    RECT r{};
    GetWindowRect(hwnd, &r);
    dragStartWindow = POINT{r.left, r.top};
    SetCapture(hwnd);
}

void ToolVideo::onPointerMove(POINT p) {
    if (!hwnd) return;
    if (dragging) {
        POINT cursor{};
        GetCursorPos(&cursor);
        // The offset is taken from the start of the drag, so errors do not add up: a window at 500
        // with the cursor going from 520 to 570 lands at 550.
        const int newX = dragStartWindow.x + cursor.x - dragStartCursor.x;
        const int newY = dragStartWindow.y + cursor.y - dragStartCursor.y;
        RECT now{};
        GetWindowRect(hwnd, &now);
        // A press without real movement leaves this false, and endDrag then does not park the bar.
        if (now.left != newX || now.top != newY) moved = true;
        setPosition(newX, newY);
        return;
    }
    if (edge == 0) return;
    // The far-away point stands for a pointer that has left the bar. Parking waits 150 ms, and a
    // return within that time cancels it below.
    if (p.x == Nimb::kFarAway.x && p.y == Nimb::kFarAway.y) {
        if (!hidden && Setting::instance && Setting::instance->getFeatureBool(L"recordToolbarPeek", false))
            setTimer(150, kParkTimer);
        return;
    }
    killBarTimer(hwnd, kParkTimer);
    if (!hidden) return;
    const RECT m = monitorRect();
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Keeps the bar within the monitor's width. If the bar were wider than the monitor, the right
    // edge would win.
    const int newX = std::min(std::max(int(r.left), int(m.left)), int(m.right) - w);
    const int newY = edge == 1 ? int(m.top) : int(m.bottom) - h;
    hidden = false;
    moveTo(newX, newY);
}

// Ends the drag and decides afresh whether the bar docks. The old edge is forgotten first, so even
// a plain click on the handle releases a docked bar.
void ToolVideo::endDrag() {
    dragging = false;
    ReleaseCapture();
    if (owner) owner->toolbarMoved = true;
    updateDpi();
    edge = 0;
    hidden = false;
    if (Setting::instance && Setting::instance->getFeatureBool(L"recordToolbarPeek", false) && moved) {
        const RECT m = monitorRect();
        RECT r{};
        GetWindowRect(hwnd, &r);
        // The snap distance is 8 units scaled and rounded, 12 pixels at a scale of 1.5. The top is
        // tested first and wins if both edges are in reach.
        const int t = static_cast<int>(scale * 8 + 0.5f);
        if (r.top <= m.top + t) edge = 1;
        else if (r.bottom >= m.bottom - t) edge = 2;
    }
    killBarTimer(hwnd, kParkTimer);
    moved = false;
    if (edge != 0) parkAtEdge();
}

void ToolVideo::parkAtEdge() {
    if (edge == 0 || !hwnd) return;
    const int v = static_cast<int>(scale * 4 + 0.5f);
    const RECT m = monitorRect();
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int newX = std::min(std::max(int(r.left), int(m.left)), int(m.right) - w);
    // Leaves a strip of v pixels on screen for the pointer to find. At scale 1 a bar 42 pixels
    // high goes to -38 at a top edge of 0, or to 1076 at a bottom edge of 1080.
    const int newY = edge == 1 ? int(m.top) - h + v : int(m.bottom) - v;
    // Set before the move, so code that runs during it already sees the bar as parked.
    hidden = true;
    moveTo(newX, newY);
}
