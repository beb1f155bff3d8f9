// One area capture through Korvane.exe itself: over a known pattern in its desktop, a dragged selection is shown
// dimmed around with its frame and handles, Enter delivers it (file, clipboard, history, remembered rectangle),
// the copy-only finish action writes no file and Esc delivers nothing; resident, the F1 hotkey starts it. With a
// capture trail, the runs' captures stay on disk and a later run steps back to them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <regex>
#include <thread>

#include "Core/Setting.h"
#include "Core/SingleInstance.h"
#include "Core/TextFile.h"
#include "Core/KeyboardTestSupport.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"
#include "Support/Pixels.h"
#include "Support/ProgramRun.h"
#include "Support/TestUtil.h"
#include "Tool/ToolbarMetrics.h"

using namespace ProcessTest;

namespace {

using ProgramRun::at;
using ProgramRun::jsonEscaped;
using ProgramRun::patternColor;
using DesktopPattern = ProgramRun::PatternScreen;
using Pixels::dimmed;

struct ClipboardFormats {
    bool dibV5 = false, dib = false, png = false;
};

ClipboardFormats clipboardFormats() {
    ClipboardFormats f;
    if (!OpenClipboard(nullptr)) return f;
    f.dibV5 = IsClipboardFormatAvailable(CF_DIBV5);
    f.dib = IsClipboardFormatAvailable(CF_DIB);
    f.png = IsClipboardFormatAvailable(RegisterClipboardFormatW(L"PNG"));
    CloseClipboard();
    return f;
}

void emptyClipboard() {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

const std::wstring kCaptureTitle = L"Korvane 墨川";

class ProgramCapture : public testing::Test {
protected:
    Desktop& desktop = sharedDesktop();
    TestUtil::TempDir shots;
    const RECT area{0, 0, 700, 400};

    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
        ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
        emptyClipboard();
        // The pointer starts away from the pixels the checks read: the capture window's magnifier beside it would
        // cover them.
        ASSERT_TRUE(runShell("xdotool mousemove 1200 800"));
    }

    std::wstring config(int finishAction, const std::wstring& moreFeatures = L"") const {
        std::wstring features = L"\"screenshotDir\":\"" + jsonEscaped(shots.path()) + L"\"" + moreFeatures;
        if (finishAction >= 0) features += L",\"captureFinishAction\":" + std::to_wstring(finishAction);
        return LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
               LR"("updateCheckFreq":3},"features":{)" +
               features + L"}}";
    }

    // Until the screen shows what the check wants (the window paints after each input).
    bool waitScreen(const std::function<bool(const LoadedImage&)>& check, int attempts = 40) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            LoadedImage shot = desktop.screenshot(area);
            if (shot.width == 700 && check(shot)) return true;
            Sleep(250);
        }
        return false;
    }
    bool patternShown() {
        return waitScreen([](const LoadedImage& s) {
            return at(s, 150, 120) == patternColor(150, 120) && at(s, 650, 380) == patternColor(650, 380);
        });
    }
    // The capture window of the process shows the frozen screen dimmed.
    std::optional<WindowInfo> waitCaptureDimmed(Process& korvane) {
        std::optional<WindowInfo> capture;
        waitFor([&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle)) && capture->visible; },
                60000);
        if (!capture || !capture->visible) return std::nullopt;
        // Dimmed, or the pattern window under the pointer proposed at once (undimmed in the accent frame at the edge).
        if (!waitScreen([](const LoadedImage& s) {
                return Pixels::channelDistance(at(s, 200, 180), dimmed(patternColor(200, 180))) <= 3 ||
                       (Pixels::channelDistance(at(s, 200, 180), patternColor(200, 180)) <= 3 &&
                        Pixels::channelDistance(at(s, 1, 140), 0x34C759) <= 8);
            }, 80)) {
            const LoadedImage shot = desktop.screenshot(area);
            if (shot.width == 700)
                std::fprintf(stderr, "capture window not dimmed: (200,180) %06x (pattern %06x), (1,140) %06x\n",
                             unsigned(at(shot, 200, 180)), unsigned(patternColor(200, 180)), unsigned(at(shot, 1, 140)));
            return std::nullopt;
        }
        // Keys go to it once it is the window in front (it may show a moment before it takes the keyboard).
        waitFor([&] { return desktop.foreground() == capture->hwnd; }, 10000);
        return capture;
    }
    // Drags 200 x 150 at (100, 100) and waits for the selection to show.
    void selectArea() {
        ASSERT_TRUE(runShell("xdotool mousemove 100 100 mousedown 1 mousemove 180 160 mousemove 300 250 mouseup 1"));
        ASSERT_TRUE(runShell("xdotool mousemove 600 350"));
        EXPECT_TRUE(waitScreen([](const LoadedImage& s) {
            return at(s, 200, 180) == patternColor(200, 180) && Pixels::channelDistance(at(s, 500, 330), dimmed(patternColor(500, 330))) <= 3;
        })) << "the selection does not show";
    }
    void pressKey(WORD vk) {
        runInDesktop([vk] { KeyboardTest::sendChord({vk}); });
    }
    bool selectionShown() {
        return waitScreen([](const LoadedImage& s) {
            return at(s, 200, 180) == patternColor(200, 180) &&
                   Pixels::channelDistance(at(s, 500, 330), dimmed(patternColor(500, 330))) <= 3;
        });
    }
};

