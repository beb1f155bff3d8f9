// The demo canvas on the real window under Wine, opened as "--enter=canvas" opens it: the default tool, snapshots
// saved as a numbered series (files checked with ImageMagick), the questions before work is lost, mouse-through
// over the board, the whiteboard's edge drag, the demo recording's frame and clock, and the slide-show control
// through a fake automation object and a renamed helper process.
#include <gtest/gtest.h>

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "CaptureTestSupport.h"
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Nimb/Modal.h"
#include "Support/DialogDriver.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/AnimRecording.h"
#include "Video/CapVideo.h"

namespace {

constexpr LONG_PTR kThrough = WS_EX_LAYERED | WS_EX_TRANSPARENT;

// "FORMAT WIDTHxHEIGHT" of each picture file (its first frame) as one run of ImageMagick reads them, or all it said
// for a file it did not read.
std::vector<std::string> identify(const std::vector<std::wstring>& files) {
    const std::wstring out = TestUtil::moduleDir() + L"\\identify-" + TestUtil::processTag() + L".txt";
    DeleteFileW(out.c_str());
    std::string command = "identify";
    for (const std::wstring& file : files) command += " '" + CaptureTest::unixPath(file) + "'";
    CaptureTest::runUnix(command + " > '" + CaptureTest::unixPath(out) + "' 2>&1");
    const std::string text = TestUtil::readFileBytes(out);
    std::vector<std::string> found;
    for (const std::wstring& file : files) {
        // Its line starts with its name, followed by the frame number in a file of several frames:
        // "NAME[0] FORMAT WIDTHxHEIGHT ...".
        const std::string name = CaptureTest::unixPath(file);
        std::string line;
        for (size_t at = 0; at < text.size() && line.empty();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const char after = text.compare(at, name.size(), name) == 0 ? text[at + name.size()] : 0;
            if (after == ' ' || after == '[') line = text.substr(at, end - at);
            at = end + 1;
        }
        const size_t first = line.find(' '), second = first == std::string::npos ? first : line.find(' ', first + 1),
                     third = second == std::string::npos ? second : line.find(' ', second + 1);
        found.push_back(third == std::string::npos ? text : line.substr(first + 1, third - first - 1));
    }
    return found;
}

std::string identify(const std::wstring& file) { return identify(std::vector<std::wstring>{file})[0]; }

// A scratch folder beside the test program (on drive Z:, where ImageMagick reaches it), emptied at the end.
struct ZDir {
    std::wstring path;
    ZDir() {
        static int counter = 0;
        path = TestUtil::moduleDir() + L"\\demo-" + TestUtil::processTag() + L"-" + std::to_wstring(++counter);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~ZDir() {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do DeleteFileW(file(found.cFileName).c_str());
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring file(const std::wstring& name) const { return path + L"\\" + name; }
};

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class DemoCanvas : public TempSettingTest {
protected:
    static void SetUpTestSuite() {
        CaptureTest::ensureApp();
        Lang::load(L"en-US");
    }
    void SetUp() override {
        TempSettingTest::SetUp();
        CaptureTest::xdotool("mousemove 1500 900");
    }
    void TearDown() override {
        if (SettingUi::Modal::current) SettingUi::Modal::current->finish(false, false);
        CaptureTest::closeCapture();
        TempSettingTest::TearDown();
    }
    // The canvas as the command line "--enter=canvas" opens it.
    WinCap* open() {
        AppContext::instance->args[L"--enter"] = L"canvas";
        WinCap* cap = CaptureTest::openCapture();
        if (cap) cap->ensureAnnotation();
        return cap && cap->demo ? cap : nullptr;
    }
    // A rectangle shape on the canvas.
    static ShapeBase* addBox(WinCap* cap, float left) {
        auto box = std::make_unique<ShapeRect>(cap);
        box->setBox(D2D1::RectF(left, 100, left + 200, 300));
        ShapeBase* raw = box.get();
        cap->shapeStore->append(std::move(box));
        return raw;
    }
    // Saves the snapshots, typing name into the save dialog.
    static void saveAs(WinCap* cap, const std::wstring& name) {
        std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), [name](HWND dialog) {
            SetWindowTextW(GetDlgItem(dialog, 1152), name.c_str());
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        cap->saveSnapshotAs();
        driver.join();
    }
    static std::wstring modalText() {
        return SettingUi::Modal::current ? SettingUi::Modal::current->options.message : L"<no question>";
    }
};

}  // namespace

TEST_F(DemoCanvas, DefaultToolFollowsTheSetting) {
    const struct {
        int setting;
        const wchar_t* tool;
    } cases[] = {{0, L"laser"}, {1, L"pen"}, {2, L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        setting->setFeatureInt(L"demoDefaultTool", c.setting);
        WinCap* cap = open();
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(cap->toolCap);
        EXPECT_EQ(cap->toolCap->currentTool, c.tool);
        CaptureTest::closeCapture();
    }
}

TEST_F(DemoCanvas, SnapshotsAreSavedAsANumberedSeriesAndExistingFilesAreAskedAbout) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    for (int i = 0; i < 3; ++i) {
        addBox(cap, 100.0f + 250 * i);
        ASSERT_TRUE(cap->handleCommand(L"cmd_demo_snapshot"));
    }
    ASSERT_EQ(cap->demo->snapshots.size(), 3u);
    EXPECT_EQ(cap->demo->snapshots[2]->shapes.size(), 3u);
    EXPECT_TRUE(cap->demo->snapshotsModified);

    ZDir dir;
    const std::string canvasSize = "PNG " + std::to_string(int(cap->width)) + "x" + std::to_string(int(cap->height));
    saveAs(cap, dir.file(L"talk.png"));
    EXPECT_EQ(identify({dir.file(L"talk-1.png"), dir.file(L"talk-2.png"), dir.file(L"talk-3.png")}),
              std::vector<std::string>(3, canvasSize));
    EXPECT_FALSE(exists(dir.file(L"talk.png")));
    EXPECT_FALSE(cap->demo->snapshotsModified);

    // A name without extension gets the save format's.
    saveAs(cap, dir.file(L"deck"));
    EXPECT_EQ(identify(dir.file(L"deck-2.png")), canvasSize);

    // An existing file of the series is asked about once; no keeps every file as it was.
    const std::wstring second = dir.file(L"notes-2.png");
    TestUtil::writeFileBytes(second, "mine");
    saveAs(cap, dir.file(L"notes.png"));
    ASSERT_TRUE(SettingUi::Modal::current);
    EXPECT_EQ(modalText(), tr(L"snapshot.overwriteConfirm"));
    SettingUi::Modal::current->finish(false, true);
    ASSERT_TRUE(TestUtil::runQueued());
    EXPECT_EQ(TestUtil::readFileBytes(second), "mine");
    EXPECT_FALSE(exists(dir.file(L"notes-1.png")));
    saveAs(cap, dir.file(L"notes.png"));
    ASSERT_TRUE(SettingUi::Modal::current);
    SettingUi::Modal::current->finish(true, true);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return exists(dir.file(L"notes-3.png")); }, std::chrono::seconds(30)));
    EXPECT_EQ(identify({second, dir.file(L"notes-3.png")}), std::vector<std::string>(2, canvasSize));
}

