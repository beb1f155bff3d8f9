// Start-up steps, the clipboard de-duplication, the idle release, the full-screen check and the shutdown order.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "App/App.h"
#include "App/Startup.h"
#include "App/Tray.h"
#include "Capture/WinCap.h"
#include "Core/SettingFixture.h"
#include "Nimb/Lang.h"
#include "Setting/WinSetting.h"
#include "Support/ProcessTestSupport.h"

using namespace ProcessTest;
using Item = Setting::ClipboardItem;

namespace {

Item text(const std::wstring& id, const std::wstring& body, std::vector<std::wstring> tags = {}) {
    Item item;
    item.id = id;
    item.type = L"text";
    item.text = body;
    item.tags = std::move(tags);
    return item;
}

// The size is always 40 by 30, so two images from here share the key made of hash and size exactly
// when their hashes are equal; the path may be empty.
Item image(const std::wstring& id, uint32_t hash, const std::wstring& path, std::vector<std::wstring> tags = {}) {
    Item item;
    item.id = id;
    item.type = L"image";
    item.hash = hash;
    item.width = 40;
    item.height = 30;
    item.filePath = path;
    item.tags = std::move(tags);
    return item;
}

Item files(const std::wstring& id, std::vector<std::wstring> paths) {
    Item item;
    item.id = id;
    item.type = L"files";
    item.files = std::move(paths);
    return item;
}

// Keeps the order of the list, so one comparison checks both which items survive and that they
// stay in sequence.
std::vector<std::wstring> ids(const std::vector<Item>& items) {
    std::vector<std::wstring> out;
    for (auto& item : items) out.push_back(item.id);
    return out;
}

// Loads a library by its bare name, after the start-up's limit on library folders when asked, and ends with where
// it came from: 0 the system folder, 1 the program's own folder, 2 not loaded, 3 elsewhere.
const bool kLoadByNameHelper = TestUtil::registerHelper(L"--load-by-name", [](int argc, wchar_t** argv) {
    // The arguments are the program, the helper's switch, the library's name and the mode. Too few
    // of them end with 2, the same code as a library that did not load.
    if (argc < 4) ExitProcess(2);
    // The limit has to come before the load to affect it. It holds for the whole process, which is
    // one reason this runs in a process of its own.
    if (std::wstring(argv[3]) == L"limited") limitLibrarySearch();
    HMODULE module = LoadLibraryW(argv[2]);
    if (!module) ExitProcess(2);
    // A null module means the program itself. The result has no trailing backslash, the form
    // GetSystemDirectoryW returns too, so the two can be compared directly.
    auto folderOf = [](HMODULE m) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(m, path, MAX_PATH);
        std::wstring text = path;
        return text.substr(0, text.rfind(L'\\'));
    };
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring from = folderOf(module);
    if (_wcsicmp(from.c_str(), system) == 0) ExitProcess(0);
    ExitProcess(_wcsicmp(from.c_str(), folderOf(nullptr).c_str()) == 0 ? 1 : 3);
});

}  // namespace

using Startup = SettingFixture;

TEST_F(Startup, SettingIsCleanedAndTheLegacyStateMergedBeforeUse) {
    // The old history lies in a file of its own in the data folder; after the start it is expected
    // under "history" in the local state.
    TestUtil::writeFileBytes(data.file(L"history.json"), R"({"items":[{"id":"h1"}]})");
    // Each entry stands for one rule: a text where a flag belongs, an array where toolPin needs an
    // object, obsolete names, and a capture rectangle that moves to the local state. The language
    // and the "capture" key are valid and must come through unchanged.
    TestUtil::writeFileBytes(
        configFile(),
        utf16File(LR"({"common":{"autoStart":"yes","language":"en-US"},"features":{"chatModel":"x","trayIconStyle2":"2",)"
                  LR"("lastCaptureRect":"1,2,3,4"},"toolPin":[],"shortcutKey":{"cap":"F1","capture":"F2"}})"));
    // The test takes over ownership, because startSetting makes the object the global instance and
    // the test deletes it by hand at the end.
    Setting* setting = open().release();
    Setting* previous = Setting::instance;
    startSetting(setting);
    EXPECT_EQ(Setting::instance, setting);

    // Read back from the file, so the cleaning must already be saved when startSetting returns.
    // Texts keep their JSON quotes here, so an empty result means the entry is gone, not that it
    // holds an empty text.
    Rt::JsonObject disk = configOnDisk();
    EXPECT_EQ(jsonAt(disk, L"common.autoStart"), L"");       // of the wrong type
    EXPECT_EQ(jsonAt(disk, L"common.language"), L"\"en-US\"");
    EXPECT_EQ(jsonAt(disk, L"features.trayIconStyle2"), L"");
    EXPECT_EQ(jsonAt(disk, L"features.chatModel"), L"");     // obsolete
    EXPECT_EQ(jsonAt(disk, L"shortcutKey.cap"), L"");         // obsolete
    EXPECT_EQ(jsonAt(disk, L"shortcutKey.capture"), L"\"F2\"");
    EXPECT_EQ(jsonAt(disk, L"toolPin"), L"{}");
    Rt::JsonObject local = setting->loadLocal();
    EXPECT_EQ(jsonAt(local, L"history"), LR"({"items":[{"id":"h1"}]})");
    EXPECT_EQ(jsonAt(local, L"state.lastCaptureRect"), L"\"1,2,3,4\"");

    // The global goes back first, so that it does not point at the deleted object.
    Setting::instance = previous;
    delete setting;
}