// The local.json of the runs without its capture-trail index.
void dropTrailIndex() {
    const std::wstring local = roamingDataDir() + L"\\local.json";
    std::wstring text;
    Rt::JsonObject doc;
    if (!readTextFile(local, text) || !Rt::JsonObject::TryParse(text, doc) || !doc.HasKey(L"captureTrail")) return;
    doc.Remove(L"captureTrail");
    writeTextFileAtomic(local, doc.Stringify());
}

}  // namespace

TEST_F(ProgramCapture, AutoQuitDragAndEnterDeliverTheSelection) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    std::wstring before = shots.file(L"before.png"), crop = shots.file(L"crop.png");
    ASSERT_TRUE(runShell("import -window root '" + unixPath(before) + "' && convert '" + unixPath(before) +
                         "' -crop 200x150+100+100 +repage '" + unixPath(crop) + "'"));
    DeleteFileW(before.c_str());

    ExeCopy copy(config(-1));
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    ASSERT_TRUE(waitCaptureDimmed(korvane));
    selectArea();
    // The dimmed surroundings, the accent frame just inside the selection, and a handle disc over the middle of
    // the top edge, where beside it the dimmed screen shows.
    EXPECT_TRUE(waitScreen([](const LoadedImage& s) {
        const uint32_t accent = 0x34C759;
        return Pixels::channelDistance(at(s, 100, 180), accent) <= 8 && Pixels::channelDistance(at(s, 299, 180), accent) <= 8 &&
               Pixels::channelDistance(at(s, 160, 100), accent) <= 8 && Pixels::channelDistance(at(s, 160, 249), accent) <= 8 &&
               Pixels::channelDistance(at(s, 99, 180), dimmed(patternColor(99, 180))) <= 3 &&
               Pixels::channelDistance(at(s, 160, 251), dimmed(patternColor(160, 251))) <= 3 &&
               Pixels::channelDistance(at(s, 200, 97), dimmed(patternColor(200, 97))) > 40 &&
               Pixels::channelDistance(at(s, 250, 97), dimmed(patternColor(250, 97))) <= 3 &&
               Pixels::channelDistance(at(s, 97, 97), dimmed(patternColor(97, 97))) > 40;
    })) << "no dim, frame or handles";

    pressKey(VK_RETURN);
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));

    std::vector<std::wstring> files;
    for (const std::wstring& f : TestUtil::filesIn(shots.path()))
        if (f != L"crop.png") files.push_back(f);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::wregex(LR"(Korvane_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)")))
        << files[0];
    const std::wstring saved = shots.file(files[0]);
    auto size = runShell("identify -format '%wx%h' '" + unixPath(saved) + "'");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, "200x150");
    auto ae = runShell("compare -metric AE '" + unixPath(saved) + "' '" + unixPath(crop) + "' null: 2>&1");
    ASSERT_TRUE(ae);
    EXPECT_EQ(ae->substr(0, ae->find_last_not_of(" \r\n") + 1), "0") << "pixels that differ from the screen";

    ClipboardFormats clip = clipboardFormats();
    EXPECT_TRUE(clip.dibV5 && clip.dib && clip.png);

    // local.json of the run: its history holds the file as a capture, and the rectangle is remembered.
    std::wstring text;
    ASSERT_TRUE(readTextFile(roamingDataDir() + L"\\local.json", text));
    Rt::JsonObject doc;
    ASSERT_TRUE(Rt::JsonObject::TryParse(text, doc)) << "local.json";
    EXPECT_EQ(doc.GetNamedObject(L"state").GetNamedString(L"lastCaptureRect"), L"100,100,200,150");
    bool found = false;
    for (const Rt::JsonValue& item : doc.GetNamedObject(L"history").GetNamedArray(L"items")) {
        const Rt::JsonObject o = item.GetObject();
        if (o.GetNamedString(L"filePath", L"") != saved) continue;
        found = true;
        EXPECT_EQ(o.GetNamedString(L"source", L""), L"capture");
    }
    EXPECT_TRUE(found) << "no history item for the file";
}

