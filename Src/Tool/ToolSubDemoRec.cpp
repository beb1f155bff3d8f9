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

const Color kRed = Color::opaque(0xFF383C);
const Color kGreen = Color::opaque(0x34C759);

void setGlyphColor(Button* button, Color c) {
    if (!button) return;
    button->setTextColor(c);
    button->setHoverTextColor(c);
}

}  // namespace

void ToolSub::showDemoRecTools() {
    if (style.toolId == ToolId::DemoRec && rowActive) {
        refreshDemoRecTools();
        return;
    }
    beginRow(ToolId::DemoRec);
    sizeRow(7, false, 62 - (ToolbarMetrics::smallSize / 2 + 136));
    if (host && host->toolCap) host->toolCap->anchorItem = L"extra";

    recordBtn = addTipGlyphButton(barNode, L"\uE646", L"video.recordToggle");
    if (recordBtn) recordBtn->clickEvent.add([this](Button*) {
        if (CaptureSurface* cap = captureHost()) cap->toggleDemoRecording();
    });

    if (barNode) {
        Node* cell = barNode->add<Node>();
        cell->setSize(62, ToolbarMetrics::buttonSize);
        cell->setFlexGrow(0);
        cell->setFlexShrink(0);
        cell->setAlignItems(Flex::AlignCenter);
        cell->setJustifyContent(Flex::JustifyCenter);
        recTimeLabel = cell->add<Label>();
        recTimeLabel->setFontSize(14);
        recTimeLabel->setTextColor(toolbarColors.text);
        recTimeLabel->setText(L"00:00");
    }

    // The option toggles act only before a recording; the sound sources not for an animated image either.
    auto toggle = [this](const wchar_t* glyph, const wchar_t* tipKey, bool DemoCanvasState::*flag, bool sound) {
        Button* b = addTipGlyphButton(barNode, glyph, tipKey);
        if (b) b->clickEvent.add([this, flag, sound](Button*) {
            CaptureSurface* cap = captureHost();
            DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
            if (!demo || demo->demoRecording || (sound && demo->demoRecordGif)) return;
            demo->*flag = !(demo->*flag);
            refreshDemoRecTools();
        });
        return b;
    };
    recSystemAudioBtn = toggle(L"\uE644", L"video.recordSystem", &DemoCanvasState::demoRecordSystemAudio, true);
    recMicBtn = toggle(L"\uE63B", L"video.recordMic", &DemoCanvasState::demoRecordMic, true);
    recGifBtn = toggle(L"\uE688", L"video.outputGif", &DemoCanvasState::demoRecordGif, false);

    recSaveBtn = addTipGlyphButton(barNode, L"\uE635", L"video.saveAs");
    if (recSaveBtn) recSaveBtn->clickEvent.add([this](Button*) {
        if (CaptureSurface* cap = captureHost()) cap->saveDemoRecordingAs();
    });
    recCancelBtn = addTipGlyphButton(barNode, L"\uE624", L"video.cancelRecord");
    if (recCancelBtn) recCancelBtn->clickEvent.add([this](Button*) {
        CaptureSurface* cap = captureHost();
        DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
        if (!demo || !demo->demoRecording) return;
        cap->stopDemoRecording(true);
        cap->closeDemoRecTools();
    });
    recFinishBtn = addTipGlyphButton(barNode, L"\uE616", L"video.doneRecord");
    if (recFinishBtn) recFinishBtn->clickEvent.add([this](Button*) {
        CaptureSurface* cap = captureHost();
        DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
        if (!demo || !demo->demoRecording) return;
        int seconds = demo->demoRecordSeconds;
        std::wstring file = cap->stopDemoRecording(false);
        if (!file.empty()) {
            std::wstring moved = moveRecordingToRecordDir(file);
            copyFileToClipboard(moved.empty() ? file : moved);
            if (!moved.empty()) cap->addDemoRecordingHistory(moved, seconds);
        }
        cap->exitDemoCanvas();
    });
    setGlyphColor(recCancelBtn, kRed);
    setGlyphColor(recFinishBtn, kGreen);
    refreshDemoRecTools();
}

void ToolSub::refreshDemoRecTools() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !rowActive || style.toolId != ToolId::DemoRec || !recordBtn) return;
    bool recording = demo->demoRecording, running = recording && !demo->demoRecordingPaused;
    recordBtn->label->setText(running ? L"\uE645" : L"\uE646");
    setButtonActive(recordBtn, running);
    int s = recording ? demo->demoRecordSeconds : 0;
    if (recTimeLabel) recTimeLabel->setText(formatWide(L"%02d:%02d", s / 60, s % 60));
    setButtonActive(recSystemAudioBtn, demo->demoRecordSystemAudio);
    setButtonActive(recMicBtn, demo->demoRecordMic);
    dimButtonIf(recSystemAudioBtn, recording || demo->demoRecordGif);
    dimButtonIf(recMicBtn, recording || demo->demoRecordGif);
    setButtonActive(recGifBtn, demo->demoRecordGif);
    dimButtonIf(recGifBtn, recording);
    if (recording) {
        for (Button* b : {recSaveBtn, recCancelBtn, recFinishBtn}) setButtonActive(b, false);
        setGlyphColor(recSaveBtn, toolbarColors.text);
        setGlyphColor(recCancelBtn, kRed);
        setGlyphColor(recFinishBtn, kGreen);
    } else {
        dimButton(recSaveBtn);
        dimButton(recCancelBtn);
        dimButton(recFinishBtn);
    }
}