// Ten items become seven. t2 equals t1 once line ends are unified and trailing white space is cut,
// while t3 has a space where t1 has a line break and stays. f2 equals f1 despite order, case and
// the "." step; f4 repeats f3. The two html items stay, since such kinds are told apart by id
// alone.
TEST(ClipboardDedupe, LaterCopiesOfTheSameContentGoAndGiveTheirTags) {
    std::vector<Item> items = {
        text(L"t1", L"hello\r\nworld", {L"a"}),
        text(L"t2", L"hello\nworld  \n\t", {L"b", L"a"}),  // the same after normalising
        text(L"t3", L"hello world"),
        files(L"f1", {L"C:\\A\\x.txt", L"C:\\B\\y.txt"}),
        files(L"f2", {L"c:\\b\\Y.TXT", L"C:\\A\\.\\x.txt"}),  // the same set
        files(L"f3", {L"C:\\A\\x.txt"}),
        image(L"i1", 7, L""),
        files(L"f4", {L"C:\\A\\x.txt"}),
        Item{L"o1", L"html"},
        Item{L"o2", L"html"},
    };
    ASSERT_TRUE(dedupeClipboardItems(items));
    EXPECT_EQ(ids(items), (std::vector<std::wstring>{L"t1", L"t3", L"f1", L"f3", L"i1", L"o1", L"o2"}));
    // t2 brings b and a; a is already there, so only b is added, behind the first copy's own tags.
    EXPECT_EQ(items[0].tags, (std::vector<std::wstring>{L"a", L"b"}));

    std::vector<Item> unique = {text(L"a", L"x"), text(L"b", L"y"), image(L"c", 1, L"")};
    // The result tells whether anything was dropped; false goes with an untouched list.
    EXPECT_FALSE(dedupeClipboardItems(unique));
    EXPECT_EQ(unique.size(), 3u);
}

TEST(ClipboardDedupe, ImageFileOfADroppedCopyIsDeletedUnlessTheFirstUsesIt) {
    TestUtil::TempDir dir;
    for (auto* name : {L"first.png", L"second.png", L"shared.png"}) TestUtil::writeFileBytes(dir.file(name), "png");
    std::vector<Item> items = {
        image(L"i1", 7, dir.file(L"first.png")),
        image(L"i2", 7, dir.file(L"second.png"), {L"kept"}),  // same image, own file: deleted
        image(L"i3", 9, dir.file(L"shared.png")),
        image(L"i4", 9, dir.file(L"SHARED.png")),             // same file as the first copy: kept
    };
    // i2 matches i1 by hash and size but has its own file, which goes with it. i4 names i3's file
    // in other letter case, so the paths must be compared without case, or the surviving item
    // would lose its image.
    ASSERT_TRUE(dedupeClipboardItems(items));
    EXPECT_EQ(ids(items), (std::vector<std::wstring>{L"i1", L"i3"}));
    EXPECT_EQ(items[0].tags, std::vector<std::wstring>{L"kept"});
    EXPECT_TRUE(fileExists(dir.file(L"first.png")));
    EXPECT_FALSE(fileExists(dir.file(L"second.png")));
    EXPECT_TRUE(fileExists(dir.file(L"shared.png")));
}

