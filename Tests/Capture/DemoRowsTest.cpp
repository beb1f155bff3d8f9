// The demo canvas's rows of the style bar on a real demo-canvas window: the whiteboard row with its swatches,
// opacity popup, pictures from the open dialog and a presentation handed to the shell (with its log), the
// demo-recording row following the recording state, and the snapshot panel with its grid.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/DemoCanvasMode.h"
#include "CaptureBarFixture.h"
#include "Core/ImageFile.h"
#include "Nimb/Slider.h"
#include "Support/DialogDriver.h"
#include "Tool/ToolNestedPanel.h"

namespace {

using Nimb::Color;

const Color kGreen = Color::opaque(0x34C759);

class DemoRows : public ToolTest::CaptureBarTest {
protected:
    // The demo canvas with its main bar in demo mode, placed at (450, 620), and its style bar made.
    ToolSub* openDemo() {
        WinCap* window = CaptureTest::openCapture(WinCap::DemoCanvas);
        if (!window || !window->demo || !window->toolCap) return nullptr;
        // The bar in demo mode gets its window here until the demo canvas shows it itself.
        if (!window->toolCap->hwnd) window->showToolCap();
        if (!takeCapture(window) || !bar->demoMode || !bar->findButton(L"whiteboard")) return nullptr;
        return waitDrawn(*bar) ? cap->toolSub.get() : nullptr;
    }
    // Places the open row under its anchor item, as the demo canvas's tool-window layout will.
    void placeRow(ToolSub* sub) {
        sub->placeNearAnchor(RECT{0, 0, 1920, 1080});
        EXPECT_TRUE(waitDrawn(*sub)) << "the row is not drawn";
    }
    // The whiteboard swatch whose mark carries the green border; -1 for none, -2 for more than one.
    static int markedSwatch(ToolSub* sub) {
        int found = -1;
        for (int i = 0; i < int(sub->boardRow.swatches.size()); ++i) {
            Nimb::Node* mark = sub->boardRow.swatches[i];
            if (mark->borderWidth == 1 && mark->borderColor == kGreen) found = found == -1 ? i : -2;
        }
        return found;
    }
    static std::wstring labelText(Nimb::Label* label) { return label ? label->textNode->text() : L"<none>"; }