TEST_F(ProgramCapture, CopyOnlyWritesNoFileAndEscDeliversNothing) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    struct Case {
        const char* name;
        int finishAction;
        WORD key;
        bool image;
    } cases[] = {{"copy only", 3, VK_RETURN, true}, {"Esc", 0, VK_ESCAPE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyClipboard();
        ExeCopy copy(config(c.finishAction));
        Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
        ASSERT_TRUE(waitCaptureDimmed(korvane));
        selectArea();
        pressKey(c.key);
        ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
        EXPECT_TRUE(TestUtil::filesIn(shots.path()).empty());
        EXPECT_EQ(clipboardFormats().dibV5, c.image);
    }
}

TEST_F(ProgramCapture, ResidentF1StartsTheCapture) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    ExeCopy copy(config(-1));
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring messageWindowTitle = L"Nimb_Zoz2av";
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Static", &messageWindowTitle).has_value(); }));
    // The hotkeys are registered while the tray is made: F1 once the program holds it.
    ASSERT_TRUE(waitForHotkeyTaken(0, VK_F1)) << "the program never registered F1";
    pressKey(VK_F1);
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle).has_value(); }, 60000))
        << "no capture window after F1";
    ASSERT_TRUE(waitCaptureDimmed(korvane));
    selectArea();
    pressKey(VK_RETURN);
    EXPECT_TRUE(waitFor([&] { return TestUtil::filesIn(shots.path()).size() == 1; }, 30000));
    EXPECT_TRUE(waitFor([&] { return !desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle).has_value(); }, 30000));
    EXPECT_TRUE(korvane.running()) << "a resident run goes on after the capture";

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);  // a newer version asks it to quit
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

