// The clipboard panel at work under Wine with an edit window of the test in front: keys typed into that window
// reach the panel's search through the keyboard hook, Enter pastes the selected row back into the edit window,
// keys without text close the panel, a click elsewhere closes it, and a pinned panel stays. Also the row buttons:
// a colour value pasted as text, a screenshot copied as a picture (also over a clipboard manager), a row deleted
// from a paged list, a favourite.
#include <windows.h>

#include <memory>

#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"
#include "Core/ClipboardTransfer.h"
#include "Core/HistoryStore.h"
#include "Core/KeyboardTestSupport.h"
#include "Nimb/Util.h"

namespace {

// A top-level window of the test holding an edit control that takes the focus; it records the key-downs that
// reach the edit control. One serves the test suite and goes with it: left open, it is activated when a window of
// another process closes, and takes the keys of a later test.
class EditHelper {
public:
    EditHelper() {
        title = L"KorvanePasteTarget-" + std::to_wstring(GetCurrentProcessId());
        WNDCLASSW wc{};
        wc.lpfnWndProc = frameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvanePasteTarget";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, L"KorvanePasteTarget", title.c_str(), WS_POPUP | WS_VISIBLE, 900, 700, 400, 80,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 400, 80, hwnd, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordingProc)));
        instance = this;
        SetForegroundWindow(hwnd);
        SetFocus(edit);
        TestUtil::pumpUntil([&] { return GetForegroundWindow() == hwnd; }, std::chrono::seconds(5));
    }
    ~EditHelper() {
        DestroyWindow(hwnd);
        instance = nullptr;
    }
    std::wstring text() const {
        wchar_t buffer[512]{};
        SendMessageW(edit, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    void reset() {
        SetWindowTextW(edit, L"");
        keys.clear();
    }
    bool received(unsigned vk) const { return std::find(keys.begin(), keys.end(), vk) != keys.end(); }
    bool type(const std::string& steps) { return KeyboardTest::xdotool(hwnd, title, {steps}); }
    // Screen point to client-free click through the X server, the helper keeping the X focus.
    bool click(POINT screen) {
        return type("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
    }

    HWND hwnd = nullptr, edit = nullptr;
    std::wstring title;
    std::vector<unsigned> keys;
    static inline EditHelper* instance = nullptr;
    static inline WNDPROC editProc = nullptr;

private:
    static LRESULT CALLBACK frameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_SETFOCUS && instance) {
            SetFocus(instance->edit);
            return 0;
        }
        if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    static LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && instance) instance->keys.push_back(unsigned(wParam));
        return CallWindowProcW(editProc, hwnd, msg, wParam, lParam);
    }
};

std::unique_ptr<EditHelper> sharedHelper;

EditHelper& helper() {
    if (!sharedHelper) sharedHelper = std::make_unique<EditHelper>();
    sharedHelper->reset();
    SetForegroundWindow(sharedHelper->hwnd);
    SetFocus(sharedHelper->edit);
    return *sharedHelper;
}

bool pumpFor(const std::function<bool()>& done, int seconds = 20) {
    return TestUtil::pumpUntil(done, std::chrono::seconds(seconds));
}

class PanelPasteTest : public PanelTest {
protected:
    static void TearDownTestSuite() { sharedHelper.reset(); }
    // The panel opened by the hotkey command with the pointer away from the helper, faded in.
    WinClipboard* openWithHotkey() {
        pumpFor([] {
            SetCursorPos(300, 300);
            POINT p{};
            GetCursorPos(&p);
            return p.x == 300 && p.y == 300;
        }, 5);
        WinClipboard::toggle();
        WinClipboard* panel = clipboardPanel;
        if (panel) pumpFor([&] { return panel->opacity >= 1.0f && !panel->fadingIn; }, 10);
        if (panel) RedrawWindow(panel->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return panel;
    }
    // The panel opened on three texts, "abc one" the only one with "abc" in it.
    WinClipboard* openOnThreeTexts() {
        store().saveClipboardItems({textItem(L"new", L"zzz newest", now), textItem(L"abc", L"abc one", now - 60000),
                                    textItem(L"old", L"older", now - 120000)});
        return openWithHotkey();
    }
    bool panelGone() { return pumpFor([] { return clipboardPanel == nullptr; }); }
    int64_t createdAtOf(const std::wstring& id) {
        for (auto& item : store().loadClipboardItems())
            if (item.id == id) return item.createdAt;
        return -1;
    }
    // The visible row of the clipboard item.
    static int visibleIndexOf(const WinClipboard& panel, const std::wstring& id) {
        for (int k = 0; k < int(panel.list.visibleRows.size()); ++k)
            if (panel.list.rows[panel.list.visibleRows[k]].item.id == id) return k;
        return -1;
    }
};

TEST_F(PanelPasteTest, TypingFiltersAndEnterPastesTheSelectedRowIntoTheWindowInFront) {
    EditHelper& front = helper();
    WinClipboard* panel = openOnThreeTexts();
    ASSERT_TRUE(panel && panel->hwnd);
    ASSERT_EQ(GetForegroundWindow(), front.hwnd);

    ASSERT_TRUE(front.type("type --delay 80 abc"));
    ASSERT_TRUE(pumpFor([&] { return panel->list.searchText == L"abc"; }))
        << "search: " << testing::PrintToString(panel->list.searchText);
    EXPECT_EQ(visibleIds(*panel), std::vector<std::wstring>{L"abc"});
    EXPECT_EQ(front.text(), L"") << "typed keys reached the window in front";
    EXPECT_EQ(GetForegroundWindow(), front.hwnd);

    int64_t before = createdAtOf(L"abc");
    ASSERT_TRUE(front.type("key Return"));
    ASSERT_TRUE(pumpFor([&] { return front.text() == L"abc one"; })) << testing::PrintToString(front.text());
    EXPECT_EQ(Nimb::getClipboardText(), L"abc one");
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber());
    EXPECT_TRUE(panelGone()) << "the panel did not fade out";
    EXPECT_GT(createdAtOf(L"abc"), before);
    EXPECT_EQ(rawRows("SELECT COUNT(*) FROM items"), std::vector<std::string>{"3"});
    EXPECT_EQ(rawRows("SELECT id FROM items ORDER BY createdAt DESC LIMIT 1"), std::vector<std::string>{"abc"});
}

// The pointer rests over the list while the typed search shortens it: a move that arrives before the shorter list is
// painted hovers none of the rows that went, and Enter still pastes the row that is left.
TEST_F(PanelPasteTest, APointerMoveBeforeTheFilteredListIsPaintedLeavesEnterOnTheRowLeft) {
    EditHelper& front = helper();
    WinClipboard* panel = openOnThreeTexts();
    ASSERT_TRUE(panel && panel->hwnd);
    ASSERT_EQ(panel->areas.rowRects.size(), 3u);
    const auto& second = panel->areas.rowRects[1];
    const POINT over{LONG((second.left + second.right) / 2), LONG((second.top + second.bottom) / 2)};

    panel->applySearchText(L"abc");
    ASSERT_EQ(visibleIds(*panel), std::vector<std::wstring>{L"abc"});
    panel->onMouseMove(over);
    EXPECT_TRUE(panel->onHookKey(VK_RETURN, true));
    EXPECT_TRUE(pumpFor([&] { return front.text() == L"abc one"; })) << testing::PrintToString(front.text());
    EXPECT_TRUE(panelGone()) << "the panel did not fade out";
}

TEST_F(PanelPasteTest, KeysWithoutTextCloseThePanelAndFunctionKeysStillReachTheWindow) {
    store().saveClipboardItems({textItem(L"a", L"alpha", now)});
    struct Case {
        const char* keys;
        unsigned vk;
        bool closes, reachesFront;
    } cases[] = {
        {"key Left", VK_LEFT, true, false},
        {"key F5", VK_F5, true, true},
        {"key ctrl+b", 'B', false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EditHelper& front = helper();
        WinClipboard* panel = openWithHotkey();
        ASSERT_TRUE(panel && panel->hwnd);
        ASSERT_TRUE(front.type(c.keys));
        if (c.closes) {
            EXPECT_TRUE(panelGone());
        } else {
            pumpFor([&] { return front.received(c.vk); }, 10);
            EXPECT_TRUE(clipboardPanel == panel && panel->hwnd);
            EXPECT_EQ(panel->list.searchText, L"");
        }
        pumpFor([&] { return front.received(c.vk); }, c.reachesFront ? 10 : 1);
        EXPECT_EQ(front.received(c.vk), c.reachesFront);
        EXPECT_EQ(GetForegroundWindow(), front.hwnd);
        if (clipboardPanel) {
            clipboardPanel->closeNow(false);
            ASSERT_TRUE(panelGone());
        }
    }
}

TEST_F(PanelPasteTest, ClickElsewhereClosesAndAPinnedPanelStays) {
    store().saveClipboardItems({textItem(L"a", L"alpha", now)});
    EditHelper& front = helper();
    RECT frontRect{};
    GetWindowRect(front.hwnd, &frontRect);
    POINT elsewhere{frontRect.left + 40, frontRect.top + 40};

    WinClipboard* panel = openWithHotkey();
    ASSERT_TRUE(panel && panel->hwnd);
    ASSERT_TRUE(front.click(elsewhere));
    EXPECT_TRUE(panelGone());
    EXPECT_EQ(GetForegroundWindow(), front.hwnd);

    setting->setFeatureBool(L"clipboardPinned", true);
    panel = openWithHotkey();
    ASSERT_TRUE(panel && panel->pinned);
    front.reset();
    panel->pasteRow(0);
    ASSERT_TRUE(pumpFor([&] { return front.text() == L"alpha"; }));
    ASSERT_TRUE(front.click(elsewhere));
    setting->runCommand(L"restore_pin");  // another command's hotkey
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_TRUE(clipboardPanel == panel && panel->hwnd && IsWindowVisible(panel->hwnd));
    panel->closeNow(false);
    EXPECT_TRUE(panelGone());
}

TEST_F(PanelPasteTest, ColourValuePastesAsTextUnlessTheClipboardIsHeldOpen) {
    store().saveClipboardItems({textItem(L"red", L"#FF0000", now)});
    EditHelper& front = helper();
    WinClipboard* panel = openWithHotkey();
    ASSERT_TRUE(panel && panel->hwnd);
    auto rgbEntry = [&] {
        for (size_t i = 0; i < panel->areas.entryTexts.size(); ++i)
            if (panel->areas.entryTexts[i].rfind(L"rgb", 0) == 0) return int(i);
        return -1;
    };
    auto centre = [&](int e) {
        const D2D1_RECT_F& r = panel->areas.entryRects[e];
        return POINT{LONG((r.left + r.right) / 2), LONG((r.top + r.bottom) / 2)};
    };
    int e = rgbEntry();
    ASSERT_GE(e, 0);
    EXPECT_EQ(panel->areas.entryTexts[e], L"rgb(255, 0, 0)");

    // Another program holds the clipboard open: nothing is set, recorded or pasted.
    Nimb::setClipboardText(L"before");
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        held = OpenClipboard(owner) != FALSE;
        while (!release) Sleep(5);
        CloseClipboard();
        DestroyWindow(owner);
    });
    ASSERT_TRUE(pumpFor([&] { return held.load(); }, 5));
    uint32_t sequence = lastClipboardSequence;
    panel->onMouseDown(centre(e), false);
    EXPECT_FALSE(panel->paste.pending);
    EXPECT_EQ(lastClipboardSequence, sequence);
    release = true;
    holder.join();
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(front.text(), L"");
    EXPECT_EQ(Nimb::getClipboardText(), L"before");
    ASSERT_TRUE(clipboardPanel == panel && panel->hwnd);

