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
    // Static because the window procedure is a captureless lambda and cannot reach an instance.
    // Ticks go to one shake at a time, so a test sets this after making its PinShake and clears it
    // before that PinShake goes out of scope.
    static PinShake* shake;
    HWND hwnd = nullptr;
    explicit ShakeWindow(bool topMost) {
        // A window class is registered once per process and a second RegisterClassW of the same
        // name fails, so the flag is shared by all instances while each one makes its own window.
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
        // The second argument of PinShake::start. Each case sets it to match the band the window
        // starts in, and the window has to end in that band.
        bool startsTopMost, keep;
    } cases[] = {{"top-most pin", true, true}, {"pin that is not top-most", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShakeWindow window(c.startsTopMost);
        PinShake shake;
        ShakeWindow::shake = &shake;
        shake.start(window.hwnd, c.keep);
        EXPECT_TRUE(window.topMost()) << "raised while it shakes";
        // Three steps in, the window stands away from its origin. A restart that took the current
        // position as the new origin would then end somewhere other than 300, 200.
        TestUtil::pumpUntil([&] { return shake.step >= 3; });
        shake.start(window.hwnd, c.keep);  // again while it runs, away from the origin
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return !shake.active; }, std::chrono::seconds(10)));
        EXPECT_EQ(window.position().x, 300);
        EXPECT_EQ(window.position().y, 200);
        // Both windows are raised during the shake, so the second case also proves that the raise
        // is undone at the end.
        EXPECT_EQ(window.topMost(), c.startsTopMost);
        ShakeWindow::shake = nullptr;
    }
}

TEST(PinShake, StepsWobbleByFadingOffsets) {
    ShakeWindow window(true);
    PinShake shake;
    shake.start(window.hwnd, true);
    // With the timer gone no tick arrives on its own, so each call in the loop below is exactly
    // one step.
    KillTimer(window.hwnd, kPinShakeTimer);  // stepped by hand
    std::vector<int> offsets;
    while (shake.tick(window.hwnd)) offsets.push_back(window.position().x - 300);
    // tick returns true for each of the eight displaced steps, which come in pairs to the right
    // and left that shrink by 2. The ninth call returns false and puts the window back at 300, so
    // its position is not in the list.
    EXPECT_EQ(offsets, (std::vector<int>{8, -8, 6, -6, 4, -4, 2, -2}));
    EXPECT_EQ(window.position().x, 300);
    EXPECT_FALSE(shake.tick(window.hwnd));
}

// A z-order change as the system announces it to the window before making it; where the window would go.
static HWND announcedInsertAfter(HWND window, HWND after, UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) {
    // The message carries a pointer to this structure, and whoever handles it may rewrite
    // hwndInsertAfter. Sending it by hand moves nothing, so a test can ask what would happen
    // without changing the z-order.
    WINDOWPOS pos{window, after, 0, 0, 0, 0, flags};
    SendMessageW(window, WM_WINDOWPOSCHANGING, 0, LPARAM(&pos));
    return pos.hwndInsertAfter;
}