TEST_F(ProgramCapture, TheMainBarSitsUnderTheSelectionAndItsPinButtonLeavesAPinThere) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    ExeCopy copy(config(-1));
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    std::optional<WindowInfo> capture = waitCaptureDimmed(korvane);
    ASSERT_TRUE(capture);
    selectArea();
    // The main bar: left edges lined up, its top 4 pixels below the selection (scale 1).
    auto windowAt = [&](int left, int top) {
        std::optional<WindowInfo> found;
        waitFor([&] {
            for (const WindowInfo& w : desktop.windows(korvane.pid()))
                if (w.visible && w.hwnd != capture->hwnd && w.rect.left == left && w.rect.top == top) found = w;
            return found.has_value();
        }, 10000);
        return found;
    };
    std::optional<WindowInfo> bar = windowAt(100, 254);
    ASSERT_TRUE(bar) << "no bar at (100, 254)";

    // Key "1" and a drag draw a rectangle.
    pressKey('1');
    ASSERT_TRUE(runShell("xdotool mousemove 140 130 mousedown 1 mousemove 200 175 mousemove 260 220 mouseup 1"));
    ASSERT_TRUE(runShell("xdotool mousemove 600 350"));
    EXPECT_TRUE(waitScreen([](const LoadedImage& s) {
        return Pixels::channelDistance(at(s, 140, 175), patternColor(140, 175)) > 60 &&
               Pixels::channelDistance(at(s, 200, 220), patternColor(200, 220)) > 60 &&
               at(s, 200, 175) == patternColor(200, 175);
    })) << "no rectangle";

    // The pin button (the main bar's tenth button, after two separators) leaves a pin where the selection was.
    const ToolbarMetrics::Sizes m = ToolbarMetrics::forToolbarSize(1);
    const float b = m.buttonSize, inset = (b - 8 - m.iconSize) / 2;
    const int pinX = bar->rect.left + int(12 + 24 + (8 - inset) + 9 * b + 2 * 17 + b + b / 2);
    const int pinY = bar->rect.top + int(b / 2);
    ASSERT_TRUE(runShell("xdotool mousemove " + std::to_string(pinX) + " " + std::to_string(pinY) + " click 1"));
    EXPECT_TRUE(waitFor([&] { return !desktop.find(korvane.pid(), L"Nimb", &kCaptureTitle).has_value(); }, 30000))
        << "the capture window stays";
    std::optional<WindowInfo> pin = windowAt(100, 100);
    ASSERT_TRUE(pin) << "no pin at (100, 100)";
    EXPECT_EQ(pin->rect.right - pin->rect.left, 200);
    EXPECT_EQ(pin->rect.bottom - pin->rect.top, 150);
    EXPECT_TRUE(korvane.running()) << "the pin keeps the program";
}