    panel->onMouseDown(centre(e), false);
    EXPECT_EQ(Nimb::getClipboardText(), L"rgb(255, 0, 0)");
    EXPECT_EQ(panel->paste.entryFlash, e);
    EXPECT_TRUE(pumpFor([&] { return front.text() == L"rgb(255, 0, 0)"; }));
    EXPECT_TRUE(panelGone());
}

TEST_F(PanelPasteTest, RowButtonsCopyAPictureDeleteFromAPageAndMarkAFavourite) {
    std::wstring shot = png(L"Korvane_shot.png", 30, 20, 0xFF102030);
    std::wstring shotInHistory = shotDir() + L"\\shot.png";
    ASSERT_TRUE(CopyFileW(shot.c_str(), shotInHistory.c_str(), FALSE));
    ASSERT_FALSE(setting->addHistoryItem(shotInHistory, 30, 20, L"capture", {}).empty());
    store().saveClipboardItems({textItem(L"one", L"first", now), textItem(L"two", L"second", now - 1000)});
    WinClipboard* panel = openPanel();
    ASSERT_TRUE(panel->list.paged);

    // The screenshot row: a top-down 32-bit DIB and no file list, also when a clipboard manager opens the clipboard
    // as the copy empties it.
    int k = -1;
    for (int i = 0; i < int(panel->list.visibleRows.size()); ++i)
        if (panel->list.rows[panel->list.visibleRows[i]].kind == L"screenshot") k = i;
    ASSERT_GE(k, 0);
    auto manager = TestUtil::manageClipboardInOtherProcess(L"managed");
    ASSERT_TRUE(manager);
    const bool copied = panel->copyRow(k);
    manager.end();
    ASSERT_TRUE(copied);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_TRUE(dib);
    BITMAPINFOHEADER header{};
    memcpy(&header, GlobalLock(dib), sizeof(header));
    const uint8_t* first = static_cast<const uint8_t*>(GlobalLock(dib)) + sizeof(header);
    uint32_t pixel = 0;
    memcpy(&pixel, first, 4);
    GlobalUnlock(dib);
    GlobalUnlock(dib);
    CloseClipboard();
    EXPECT_EQ(header.biWidth, 30);
    EXPECT_EQ(header.biHeight, -20);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(pixel, 0xFF102030u);
    EXPECT_EQ(panel->paste.flashRow, k);

    // Deleting a clipboard row of the paged list lowers the count without a reload: an item stored meanwhile stays
    // unseen.
    int64_t shown = panel->list.shownCount;
    store().saveClipboardItems({textItem(L"late", L"late", now + 5000), textItem(L"one", L"first", now),
                                 textItem(L"two", L"second", now - 1000)});
    panel->deleteRow(visibleIndexOf(*panel, L"two"));
    EXPECT_EQ(panel->list.shownCount, shown - 1);
    EXPECT_EQ(visibleIndexOf(*panel, L"two"), -1);
    EXPECT_EQ(visibleIndexOf(*panel, L"late"), -1);
    EXPECT_EQ(rawRows("SELECT id FROM items WHERE id = 'two'"), std::vector<std::string>{});

    // The favourite button of the hovered row.
    panel->toggleFavorite(visibleIndexOf(*panel, L"one"));
    Rt::JsonObject local = localOnDisk();
    std::wstring favorites = local.GetNamedObject(L"history").GetNamedArray(L"favorites").Stringify();
    EXPECT_NE(favorites.find(L"\"clipboard:one\""), std::wstring::npos) << favorites;
}

}  // namespace