TEST(TopMostKeeper, GuardedWindowStaysTopMost) {
    ShakeWindow plain(false), other(true), guarded(true);
    bool stay = true;
    int reasserted = 0;
    // Without a keeper the announced changes go through as asked.
    EXPECT_EQ(announcedInsertAfter(guarded.hwnd, HWND_NOTOPMOST), HWND_NOTOPMOST);
    // The first callback is asked whether the window should stay top-most, the second runs when
    // the keeper has put it back. Both capture locals by reference, so changing stay later
    // switches the keeper without installing it again.
    ASSERT_TRUE(installTopMostKeeper(guarded.hwnd, {[&] { return stay; }, [&] { ++reasserted; }}));

    struct Case {
        const char* name;
        HWND after;
        UINT flags;
        // True when the change would take the window out of the top-most band. Going behind a
        // window outside the band does that, while going behind another top-most window or to
        // HWND_TOP does not.
        bool putBack;
    } cases[] = {
        {"out of the band", HWND_NOTOPMOST, SWP_NOMOVE | SWP_NOSIZE, true},
        {"to the bottom", HWND_BOTTOM, SWP_NOMOVE | SWP_NOSIZE, true},
        {"after a window outside the band", plain.hwnd, SWP_NOMOVE | SWP_NOSIZE, true},
        {"after another top-most window", other.hwnd, SWP_NOMOVE | SWP_NOSIZE, false},
        {"to the top", HWND_TOP, SWP_NOMOVE | SWP_NOSIZE, false},
        {"no z-order change", HWND_BOTTOM, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = reasserted;
        const HWND result = announcedInsertAfter(guarded.hwnd, c.after, c.flags);
        // A harmless change must come back untouched and leave the counter alone. With
        // SWP_NOZORDER even HWND_BOTTOM stays as it was, because the system ignores that field
        // then.
        EXPECT_EQ(result, c.putBack ? HWND_TOPMOST : c.after);
        EXPECT_EQ(reasserted, before + (c.putBack ? 1 : 0));
    }
    // A real move out of the band ends in it.
    SetWindowPos(guarded.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(guarded.topMost());

    // Wine keeps WS_EX_TOPMOST out of SetWindowLongPtr's reach; where the style does drop, the keeper puts it back.
    SetWindowLongPtrW(guarded.hwnd, GWL_EXSTYLE, GetWindowLongPtrW(guarded.hwnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);
    EXPECT_TRUE(guarded.topMost());

    // Nothing is kept while the pin does not ask for it.
    stay = false;
    // The real moves above may have raised the counter by a number this test does not fix, so the
    // checks below count from here.
    const int seen = reasserted;
    EXPECT_EQ(announcedInsertAfter(guarded.hwnd, HWND_NOTOPMOST), HWND_NOTOPMOST);
    SetWindowPos(guarded.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(guarded.topMost());
    EXPECT_EQ(reasserted, seen);

    // The style is gone while the pin asks to stay: the next extended-style change restores it at once.
    stay = true;
    // Old and new style are both the present one, already without WS_EX_TOPMOST. The message
    // therefore reports no difference, and the keeper has to act on the window's state and not on
    // the change.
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
        // The two answers are independent: a .gif is both, an .apng only video, a .png only an
        // image. Case is ignored and the last dot decides, but a dot in a folder name, as in v1.2,
        // gives no extension.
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
        // The scheme matches in any case, but a space spoils the address. A bare host name, a
        // mailto address and the empty string are not taken as URLs.
        bool url;
    } urls[] = {{L"HTTPS://example.com/x", true}, {L"ftp://host", true},     {L"https://a b", false},
                {L"example.com", false},          {L"mailto:a@b.c", false}, {L"", false}};
    for (const Url& u : urls) EXPECT_EQ(looksLikeUrl(u.text), u.url) << u.text;
}

TEST(PinText, FolderItemCounts) {
    TestUtil::TempDir dir;
    // Makes a folder with n empty files named 0 to n - 1 and returns its path.
    auto fill = [&](const std::wstring& name, int n) {
        std::wstring folder = dir.file(name);
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < n; ++i) TestUtil::writeFileBytes(folder + L"\\" + std::to_wstring(i), "");
        return folder;
    };
    EXPECT_TRUE(isDirectoryPath(dir.path()));
    EXPECT_FALSE(isDirectoryPath(dir.file(L"missing")));
    Lang::load(L"en-US");
    // The two sides of the limit: 999 is still given exactly, and from 1000 on the text says
    // 1000+. The language is loaded first because the expected texts are the English ones.
    std::wstring few = fill(L"few", 999), many = fill(L"many", 1000);
    EXPECT_EQ(folderItemCountText(few), L"999 items");
    EXPECT_EQ(folderItemCountText(many), L"1000+ items");
    EXPECT_EQ(folderItemCountText(dir.file(L"missing")), L"0 items");
}