TEST(ClipboardDedupe, ContentKeysFollowTheKind) {
    EXPECT_EQ(clipTextHash(L""), 0x14650FB0739D0383ull);
    // One step per character: xor with its code (0x61 for "a"), then multiply, wrapping at 64
    // bits. The empty text gives the bare starting value.
    EXPECT_EQ(clipTextHash(L"a"), (0x14650FB0739D0383ull ^ 0x61) * 0x100000001B3ull);
    auto keys = [](const Item& item) { return clipboardContentKeys(item); };
    // The length in the key is that of the normalised text: "ab \r\n" counts as 2, not 5.
    EXPECT_EQ(keys(text(L"t", L"ab \r\n")), std::vector<std::wstring>{L"t|2|" + std::to_wstring(clipTextHash(L"ab"))});
    // An image has two keys, its content and its file. The path is resolved and lowercased first,
    // so "X\..\Y" becomes "y".
    EXPECT_EQ(keys(image(L"i", 5, L"C:\\X\\..\\Y\\P.png")),
              (std::vector<std::wstring>{L"i|5|40x30", L"p|c:\\y\\p.png"}));
    // A single file gets the same "p|" form as an image's path, not the "f|" form of a list.
    EXPECT_EQ(keys(files(L"f", {L"C:\\One"})), std::vector<std::wstring>{L"p|c:\\one"});
    // For several files the empty path is left out and the rest are lowercased and sorted, each
    // ended by a line break, so the order of copying does not matter.
    EXPECT_EQ(keys(files(L"f", {L"C:\\b", L"", L"C:\\A"})), std::vector<std::wstring>{L"f|c:\\a\nc:\\b\n"});
    EXPECT_EQ(keys(Item{L"z", L"rtf"}), std::vector<std::wstring>{L"x|z"});
}

TEST(WaitPid, WaitsForTheProcessToEndAndIgnoresWhatIsNotAProcessId) {
    auto start = std::chrono::steady_clock::now();
    // Trailing letters, a negative number and a number beyond 32 bits: each must return without
    // waiting, hence one short limit for all three.
    waitForProcess(L"12ab");
    waitForProcess(L"-5");
    waitForProcess(L"99999999999");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    HANDLE helper = TestUtil::holdClipboardInOtherProcess(400);
    ASSERT_TRUE(helper);
    waitForProcess(std::to_wstring(GetProcessId(helper)));
    // With a timeout of zero this only asks whether the helper has already ended, which proves
    // that waitForProcess did the waiting.
    EXPECT_EQ(WaitForSingleObject(helper, 0), WAIT_OBJECT_0);
    CloseHandle(helper);
}

TEST(IdleRelease, TwoRequestsReleaseOnceAfterTheSecond) {
    App* previous = App::current();
    App::instance = nullptr;
    ASSERT_TRUE(createApp());
    uint32_t before = idleReleaseCount;
    App::scheduleIdleRelease();
    // The condition is never true, so this just runs the message loop for the full 600 ms, leaving
    // the first request pending.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(600));
    auto second = std::chrono::steady_clock::now();
    App::scheduleIdleRelease();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return idleReleaseCount != before; }, std::chrono::seconds(20)));
    // Measured from the second request: a release still timed from the first would come about 600
    // ms too early.
    EXPECT_GE(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(1150));
    // Leaves time for a wrong second release to show before the count is checked.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(idleReleaseCount, before + 1);
    App::destroy(App::instance);
    App::instance = previous;
}

TEST(IdleRelease, AShorterRequestBringsAPendingLongerOneForward) {
    App* previous = App::current();
    App::instance = nullptr;
    ASSERT_TRUE(createApp());
    uint32_t before = idleReleaseCount;
    App::scheduleIdleRelease(60000);
    App::scheduleIdleRelease(300);
    // The 20 second limit is well below the first request's 60 seconds, so only the 300 ms request
    // can end this wait in time.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return idleReleaseCount != before; }, std::chrono::seconds(20)));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(idleReleaseCount, before + 1);
    App::destroy(App::instance);
    App::instance = previous;
}