TEST_F(ProgramCapture, TheTrailKeepsTheLastThreeCapturesAndStepsBackToThemAfterARestart) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    TestUtil::TempDir cache;
    const std::wstring trailFolder = cache.file(L"CaptureTrail");
    dropTrailIndex();
    ExeCopy copy(config(3, L",\"captureTrailDepth\":3,\"cacheDir\":\"" + jsonEscaped(cache.path()) + L"\""));
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
        ASSERT_TRUE(waitCaptureDimmed(korvane));
        selectArea();
        pressKey(VK_RETURN);
        ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    }

    std::wstring text;
    ASSERT_TRUE(readTextFile(roamingDataDir() + L"\\local.json", text));
    Rt::JsonObject doc;
    ASSERT_TRUE(Rt::JsonObject::TryParse(text, doc)) << "local.json";
    Rt::JsonArray items = doc.GetNamedObject(L"captureTrail").GetNamedArray(L"items");
    ASSERT_EQ(items.Size(), 3u);
    std::vector<std::wstring> named;
    for (const Rt::JsonValue& value : items) {
        const Rt::JsonObject item = value.GetObject();
        const std::wstring file = item.GetNamedString(L"file");
        EXPECT_TRUE(std::regex_match(file, std::wregex(LR"(trail-\d+-1\.png)"))) << file;
        EXPECT_EQ(item.GetNamedString(L"path"), trailFolder + L"\\" + file);
        EXPECT_EQ(item.GetNamedString(L"annotated"), L"");
        EXPECT_EQ(item.GetNamedString(L"annotatedPath"), L"");
        EXPECT_EQ(std::vector<double>({item.GetNamedNumber(L"left"), item.GetNamedNumber(L"top"),
                                       item.GetNamedNumber(L"right"), item.GetNamedNumber(L"bottom")}),
                  std::vector<double>({100, 100, 300, 250}));
        EXPECT_EQ(item.GetNamedNumber(L"width"), GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(item.GetNamedNumber(L"height"), GetSystemMetrics(SM_CYSCREEN));
        named.push_back(file);
    }
    std::vector<std::wstring> files = TestUtil::filesIn(trailFolder);
    std::sort(files.begin(), files.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(files, named) << "exactly the files of the three items: the oldest capture's file is gone";

    // A fifth run: "," shows the newest stored capture with its selection, "." returns to the live capture.
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    const std::optional<WindowInfo> capture = waitCaptureDimmed(korvane);
    ASSERT_TRUE(capture);
    // Under load a key sent in the moment the window became the one in front was once not answered (a key sent after
    // a pointer action always was); it is sent again then, with what was in front printed, and must be answered.
    pressKey(VK_OEM_COMMA);
    bool shown = waitScreen([](const LoadedImage& s) {
        return at(s, 200, 180) == patternColor(200, 180) &&
               Pixels::channelDistance(at(s, 500, 330), dimmed(patternColor(500, 330))) <= 3;
    }, 24);
    if (!shown) {
        std::printf("no answer to the first \",\" (window in front: %p, capture window: %p); sent again\n",
                    static_cast<void*>(desktop.foreground()), static_cast<void*>(capture->hwnd));
        pressKey(VK_OEM_COMMA);
        shown = selectionShown();
    }
    EXPECT_TRUE(shown) << "no stored selection after \",\"";
    pressKey(VK_OEM_PERIOD);
    // Dimmed, or the window under the pointer proposed (here the pattern over the whole screen): the stored
    // selection's frame is gone either way.
    EXPECT_TRUE(waitScreen([](const LoadedImage& s) {
        return Pixels::channelDistance(at(s, 200, 180), dimmed(patternColor(200, 180))) <= 3 ||
               (Pixels::channelDistance(at(s, 200, 180), patternColor(200, 180)) <= 3 &&
                Pixels::channelDistance(at(s, 100, 175), 0x34C759) > 8);
    })) << "the live capture has no selection";
    pressKey(VK_ESCAPE);
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
    dropTrailIndex();
}

// With no screenshot folder set the capture goes to the profile's Pictures: a real folder inside the Wine prefix,
// not a link out to the host's home.
TEST_F(ProgramCapture, WithNoFolderSetTheCaptureLandsInsideThePrefix) {
    DesktopPattern pattern(desktop.name());
    ASSERT_TRUE(patternShown());
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"captureFinishAction":0}})");
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    ASSERT_TRUE(waitCaptureDimmed(korvane));
    selectArea();
    pressKey(VK_RETURN);
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));

    std::wstring saved;
    std::wstring text;
    Rt::JsonObject doc;
    if (readTextFile(roamingDataDir() + L"\\local.json", text) && Rt::JsonObject::TryParse(text, doc))
        for (const Rt::JsonValue& item : doc.GetNamedObject(L"history").GetNamedArray(L"items"))
            if (item.GetObject().GetNamedString(L"source", L"") == L"capture")
                saved = item.GetObject().GetNamedString(L"filePath", L"");
    ASSERT_FALSE(saved.empty()) << "no history item for the capture";
    ASSERT_NE(GetFileAttributesW(saved.c_str()), INVALID_FILE_ATTRIBUTES) << Nimb::toUtf8(saved);
    // Where the file really is, every link followed, against where the prefix's C: drive really is.
    const std::string file = runShell("realpath -e '" + unixPath(saved) + "'").value_or("");
    const std::string drive = runShell("realpath -e '" + unixPath(L"C:\\") + "'").value_or("");
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(file.rfind(drive.substr(0, drive.find_last_not_of("\n") + 1) + "/users/", 0), 0u)
        << "the capture landed outside the prefix: " << file;
    DeleteFileW(saved.c_str());
}