TEST_F(DemoCanvas, LeavingAsksWhileSnapshotsAreUnsavedOrARecordingRuns) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    cap->createSnapshot();
    ASSERT_EQ(cap->demo->snapshots.size(), 1u);
    ASSERT_TRUE(cap->handleCommand(L"cmd_close"));
    ASSERT_TRUE(SettingUi::Modal::current);
    EXPECT_EQ(modalText(),
              L"Snapshots have unsaved changes that will be lost after exiting the demo canvas. Exit anyway?");
    cap->requestExitDemoCanvas();  // not asked twice
    SettingUi::Modal::current->finish(false, true);
    ASSERT_TRUE(TestUtil::runQueued());
    ASSERT_EQ(WinCap::instance, cap);

    // After a full save it leaves at once...
    ZDir dir;
    saveAs(cap, dir.file(L"all.png"));
    ASSERT_FALSE(cap->demo->snapshotsModified);
    // ...unless a demo recording runs: that would be lost too (a GIF: Wine has no MP4 encoder).
    cap->demo->demoRecordGif = true;
    cap->demo->startDemoRecording();
    ASSERT_TRUE(cap->demo->demoRecording);
    cap->handleCommand(L"cmd_close");
    ASSERT_TRUE(SettingUi::Modal::current);
    EXPECT_EQ(modalText(), tr(L"video.exitRecordingConfirm"));
    SettingUi::Modal::current->finish(true, true);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(10)));
}

