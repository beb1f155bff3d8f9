// The helpers both pin kinds share: the shake, the top-most keeper and the text tests.
#include <gtest/gtest.h>

#include <windows.h>

#include "Nimb/Lang.h"
#include "Pin/PinShake.h"
#include "Pin/PinText.h"
#include "Pin/TopMostKeeper.h"
#include "Support/TestUtil.h"

namespace {

// A plain popup that feeds its shake timer to the shake under test.
struct ShakeWindow {
    static PinShake* shake;
    HWND hwnd = nullptr;
    explicit ShakeWindow(bool topMost) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_TIMER && wp == kPinShakeTimer && shake) shake->tick(w);
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"PinHelperTest";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | (topMost ? WS_EX_TOPMOST : 0), L"PinHelperTest", L"", WS_POPUP | WS_VISIBLE,
                               300, 200, 80, 60, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~ShakeWindow() { DestroyWindow(hwnd); }
    bool topMost() const { return GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST; }
    POINT position() const {
        RECT r;
        GetWindowRect(hwnd, &r);
        return {r.left, r.top};
    }
};
PinShake* ShakeWindow::shake = nullptr;

}  // namespace

TEST(PinShake, RepeatedShakesEndAtTheFirstOriginAndKeepTheBand) {
    struct Case {
        const char* name;
        bool startsTopMost, keep;
    } cases[] = {{"top-most pin", true, true}, {"pin that is not top-most", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShakeWindow window(c.startsTopMost);
        PinShake shake;
        ShakeWindow::shake = &shake;
        shake.start(window.hwnd, c.keep);
        EXPECT_TRUE(window.topMost()) << "raised while it shakes";
        TestUtil::pumpUntil([&] { return shake.step >= 3; });
        shake.start(window.hwnd, c.keep);  // again while it runs, away from the origin
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return !shake.active; }, std::chrono::seconds(10)));
        EXPECT_EQ(window.position().x, 300);
        EXPECT_EQ(window.position().y, 200);
        EXPECT_EQ(window.topMost(), c.startsTopMost);
        ShakeWindow::shake = nullptr;
    }
}

TEST(PinShake, StepsWobbleByFadingOffsets) {
    ShakeWindow window(true);
    PinShake shake;
    shake.start(window.hwnd, true);
    KillTimer(window.hwnd, kPinShakeTimer);  // stepped by hand
    std::vector<int> offsets;
    while (shake.tick(window.hwnd)) offsets.push_back(window.position().x - 300);
    EXPECT_EQ(offsets, (std::vector<int>{8, -8, 6, -6, 4, -4, 2, -2}));
    EXPECT_EQ(window.position().x, 300);
    EXPECT_FALSE(shake.tick(window.hwnd));
}

TEST(TopMostKeeper, GuardedWindowStaysTopMost) {
    ShakeWindow other(true), guarded(true);
    bool stay = true;
    int reasserted = 0;
    ASSERT_TRUE(installTopMostKeeper(guarded.hwnd, {[&] { return stay; }, [&] { ++reasserted; }}));
    const UINT still = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

    SetWindowPos(guarded.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, still);
    EXPECT_TRUE(guarded.topMost());
    EXPECT_EQ(reasserted, 1);
    SetWindowPos(guarded.hwnd, HWND_BOTTOM, 0, 0, 0, 0, still);
    EXPECT_TRUE(guarded.topMost());
    EXPECT_EQ(reasserted, 2);
    SetWindowPos(guarded.hwnd, other.hwnd, 0, 0, 0, 0, still);  // after another top-most window: allowed
    EXPECT_EQ(reasserted, 2);

    // Wine keeps WS_EX_TOPMOST out of SetWindowLongPtr's reach; where the style does drop, the keeper puts it back.
    SetWindowLongPtrW(guarded.hwnd, GWL_EXSTYLE, GetWindowLongPtrW(guarded.hwnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);
    EXPECT_TRUE(guarded.topMost());
    int seen = reasserted;

    stay = false;
    SetWindowPos(guarded.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, still);
    EXPECT_FALSE(guarded.topMost()) << "nothing is kept while the pin does not ask for it";
    EXPECT_EQ(reasserted, seen);

    // The style is gone while the pin asks to stay: the next extended-style change restores it at once.
    stay = true;
    STYLESTRUCT change{};
    change.styleOld = change.styleNew = DWORD(GetWindowLongPtrW(guarded.hwnd, GWL_EXSTYLE));
    SendMessageW(guarded.hwnd, WM_STYLECHANGED, WPARAM(GWL_EXSTYLE), LPARAM(&change));
    EXPECT_TRUE(guarded.topMost());
    EXPECT_EQ(reasserted, seen + 1);
    EXPECT_FALSE(installTopMostKeeper(nullptr, {}));
}

TEST(PinText, ExtensionsAndUrls) {
    struct Case {
        const wchar_t* path;
        bool image, video;
    } files[] = {{L"C:\\a\\photo.PNG", true, false}, {L"shot.JpEg", true, false},  {L"a.b.gif", true, true},
                 {L"clip.apng", false, true},        {L"README", false, false},     {L"C:\\v1.2\\notes", false, false},
                 {L"movie.mkv", false, true},        {L"C:\\x\\y.jxl", true, false}};
    for (const Case& c : files) {
        EXPECT_EQ(hasImageExtension(c.path), c.image) << c.path;
        EXPECT_EQ(hasVideoExtension(c.path), c.video) << c.path;
    }
    struct Url {
        const wchar_t* text;
        bool url;
    } urls[] = {{L"HTTPS://example.com/x", true}, {L"ftp://host", true},     {L"https://a b", false},
                {L"example.com", false},          {L"mailto:a@b.c", false}, {L"", false}};
    for (const Url& u : urls) EXPECT_EQ(looksLikeUrl(u.text), u.url) << u.text;
    EXPECT_EQ(trimWhitespace(L" \t a b \r\n"), L"a b");
}

TEST(PinText, FolderItemCounts) {
    TestUtil::TempDir dir;
    auto fill = [&](const std::wstring& name, int n) {
        std::wstring folder = dir.file(name);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < n; ++i) TestUtil::writeFileBytes(folder + L"\\" + std::to_wstring(i), "");
        return folder;
    };
    EXPECT_TRUE(isDirectoryPath(dir.path()));
    EXPECT_FALSE(isDirectoryPath(dir.file(L"missing")));
    Lang::load(L"en-US");
    std::wstring few = fill(L"few", 999), many = fill(L"many", 1000);
    EXPECT_EQ(folderItemCountText(few), L"999 items");
    EXPECT_EQ(folderItemCountText(many), L"1000+ items");
    EXPECT_EQ(folderItemCountText(dir.file(L"missing")), L"0 items");
}
