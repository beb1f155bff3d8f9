// The demo-recording row of the demo canvas: record or pause, the elapsed time, the sound and animated-image
// options before a recording, and its three ends: save as, cancel and finish.
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// Each button handler looks up the capture surface again at click time and acts through it, and
// the row keeps no recording state of its own. That state lives in DemoCanvasState:
// showDemoRecTools builds the controls once and refreshDemoRecTools copies the state into them. A
// change to the state therefore shows only after a refresh. Cancel discards the recording and
// closes the row, while finish also files the result and leaves the demo canvas.
const Color kRed = Color::opaque(0xFF383C);
const Color kGreen = Color::opaque(0x34C759);

// Sets the normal and the hover colour together, so the glyph keeps its colour under the pointer.
// A null button is ignored, which lets callers pass a button that was not created.
void setGlyphColor(Button* button, Color c) {
    if (!button) return;
    button->setTextColor(c);
    button->setHoverTextColor(c);
}

}  // namespace

void ToolSub::showDemoRecTools() {
    // When the row is already up, only its state is refreshed; building again would add a second
    // set of buttons to the bar.
    if (style.toolId == ToolId::DemoRec && rowActive) {
        refreshDemoRecTools();
        return;
    }
    beginRow(ToolId::DemoRec);
    // The 7 matches the number of glyph buttons added below and the 62 matches the width of the
    // time cell, so a change to either belongs here too.
    sizeRow(7, false, 62 - (ToolbarMetrics::smallSize / 2 + 136));
    if (host && host->toolCap) host->toolCap->anchorItem = L"extra";

    recRow.recordBtn = addTipGlyphButton(barNode, L"\uE646", L"video.recordToggle");
    if (recRow.recordBtn) recRow.recordBtn->clickEvent.add([this](Button*) {
        if (CaptureSurface* cap = captureHost()) cap->toggleDemoRecording();
    });

    // The time sits in a cell of fixed width that neither grows nor shrinks, so changing digits do
    // not shift the buttons beside it.
    if (barNode) {
        Node* cell = barNode->add<Node>();
        cell->setSize(62, ToolbarMetrics::buttonSize);
        cell->setFlexGrow(0);
        cell->setFlexShrink(0);
        cell->setAlignItems(Flex::AlignCenter);
        cell->setJustifyContent(Flex::JustifyCenter);
        recRow.timeLabel = cell->add<Label>();
        recRow.timeLabel->setFontSize(14);
        recRow.timeLabel->setTextColor(toolbarColors.text);
        recRow.timeLabel->setText(L"00:00");
    }

    // The option toggles act only before a recording; the sound sources not for an animated image either.
    auto toggle = [this](const wchar_t* glyph, const wchar_t* tipKey, bool DemoCanvasState::*flag, bool sound) {
        Button* b = addTipGlyphButton(barNode, glyph, tipKey);
        if (b) b->clickEvent.add([this, flag, sound](Button*) {
            CaptureSurface* cap = captureHost();
            DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
            if (!demo || demo->demoRecording || (sound && demo->demoRecordGif)) return;
            // The member pointer lets one handler serve all three options. The refresh after it
            // matters beyond the clicked button, since the image option also dims both sound
            // sources.
            demo->*flag = !(demo->*flag);
            refreshDemoRecTools();
        });
        return b;
    };
    recRow.systemAudioBtn = toggle(L"\uE644", L"video.recordSystem", &DemoCanvasState::demoRecordSystemAudio, true);
    recRow.micBtn = toggle(L"\uE63B", L"video.recordMic", &DemoCanvasState::demoRecordMic, true);
    recRow.gifBtn = toggle(L"\uE688", L"video.outputGif", &DemoCanvasState::demoRecordGif, false);

    recRow.saveBtn = addTipGlyphButton(barNode, L"\uE635", L"video.saveAs");
    if (recRow.saveBtn) recRow.saveBtn->clickEvent.add([this](Button*) {
        if (CaptureSurface* cap = captureHost()) cap->saveDemoRecordingAs();
    });
    recRow.cancelBtn = addTipGlyphButton(barNode, L"\uE624", L"video.cancelRecord");
    if (recRow.cancelBtn) recRow.cancelBtn->clickEvent.add([this](Button*) {
        CaptureSurface* cap = captureHost();
        DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
        // A paused recording still has demoRecording set, so it can be cancelled as well.
        if (!demo || !demo->demoRecording) return;
        cap->stopDemoRecording(true);
        cap->closeDemoRecTools();
    });
    recRow.finishBtn = addTipGlyphButton(barNode, L"\uE616", L"video.doneRecord");
    if (recRow.finishBtn) recRow.finishBtn->clickEvent.add([this](Button*) {
        CaptureSurface* cap = captureHost();
        DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
        if (!demo || !demo->demoRecording) return;
        // The length is read before the stop, so the history entry does not depend on what
        // stopping does to the counter.
        int seconds = demo->demoRecordSeconds;
        std::wstring file = cap->stopDemoRecording(false);
        if (!file.empty()) {
            // If the move yields no path, the clipboard gets the file from where it was recorded
            // and no history entry is made. An empty name from the stop skips both, but the canvas
            // is still left.
            std::wstring moved = moveRecordingToRecordDir(file);
            copyFileToClipboard(moved.empty() ? file : moved);
            if (!moved.empty()) cap->addDemoRecordingHistory(moved, seconds);
        }
        cap->exitDemoCanvas();
    });
    setGlyphColor(recRow.cancelBtn, kRed);
    setGlyphColor(recRow.finishBtn, kGreen);
    // The refresh comes last because it returns at once without a record button and writes to the
    // controls created above.
    refreshDemoRecTools();
}

void ToolSub::refreshDemoRecTools() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !rowActive || style.toolId != ToolId::DemoRec || !recRow.recordBtn) return;
    // Paused counts as recording but not as running: the record glyph goes back to its idle form,
    // while the options stay dimmed and the three ends stay available.
    bool recording = demo->demoRecording, running = recording && !demo->demoRecordingPaused;
    recRow.recordBtn->label->setText(running ? L"\uE645" : L"\uE646");
    setButtonActive(recRow.recordBtn, running);
    // Without a recording the clock shows 00:00, whatever the counter holds. Minutes are not
    // folded into hours: 75 seconds give 01:15 and 3725 give 62:05.
    int s = recording ? demo->demoRecordSeconds : 0;
    if (recRow.timeLabel) recRow.timeLabel->setText(formatWide(L"%02d:%02d", s / 60, s % 60));
    setButtonActive(recRow.systemAudioBtn, demo->demoRecordSystemAudio);
    setButtonActive(recRow.micBtn, demo->demoRecordMic);
    dimButtonIf(recRow.systemAudioBtn, recording || demo->demoRecordGif);
    dimButtonIf(recRow.micBtn, recording || demo->demoRecordGif);
    setButtonActive(recRow.gifBtn, demo->demoRecordGif);
    dimButtonIf(recRow.gifBtn, recording);
    if (recording) {
        for (Button* b : {recRow.saveBtn, recRow.cancelBtn, recRow.finishBtn}) setButtonActive(b, false);
        // The colours follow the setButtonActive calls, so red and green have the last word over
        // whatever that call sets.
        setGlyphColor(recRow.saveBtn, toolbarColors.text);
        setGlyphColor(recRow.cancelBtn, kRed);
        setGlyphColor(recRow.finishBtn, kGreen);
    } else {
        dimButton(recRow.saveBtn);
        dimButton(recRow.cancelBtn);
        dimButton(recRow.finishBtn);
    }
}