TEST_F(DemoCanvas, MouseThroughEscAndSnapshotsShown) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    // Esc with mouse-through on ends mouse-through instead of leaving.
    cap->toggleDemoMouseThrough();
    ASSERT_TRUE(cap->mouseThrough);
    EXPECT_EQ(GetWindowLongPtrW(cap->hwnd, GWL_EXSTYLE) & kThrough, kThrough);
    cap->handleCommand(L"cmd_close");
    EXPECT_FALSE(cap->mouseThrough);
    EXPECT_EQ(WinCap::instance, cap);
    EXPECT_FALSE(SettingUi::Modal::current);

    // A snapshot taken while one is shown shares its background and copies its shapes as they are now.
    addBox(cap, 100);
    cap->createSnapshot();
    ASSERT_EQ(cap->demo->snapshots.size(), 1u);
    cap->toggleDemoMouseThrough();
    cap->toolSub->showSnapshot(0);
    EXPECT_EQ(cap->demo->snapshotIndex, 0);
    EXPECT_FALSE(cap->mouseThrough);
    cap->toggleDemoMouseThrough();  // does nothing while a snapshot is shown
    EXPECT_FALSE(cap->mouseThrough);
    addBox(cap, 400);
    cap->createSnapshot();
    ASSERT_EQ(cap->demo->snapshots.size(), 2u);
    EXPECT_EQ(cap->demo->snapshots[1]->bitmap.Get(), cap->demo->snapshots[0]->bitmap.Get());
    EXPECT_EQ(cap->demo->snapshots[1]->shapes.size(), 2u);
    EXPECT_EQ(cap->demo->snapshotIndex, 0);

    // Closing the shown snapshot keeps its edits, brings the canvas back and mouse-through with it.
    cap->closeSnapshot();
    EXPECT_EQ(cap->demo->snapshotIndex, -1);
    EXPECT_EQ(cap->demo->snapshots[0]->shapes.size(), 2u);
    EXPECT_EQ(cap->shapeStore->entries.size(), 1u);
    EXPECT_TRUE(cap->mouseThrough);
}