    // A picture file of one colour.
    static void writePicture(const std::wstring& path, int w, int h, uint32_t bgra) {
        std::vector<uint32_t> pixels(size_t(w) * h, bgra);
        ASSERT_TRUE(saveImageFile(path, w, h, reinterpret_cast<const uint8_t*>(pixels.data()), 0));
    }
};

TEST_F(DemoRows, WhiteboardRowSetsTheBoardAndMarksItsColour) {
    ToolSub* sub = openDemo();
    ASSERT_NE(sub, nullptr);
    Nimb::Button* item = bar->findButton(L"whiteboard");
    ASSERT_NE(item, nullptr);
    clickOn(*bar, item);
    EXPECT_EQ(cap->demo->boardMode, 1);
    EXPECT_EQ(cap->demo->boardColor, 0xFFFFFFFFu);
    EXPECT_EQ(cap->demo->boardOpacity, 100);
    EXPECT_EQ(item->textColor, toolbarColors.accent);
    ASSERT_EQ(sub->shapeStyle().toolId, ToolId::Board);
    placeRow(sub);
    EXPECT_TRUE(IsWindowVisible(sub->hwnd));
    EXPECT_EQ(buttonCount(sub), 11);
    RECT r = windowRect(sub->hwnd), b = windowRect(bar->hwnd);
    EXPECT_NEAR(r.left + sub->chrome.caretX, b.left + item->left + item->width / 2, 2);
    EXPECT_EQ(markedSwatch(sub), 0);

    clickOn(*sub, sub->boardRow.swatchButtons[1]);
    EXPECT_EQ(cap->demo->boardColor, 0x000000FFu);
    EXPECT_EQ(cap->demo->boardMode, 1);
    EXPECT_EQ(markedSwatch(sub), 1);

    // The opacity popup: 164 DIP wide at the medium size; the button is active below 100.
    clickOn(*sub, sub->boardRow.opacityBtn);
    ToolNestedPanel* panel = sub->nestedPanel.get();
    ASSERT_TRUE(panel->shown);
    EXPECT_EQ(panel->mode, ToolNestedPanel::BoardOpacity);
    EXPECT_EQ(panel->width, std::floor(164 * panel->scale));
    ASSERT_NE(panel->slider, nullptr);
    panel->slider->setValue(60);
    EXPECT_EQ(cap->demo->boardOpacity, 60);
    EXPECT_EQ(sub->boardRow.opacityBtn->textColor, kGreen);
    panel->slider->setValue(100);
    EXPECT_EQ(cap->demo->boardOpacity, 100);
    EXPECT_EQ(sub->boardRow.opacityBtn->textColor, toolbarColors.text);

    clickOn(*sub, sub->boardRow.leaveBtn);
    EXPECT_EQ(cap->demo->boardMode, 0);
    EXPECT_FALSE(sub->rowActive);
    EXPECT_FALSE(IsWindowVisible(sub->hwnd));
    EXPECT_FALSE(panel->shown);
    EXPECT_EQ(item->textColor, toolbarColors.text);
}

TEST_F(DemoRows, PicturesChosenInTheOpenDialogBecomeCentredPages) {
    TestUtil::TempDir dir;
    const std::wstring wide = dir.file(L"wide.png"), small = dir.file(L"small.png");
    writePicture(wide, 200, 100, 0xFF0000FF);
    writePicture(small, 120, 80, 0xFFFF0000);
    ToolSub* sub = openDemo();
    ASSERT_NE(sub, nullptr);
    clickOn(*bar, bar->findButton(L"whiteboard"));
    placeRow(sub);

    std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), [&](HWND dialog) {
        std::wstring names = L"\"" + wide + L"\" \"" + small + L"\"";
        SetWindowTextW(GetDlgItem(dialog, 1152), names.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    InputDriver::clickAt(centreOf(*sub, sub->boardRow.pickBtn));
    bool loaded = TestUtil::pumpUntil([this] { return cap->demo->boardMode == 2; }, std::chrono::seconds(150));
    driver.join();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(cap->demo->boardPages.size(), 2u);
    RECT client{};
    GetClientRect(cap->hwnd, &client);
    const float W = float(client.right), H = float(client.bottom);
    const struct {
        std::wstring path;
        float w, h;
    } expected[] = {{wide, 200, 100}, {small, 120, 80}};
    for (size_t i = 0; i < 2; ++i) {
        const DemoCanvasState::DemoBoardPage& page = *cap->demo->boardPages[i];
        EXPECT_EQ(page.path, expected[i].path);
        EXPECT_EQ(page.width, uint32_t(expected[i].w));
        EXPECT_EQ(page.height, uint32_t(expected[i].h));
        EXPECT_EQ(page.rect.left, (W - expected[i].w) / 2);
        EXPECT_EQ(page.rect.top, (H - expected[i].h) / 2);
        EXPECT_EQ(page.rect.right, (W + expected[i].w) / 2);
        EXPECT_EQ(page.rect.bottom, (H + expected[i].h) / 2);
        ASSERT_NE(page.bitmap.Get(), nullptr);
    }
    EXPECT_EQ(cap->demo->boardPageIndex, 0);
    TestUtil::runQueued();
    EXPECT_EQ(sub->boardRow.pickBtn->textColor, kGreen);
    EXPECT_EQ(sub->boardRow.opacityBtn->textColor, toolbarColors.dimmedText);
    EXPECT_EQ(markedSwatch(sub), -1);
    // The opacity button does nothing over pictures.
    clickOn(*sub, sub->boardRow.opacityBtn);
    EXPECT_FALSE(sub->nestedPanel->shown);
    // A file that cannot be decoded adds no page: with no picture left, the board stays as it was.
    const std::wstring broken = dir.file(L"broken.png");
    TestUtil::writeFileBytes(broken, "not a picture");
    EXPECT_FALSE(sub->loadBoardPictures({broken}));
    EXPECT_EQ(cap->demo->boardMode, 2);
    EXPECT_EQ(cap->demo->boardPages.size(), 2u);
}

// Starts a presentation chosen with two pictures. The log is written only when KORVANE_PPT_LOG was set when the
// program started: in the suite's own run it is not; the test below runs this one again with it set.
TEST_F(DemoRows, PresentationAmongPicturesStartsOnlyTheSlideShow) {
    wchar_t value[8] = {};
    const bool logging = GetEnvironmentVariableW(L"KORVANE_PPT_LOG", value, 8) != 0;
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring log = std::wstring(temp) + L"Korvane-ppt.log";
    DeleteFileW(log.c_str());

    TestUtil::TempDir dir;
    const std::wstring a = dir.file(L"a.png"), b = dir.file(L"b.png"), deck = dir.file(L"deck.PPTX");
    writePicture(a, 40, 30, 0xFF00FF00);
    writePicture(b, 40, 30, 0xFF00FF00);
    TestUtil::writeFileBytes(deck, "PK");
    ToolSub* sub = openDemo();
    ASSERT_NE(sub, nullptr);
    clickOn(*bar, bar->findButton(L"whiteboard"));
    ASSERT_EQ(sub->shapeStyle().toolId, ToolId::Board);
    placeRow(sub);
    sub->useBoardFiles({a, deck, b});
    EXPECT_EQ(cap->demo->boardMode, 3);
    EXPECT_TRUE(cap->demo->boardPages.empty());
    EXPECT_EQ(cap->demo->slideShowApp.Get(), nullptr);
    TestUtil::runQueued();
    EXPECT_EQ(sub->boardRow.pickBtn->textColor, kGreen);
    EXPECT_EQ(sub->boardRow.adjustBtn->textColor, toolbarColors.dimmedText);
    EXPECT_EQ(markedSwatch(sub), -1);
    // Editing the board does nothing during a slide show; a swatch brings the whiteboard back.
    clickOn(*sub, sub->boardRow.adjustBtn);
    EXPECT_FALSE(cap->demo->boardFrameEdit);
    clickOn(*sub, sub->boardRow.swatchButtons[4]);
    EXPECT_EQ(cap->demo->boardMode, 1);
    EXPECT_EQ(cap->demo->boardColor, 0x34C759FFu);

    // The log holds UTF-16 code units without a byte-order mark; the texts here are plain ASCII.
    const std::string bytes = TestUtil::readFileBytes(log);
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += char(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    if (!logging) {
        EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << text;
        return;
    }
    std::string deckUtf8;
    for (wchar_t c : deck) deckUtf8 += char(c);  // the temporary folder's path is plain ASCII here
    const std::string stamp = R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )";
    const std::string lines[] = {
        stamp + "start path=" + std::regex_replace(deckUtf8, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)"),
        stamp + "CLSIDFromProgID\\(PowerPoint\\.Application\\) hr=0x[0-9A-F]{8}",
        stamp + "CLSIDFromProgID\\(KWPP\\.Application\\) hr=0x[0-9A-F]{8}",
        stamp + "fallback shell open",
        stamp + "stop ppt exit=0",  // the swatch ends the show
    };
    std::vector<std::string> logged;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) break;
        logged.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE") << "no byte-order mark";
    ASSERT_EQ(logged.size(), 5u) << text;
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::regex_match(logged[i], std::regex(lines[i]))) << logged[i];
}