TEST(Fullscreen, OnlyAnUncaptionedWindowCoveringItsMonitorCounts) {
    runInDesktop([] {
        MONITORINFO info{sizeof info};
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        RECT m = info.rcMonitor;
        auto popup = [&](int inset) {
            return CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, m.left + inset, m.top + inset,
                                   m.right - m.left - 2 * inset, m.bottom - m.top - 2 * inset, nullptr, nullptr,
                                   nullptr, nullptr);
        };
        // The border of the tolerance: one pixel short on every side still counts as covering the
        // monitor, two do not.
        HWND onePixelIn = popup(1), twoPixelsIn = popup(2);
        EXPECT_TRUE(isFullscreenWindow(onePixelIn));
        EXPECT_FALSE(isFullscreenWindow(twoPixelsIn));
        HWND captioned = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                         nullptr, nullptr);
        ShowWindow(captioned, SW_SHOWMAXIMIZED);
        // Reaches 8 pixels past the monitor on every side, so size cannot be what rules this
        // window out; only its caption can.
        SetWindowPos(captioned, nullptr, m.left - 8, m.top - 8, m.right - m.left + 16, m.bottom - m.top + 16,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(IsZoomed(captioned));
        EXPECT_FALSE(isFullscreenWindow(captioned));
        EXPECT_FALSE(isFullscreenWindow(GetDesktopWindow())) << "the desktop";
        for (HWND w : {onePixelIn, twoPixelsIn, captioned}) DestroyWindow(w);
    });
}

TEST(Shutdown, TearsDownEveryGlobalInOrderAndReleasesTheApp) {
    runInDesktop([] {
        App* previousApp = App::current();
        Setting* previousSetting = Setting::instance;
        Lang* previousLang = Lang::instance;
        App::instance = nullptr;
        ASSERT_TRUE(createApp());
        TestUtil::TempDir data, exe;
        // Made with new and not deleted here: shutdownApplication has to dispose of it and clear
        // the pointer.
        Setting::instance = new Setting(data.path(), exe.path());
        Lang::instance = nullptr;
        loadLanguage();
        createTray();
        WinSetting::show(0);
        WinCap::init(0);
        runGuard = std::make_unique<RunGuard>();
        TestUtil::pumpUntil([] { return WinCap::instance != nullptr; });  // the window opens after its grab
        ASSERT_TRUE(Tray::instance && WinSetting::instance && WinCap::instance && Lang::instance);
        // Kept now, because the object that holds the handle is gone after the shutdown.
        HWND settingsWindow = WinSetting::instance->hwnd;

        shutdownApplication();
        EXPECT_FALSE(Tray::instance);
        EXPECT_FALSE(WinSetting::instance);
        EXPECT_FALSE(WinCap::instance);
        EXPECT_FALSE(IsWindow(settingsWindow));
        EXPECT_FALSE(Lang::instance);
        EXPECT_FALSE(Setting::instance);
        EXPECT_FALSE(runGuard);
        // The teardown has two stages: shutdownApplication leaves the App alive but without
        // windows, and releaseApp then removes the App itself.
        ASSERT_TRUE(App::instance);
        EXPECT_TRUE(App::instance->windows.empty());

        releaseApp();
        EXPECT_FALSE(App::instance);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // releaseApp ended COM for this thread
        App::instance = previousApp;
        Setting::instance = previousSetting;
        Lang::instance = previousLang;
    });
}

// A library planted beside the program under the name of a system library is what a load by name finds first; after
// the start-up's first step the system's own library loads in its place.
TEST(LibrarySearch, ALibraryBesideTheProgramNeverStandsInForASystemLibrary) {
    TestUtil::TempDir dir;
    const std::wstring program = dir.file(L"Tests.exe");
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A link is enough and costs nothing; a copy where the folders lie on different drives.
    ASSERT_TRUE(CreateHardLinkW(program.c_str(), self, nullptr) || CopyFileW(self, program.c_str(), FALSE));
    // Any loadable library will do, as only its file name and folder matter to the search.
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\test_dorn.dll").c_str(), dir.file(L"wtsapi32.dll").c_str(), FALSE));

    struct Case {
        const wchar_t* mode;
        DWORD from;
    };
    // The "open" run proves that the planted library really is found first; without it, the 0 of
    // the "limited" run would show nothing.
    for (const Case& c : {Case{L"open", 1}, Case{L"limited", 0}}) {
        SCOPED_TRACE(testing::Message() << c.mode);
        // The helper's arguments follow the quoted path. The string must be writable, since
        // CreateProcessW may change the command line it is given.
        std::wstring cmd = L"\"" + program + L"\" --load-by-name wtsapi32.dll " + c.mode;
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.path().c_str(),
                                   &si, &pi));
        // Outside the helper's codes 0 to 3, so a process that hangs or gives no exit code cannot
        // pass for an answer.
        DWORD code = 1000;
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
        else TerminateProcess(pi.hProcess, 1000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(code, c.from);
    }
}