TEST_F(DemoCanvas, WhiteboardEdgesAndMouseThroughOverIt) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    cap->enterWhiteboard(0xFFFFFFFF);
    ASSERT_EQ(cap->demo->boardMode, 1);
    const float m = 10 * cap->scale;
    EXPECT_EQ(cap->demo->boardEdgeHit(POINT{5, 500}), 0) << "edges answer only while the board is edited";
    cap->demo->boardFrameEdit = true;
    cap->demo->boardRectangle = D2D1::RectF(400, 300, 1200, 800);
    const struct {
        POINT p;
        int edges;
    } hits[] = {{{LONG(400 - m), 500}, 1}, {{LONG(400 - m - 1), 500}, 0}, {{LONG(1200 + m), 500}, 4},
                {{800, LONG(300 + m)}, 2},  {{800, 800}, 8},                {{1200, 800}, 12},
                {{800, 500}, 0}};
    for (const auto& h : hits) EXPECT_EQ(cap->demo->boardEdgeHit(h.p), h.edges) << h.p.x << "," << h.p.y;

    // The left edge dragged far right stops 80 x DPI before the right edge; each step waits until the canvas has
    // handled it.
    ASSERT_TRUE(CaptureTest::pointAt(*cap, cap->x + 400, cap->y + 500));
    CaptureTest::xdotool("mousedown 1");
    ASSERT_TRUE(TestUtil::pumpUntil([cap] { return cap->demo->boardFrameDrag; })) << "the press took no edge";
    CaptureTest::xdotool("mousemove " + std::to_string(cap->x + 1500) + " " + std::to_string(cap->y + 500));
    ASSERT_TRUE(TestUtil::pumpUntil([cap] { return cap->demo->boardRect().left != 400; })) << "the edge did not move";
    CaptureTest::xdotool("mouseup 1");
    ASSERT_TRUE(TestUtil::pumpUntil([cap] { return !cap->demo->boardFrameDrag; }));
    EXPECT_FLOAT_EQ(cap->demo->boardRect().left, 1200 - 80 * cap->scale);
    EXPECT_FLOAT_EQ(cap->demo->boardRect().right, 1200);
    cap->demo->boardFrameEdit = false;

    // Mouse-through passes outside the narrowed board and is caught inside it; over a slide show it always passes.
    cap->demo->boardRectangle = D2D1::RectF(400, 300, 1200, 800);
    cap->setMouseThrough(true);
    const struct {
        int mode;
        POINT at;
        bool through;
    } cases[] = {{1, {100, 100}, true}, {1, {800, 500}, false}, {3, {800, 500}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.at.x);
        cap->demo->boardMode = c.mode;
        CaptureTest::xdotool("mousemove " + std::to_string(cap->x + c.at.x) + " " + std::to_string(cap->y + c.at.y));
        EXPECT_TRUE(TestUtil::pumpUntil([&] {
            return ((GetWindowLongPtrW(cap->hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0) == c.through;
        }));
    }
    cap->demo->boardMode = 1;
    cap->setMouseThrough(false);
}

TEST_F(DemoCanvas, DemoRecordingRecordsAGifThatIsSavedWithAHistoryItem) {
    setting->setKeyOverlayPos(2);
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    cap->handleCommand(L"cmd_toggle_gif");
    ASSERT_TRUE(cap->demo->demoRecordGif);
    // Starts a recording; its temporary file, once it holds a few frames (unless asked not to wait).
    auto record = [cap](bool frames = false) {
        cap->handleCommand(L"cmd_record_toggle");
        if (!cap->demo->demoRecording || !cap->capVideo || !cap->capVideo->animated) return std::wstring();
        AnimRecordState* animated = cap->capVideo->animated.get();
        if (frames && !TestUtil::pumpUntil([animated] { return animated->framesTaken >= 3; })) return std::wstring();
        return animated->path;
    };
    std::wstring temp = record();
    ASSERT_FALSE(temp.empty());
    ASSERT_TRUE(cap->selectionChrome);
    EXPECT_TRUE(IsWindowVisible(cap->selectionChrome->hwnd));
    EXPECT_TRUE(cap->demo->demoRecPanelOpen);
    // The clock counts while running, a tick a second (the first comes by itself, the second is fired at once),
    // not while paused.
    EXPECT_TRUE(TestUtil::pumpUntil([cap] { return cap->demo->demoRecordSeconds >= 1; }, std::chrono::seconds(20)));
    cap->timerEvent.invoke(DemoRecordingClock);
    EXPECT_GE(cap->demo->demoRecordSeconds, 2);
    cap->handleCommand(L"cmd_record_toggle");
    EXPECT_TRUE(cap->demo->demoRecordingPaused && cap->capVideo->paused);
    const int seconds = cap->demo->demoRecordSeconds;
    cap->timerEvent.invoke(DemoRecordingClock);
    EXPECT_EQ(cap->demo->demoRecordSeconds, seconds) << "a tick while paused counted";
    cap->handleCommand(L"cmd_record_toggle");

    // Saved under a name of the template, as a GIF, with a "record" history item covering the canvas.
    ZDir dir;
    std::wstring offered;
    auto save = [&](const std::wstring& name) {
        std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), [&](HWND dialog) {
            wchar_t text[MAX_PATH] = {};
            GetWindowTextW(GetDlgItem(dialog, 1152), text, MAX_PATH);
            offered = text;
            if (name.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            SetWindowTextW(GetDlgItem(dialog, 1152), name.c_str());
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        cap->saveDemoRecordingAs();
        driver.join();
    };
    save(dir.file(L"demo"));
    EXPECT_TRUE(std::regex_match(offered, std::wregex(LR"(Korvane_Video_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(\.gif)?)")))
        << Nimb::toUtf8(offered);
    const std::wstring saved = dir.file(L"demo.gif");
    EXPECT_EQ(identify(saved).substr(0, 4), "GIF ");
    EXPECT_FALSE(exists(temp));
    EXPECT_FALSE(cap->demo->demoRecording);
    EXPECT_FALSE(IsWindowVisible(cap->selectionChrome->hwnd));
    bool listed = false;
    for (const auto& item : setting->listHistoryItems(true))
        if (item.filePath == saved) {
            listed = true;
            EXPECT_EQ(item.source, L"record");
            EXPECT_EQ(item.width, int(cap->width));
            EXPECT_EQ(item.height, int(cap->height));
            EXPECT_GE(item.dur, 2);
        }
    EXPECT_TRUE(listed);

    // A cancelled dialog deletes the recording.
    temp = record(true);
    ASSERT_FALSE(temp.empty());
    save(L"");
    EXPECT_FALSE(cap->demo->demoRecording);
    EXPECT_FALSE(exists(temp));

    // A copy that fails (the chosen file is held open) keeps the recording as the row's finish keeps one.
    temp = record(true);
    ASSERT_FALSE(temp.empty());
    const std::wstring locked = dir.file(L"locked.gif");
    TestUtil::writeFileBytes(locked, "x");
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const DWORD thread = GetCurrentThreadId();
    std::thread driver = TestUtil::driveDialogOf(thread, [&](HWND dialog) {
        SetWindowTextW(GetDlgItem(dialog, 1152), locked.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        // The dialog asks before it replaces the file: yes.
        struct Find {
            HWND skip, found = nullptr;
        } find{dialog};
        for (int i = 0; i < 200 && !find.found; ++i) {
            Sleep(50);
            EnumThreadWindows(
                thread,
                [](HWND w, LPARAM p) -> BOOL {
                    auto* f = reinterpret_cast<Find*>(p);
                    wchar_t cls[16] = {};
                    GetClassNameW(w, cls, 16);
                    if (w == f->skip || std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
                    f->found = w;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&find));
        }
        if (find.found) PostMessageW(find.found, WM_COMMAND, IDYES, 0);
    });
    cap->saveDemoRecordingAs();
    driver.join();
    CloseHandle(lock);
    EXPECT_EQ(TestUtil::readFileBytes(locked), "x");
    bool kept = exists(temp);
    for (const auto& item : setting->listHistoryItems(true))
        if (item.filePath != saved && item.source == L"record" && exists(item.filePath)) kept = true;
    EXPECT_TRUE(kept) << "the recording is lost";
}

// ---- slide shows

namespace {

constexpr HRESULT kRejected = HRESULT(0x80010001L);

// An automation object whose methods answer by a script: the first `busy` calls of each are refused as busy, then
// each answers `result`. "View" is a property holding another such object.
class FakeDispatch : public IDispatch {
public:
    std::map<std::wstring, int> calls;
    int busy = 0;
    HRESULT result = S_OK;
    FakeDispatch* view = nullptr;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        for (size_t i = 0; i < kNames.size(); ++i)
            if (kNames[i] == names[0]) {
                *ids = DISPID(i + 1);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        const std::wstring& name = kNames[size_t(id) - 1];
        if (name == L"View") {
            if (!view || !result) return E_FAIL;
            result->vt = VT_DISPATCH;
            result->pdispVal = view;
            view->AddRef();
            return S_OK;
        }
        return ++calls[name] <= busy ? kRejected : this->result;
    }

private:
    ULONG refs = 1;
    inline static const std::vector<std::wstring> kNames = {L"View", L"Next", L"Previous", L"Exit"};
};

// A window that records the keys posted to it.
struct KeyWindow {
    static inline std::vector<std::tuple<UINT, WPARAM, LPARAM>> keys;
    HWND hwnd = nullptr;
    KeyWindow() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_KEYDOWN || m == WM_KEYUP) keys.emplace_back(m, wp, lp);
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneTestShow";
            RegisterClassW(&wc);
            registered = true;
        }
        keys.clear();
        hwnd = CreateWindowExW(0, L"KorvaneTestShow", L"show", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
    }
    ~KeyWindow() { DestroyWindow(hwnd); }
};

using Keys = std::vector<std::tuple<UINT, WPARAM, LPARAM>>;

// A window of a given class and title in a copy of this program, named as the presentation program is.
const bool kShowWindowHelper = TestUtil::registerHelper(L"--show-window", [](int argc, wchar_t** argv) {
    if (argc != 5) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = argv[2];
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, argv[2], argv[3], WS_POPUP | WS_VISIBLE, 300, 300, 200, 120, nullptr, nullptr,
                             nullptr, nullptr);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (w && ready) SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
});

}  // namespace

TEST_F(DemoCanvas, SlideShowCallsRetryWhileBusyAndFallBackToKeys) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    FakeDispatch show, view;
    show.view = &view;
    KeyWindow window;
    // The window lets go of the fakes before they end, whatever the test's outcome.
    struct Release {
        WinCap* cap;
        ~Release() {
            cap->demo->slideShowView.Reset();
            cap->demo->slideShowWindow = nullptr;
            cap->demo->boardMode = 0;
        }
    } release{cap};
    cap->demo->slideShowView = &show;
    cap->demo->slideShowWindow = window.hwnd;
    cap->demo->boardMode = 3;

    // Busy three times, then done: the step is made through automation only.
    view.busy = 3;
    cap->demo->slideShowStep(VK_NEXT);
    EXPECT_EQ(view.calls[L"Next"], 4);
    ASSERT_TRUE(TestUtil::runQueued());
    EXPECT_TRUE(KeyWindow::keys.empty());

    // Busy for good: 40 tries 50 ms apart, then the key goes to the show window.
    view.busy = 1000;
    view.calls.clear();
    const auto start = std::chrono::steady_clock::now();
    cap->demo->slideShowStep(VK_PRIOR);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(view.calls[L"Previous"], 40);
    EXPECT_GE(elapsed, std::chrono::milliseconds(39 * 50 - 100));
    ASSERT_TRUE(TestUtil::runQueued());
    EXPECT_EQ(KeyWindow::keys, (Keys{{WM_KEYDOWN, VK_PRIOR, 0}, {WM_KEYUP, VK_PRIOR, 1}}));

    // "Exit" refused: the show window gets Esc down and up, and is forgotten.
    view.busy = 0;
    view.result = E_FAIL;
    KeyWindow::keys.clear();
    cap->stopSlideShow();
    ASSERT_TRUE(TestUtil::runQueued());
    EXPECT_EQ(view.calls[L"Exit"], 1);
    EXPECT_EQ(KeyWindow::keys, (Keys{{WM_KEYDOWN, VK_ESCAPE, 0}, {WM_KEYUP, VK_ESCAPE, 1}}));
    EXPECT_EQ(cap->demo->slideShowWindow, nullptr);
    EXPECT_EQ(cap->demo->slideShowView.Get(), nullptr);
}

TEST_F(DemoCanvas, ShowWindowIsFoundByProcessImageAndClass) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    TestUtil::TempDir dir;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring exe = dir.file(L"PowerPnt.EXE");
    ASSERT_TRUE(CopyFileW(self, exe.c_str(), FALSE));
    const struct {
        const wchar_t* cls;
        const wchar_t* title;
        bool found;
    } cases[] = {{L"screenClass", L"Deck", true}, {L"paneClassDC", L"Deck", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls);
        const std::wstring event = TestUtil::uniqueEventName(L"KorvaneShowReady");
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring cmd = L"\"" + exe + L"\" --show-window " + c.cls + L" " + c.title + L" " + event;
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
        CloseHandle(ready);
        cap->demo->slideShowWindow = nullptr;
        HWND found = cap->demo->findSlideShowWindow();
        DWORD pid = 0;
        if (found) GetWindowThreadProcessId(found, &pid);
        EXPECT_EQ(pid == pi.dwProcessId, c.found);
        if (!c.found) EXPECT_EQ(found, nullptr);
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    cap->demo->slideShowWindow = nullptr;
}