// The presentation test again in a program started with KORVANE_PPT_LOG set and its own temporary folder.
TEST(DemoRowsLog, PresentationIsLoggedWhenTheVariableIsSet) {
    TestUtil::TempDir temp;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=DemoRows.PresentationAmongPicturesStartsOnlyTheSlideShow";
    wchar_t oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
    // The copy runs the one test whatever shard this run is: a shard other than the first would run nothing.
    wchar_t shards[16] = {}, shard[16] = {};
    GetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", shards, 16);
    GetEnvironmentVariableW(L"GTEST_SHARD_INDEX", shard, 16);
    SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", nullptr);
    SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", nullptr);
    SetEnvironmentVariableW(L"KORVANE_PPT_LOG", L"1");
    SetEnvironmentVariableW(L"TMP", temp.path().c_str());
    SetEnvironmentVariableW(L"TEMP", temp.path().c_str());
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"KORVANE_PPT_LOG", nullptr);
    SetEnvironmentVariableW(L"TMP", oldTmp[0] ? oldTmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", oldTemp[0] ? oldTemp : nullptr);
    SetEnvironmentVariableW(L"GTEST_TOTAL_SHARDS", shards[0] ? shards : nullptr);
    SetEnvironmentVariableW(L"GTEST_SHARD_INDEX", shard[0] ? shard : nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    bool ended = TestUtil::pumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; },
                                     std::chrono::seconds(300));
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, 0u);
    EXPECT_NE(GetFileAttributesW((temp.path() + L"\\Korvane-ppt.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DemoRows, DemoRecordingRowFollowsTheRecordingState) {
    ToolSub* sub = openDemo();
    ASSERT_NE(sub, nullptr);
    sub->showDemoRecTools();
    ASSERT_EQ(sub->shapeStyle().toolId, ToolId::DemoRec);
    EXPECT_EQ(bar->anchorItem, L"extra");
    placeRow(sub);
    EXPECT_EQ(buttonCount(sub), 7);
    ASSERT_NE(sub->recRow.timeLabel, nullptr);
    EXPECT_EQ(sub->recRow.timeLabel->parent->width, std::floor(62 * sub->scale));
    const Color dim = toolbarColors.dimmedText;
    struct Case {
        const char* name;
        bool recording, paused, gif;
        int seconds;
        const wchar_t* glyph;
        bool active;
        const wchar_t* time;
        bool soundDimmed, gifDimmed, endsDimmed;
    } cases[] = {
        {"recording, 754 s", true, false, false, 754, L"\uE645", true, L"12:34", true, true, false},
        {"recording, 6000 s", true, false, false, 6000, L"\uE645", true, L"100:00", true, true, false},
        {"paused", true, true, false, 754, L"\uE646", false, L"12:34", true, true, false},
        {"not recording", false, false, false, 754, L"\uE646", false, L"00:00", false, false, true},
        {"animated image before recording", false, false, true, 0, L"\uE646", false, L"00:00", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap->demo->demoRecording = c.recording;
        cap->demo->demoRecordingPaused = c.paused;
        cap->demo->demoRecordGif = c.gif;
        cap->demo->demoRecordSeconds = c.seconds;
        sub->refreshDemoRecTools();
        EXPECT_EQ(sub->recRow.recordBtn->text(), c.glyph);
        EXPECT_EQ(sub->recRow.recordBtn->textColor, c.active ? kGreen : toolbarColors.text);
        EXPECT_EQ(labelText(sub->recRow.timeLabel), c.time);
        EXPECT_EQ(sub->recRow.systemAudioBtn->textColor == dim, c.soundDimmed);
        EXPECT_EQ(sub->recRow.micBtn->textColor == dim, c.soundDimmed);
        EXPECT_EQ(sub->recRow.gifBtn->textColor == dim, c.gifDimmed);
        if (c.endsDimmed) {
            for (Nimb::Button* end : {sub->recRow.saveBtn, sub->recRow.cancelBtn, sub->recRow.finishBtn})
                EXPECT_EQ(end->textColor, dim);
        } else {
            EXPECT_EQ(sub->recRow.saveBtn->textColor, toolbarColors.text);
            EXPECT_EQ(sub->recRow.cancelBtn->textColor, Color::opaque(0xFF383C));
            EXPECT_EQ(sub->recRow.finishBtn->textColor, kGreen);
        }
    }

    // Clicks: the sound toggles ignore clicks with the animated-image flag on, and every option during a recording;
    // cancel does nothing while nothing records.
    cap->demo->demoRecording = false;
    cap->demo->demoRecordGif = true;
    cap->demo->demoRecordSystemAudio = true;
    cap->demo->demoRecordMic = false;
    sub->refreshDemoRecTools();
    clickOn(*sub, sub->recRow.systemAudioBtn);
    clickOn(*sub, sub->recRow.micBtn);
    EXPECT_TRUE(cap->demo->demoRecordSystemAudio);
    EXPECT_FALSE(cap->demo->demoRecordMic);
    clickOn(*sub, sub->recRow.gifBtn);
    EXPECT_FALSE(cap->demo->demoRecordGif);
    clickOn(*sub, sub->recRow.micBtn);
    EXPECT_TRUE(cap->demo->demoRecordMic);
    EXPECT_EQ(sub->recRow.micBtn->textColor, kGreen);
    clickOn(*sub, sub->recRow.cancelBtn);
    EXPECT_TRUE(sub->rowActive);
    EXPECT_EQ(sub->shapeStyle().toolId, ToolId::DemoRec);
    cap->demo->demoRecording = true;
    sub->refreshDemoRecTools();
    clickOn(*sub, sub->recRow.gifBtn);
    clickOn(*sub, sub->recRow.micBtn);
    EXPECT_FALSE(cap->demo->demoRecordGif);
    EXPECT_TRUE(cap->demo->demoRecordMic);
    cap->demo->demoRecording = false;
}

TEST_F(DemoRows, SnapshotPanelAndItsGrid) {
    ToolSub* sub = openDemo();
    ASSERT_NE(sub, nullptr);
    sub->showDemoSnapshotTools();
    ASSERT_EQ(sub->shapeStyle().toolId, ToolId::DemoSnapshot);
    EXPECT_TRUE(cap->demo->snapshotPanelOpen);
    EXPECT_EQ(bar->anchorItem, L"snapshot");
    placeRow(sub);
    const float s = sub->scale;
    const Color dim = toolbarColors.dimmedText;

    // No snapshots: no grid, delete and save as dimmed and inert, the row as wide as its three buttons.
    EXPECT_FALSE(sub->grid.scroller->visual->isVisible());
    EXPECT_EQ(sub->grid.deleteBtn->textColor, dim);
    EXPECT_EQ(sub->grid.saveBtn->textColor, dim);
    EXPECT_EQ(sub->width, std::floor((3 * (16 + 22) + 2 * 10) * s));
    clickOn(*sub, sub->grid.deleteBtn);
    clickOn(*sub, sub->grid.saveBtn);
    EXPECT_TRUE(cap->demo->snapshots.empty());
    EXPECT_EQ(cap->demo->snapshotIndex, -1);

    // Eleven snapshots, the second holding a shape: three lines of 348 x 159 DIP, badges 1 to 11.
    cap->ensureAnnotation();
    std::vector<DemoCanvasState::DemoSnapshot*> made;
    for (int i = 0; i < 11; ++i) {
        cap->demo->snapshots.push_back(std::make_shared<DemoCanvasState::DemoSnapshot>());
        made.push_back(cap->demo->snapshots.back().get());
    }
    auto shape = std::make_unique<ShapeRect>(cap);
    ShapeBase* snapshotShape = shape.get();
    made[1]->shapes.push_back(std::move(shape));
    sub->layoutSnapshotGrid();
    placeRow(sub);
    EXPECT_TRUE(sub->grid.scroller->visual->isVisible());
    EXPECT_EQ(sub->grid.scroller->width, std::floor(348 * s));
    EXPECT_EQ(sub->grid.scroller->height, std::floor(159 * s));
    EXPECT_EQ(sub->grid.content->height, std::floor(159 * s));
    ASSERT_GE(sub->grid.badges.size(), 11u);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(labelText(sub->grid.badges[i]), std::to_wstring(i + 1));
    EXPECT_EQ(sub->grid.saveBtn->textColor, toolbarColors.text);
    EXPECT_EQ(sub->grid.deleteBtn->textColor, dim);

    // Window point of a spot in a cell (DIPs inside the cell).
    auto cellPoint = [&](int index, float dx = 30, float dy = 22) {
        return POINT{LONG(sub->grid.scroller->left + std::floor(((index % 5) * 72 + dx) * s)),
                     LONG(sub->grid.scroller->top + std::floor(((index / 5) * 57 + dy) * s))};
    };

    // A release on another cell than the pressed one (no move in between) selects nothing and moves nothing.
    for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
        POINT p = cellPoint(msg == WM_LBUTTONDOWN ? 1 : 2);
        SendMessageW(sub->hwnd, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
    }
    TestUtil::runQueued();
    EXPECT_EQ(cap->demo->snapshotIndex, -1);
    EXPECT_EQ(cap->demo->snapshots[1].get(), made[1]);

    // A click on thumbnail 2 shows it: its shapes become the canvas's, with a green frame around the thumbnail.
    ASSERT_TRUE(InputDriver::click(*sub, cellPoint(1)));
    TestUtil::runQueued();
    EXPECT_EQ(cap->demo->snapshotIndex, 1);
    ASSERT_EQ(cap->shapeStore->entries.size(), 1u);
    EXPECT_EQ(cap->shapeStore->entries[0].get(), snapshotShape);
    EXPECT_EQ(sub->grid.deleteBtn->textColor, toolbarColors.text);
    // Once the row's new frame is out and the screen shows it.
    ASSERT_TRUE(waitDrawn(*sub));
    POINT frame = InputDriver::toScreen(*sub, cellPoint(1, 2, 22));
    TestUtil::pumpUntil(
        [frame] {
            HDC screen = GetDC(nullptr);
            const COLORREF c = GetPixel(screen, frame.x, frame.y);
            ReleaseDC(nullptr, screen);
            return c == RGB(0x34, 0xC7, 0x59);
        },
        std::chrono::seconds(10));
    CaptureTest::Png shot = CaptureTest::screenshot(L"demo-snapshot-grid.png");
    EXPECT_EQ(shot.at(frame.x, frame.y) & 0xFFFFFF, 0x34C759u);

    // Dragging snapshot 2 (the shown one) to drop position 4 moves it to index 3; the selection follows it.
    // Each step waits until the row saw the pointer there.
    POINT from = cellPoint(1), to = cellPoint(4, 12);
    ASSERT_TRUE(InputDriver::hover(*sub, POINT{from.x + 1, from.y}));
    ASSERT_TRUE(InputDriver::hover(*sub, from));
    INPUT down = InputDriver::mouseInput(MOUSEEVENTF_LEFTDOWN);
    SendInput(1, &down, sizeof down);
    ASSERT_TRUE(TestUtil::pumpUntil([sub] { return sub->grid.pressed; }));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(InputDriver::hover(*sub, POINT{from.x + (to.x - from.x) * step / 4, from.y}));
    ASSERT_TRUE(TestUtil::pumpUntil([sub] { return sub->grid.dragging && sub->grid.dropIndex == 4; }));
    EXPECT_TRUE(sub->grid.ghost->visual->isVisible());
    INPUT up = InputDriver::mouseInput(MOUSEEVENTF_LEFTUP);
    SendInput(1, &up, sizeof up);
    ASSERT_TRUE(TestUtil::pumpUntil([sub] { return !sub->grid.pressed; }));
    EXPECT_EQ(cap->demo->snapshots[3].get(), made[1]);
    EXPECT_EQ(cap->demo->snapshots[1].get(), made[2]);
    EXPECT_EQ(cap->demo->snapshotIndex, 3);
    EXPECT_TRUE(cap->demo->snapshotsModified);
    EXPECT_FALSE(sub->grid.ghost->visual->isVisible());
}

}  // namespace
