// Korvane.exe itself: Alt+C opens the selection-translate popup beside the cursor without taking the focus from
// the window in front, copies that window's selection with Ctrl+C, translates it with a provider on a local
// server and keeps the session in config.json; a click elsewhere closes the popup and Alt+C hides an open one.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <regex>
#include <vector>

#include "Core/KeyboardTestSupport.h"
#include "Core/SingleInstance.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Support/ClipboardData.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProcessTestSupport.h"

using namespace ProcessTest;

namespace {

const wchar_t kPopupTitle[] = L"Korvane Quick Translate";

std::optional<RECT> popupRect(const Desktop& desktop, DWORD pid) {
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.title == kPopupTitle && info.visible) return info.rect;
    return std::nullopt;
}

void pressAltC() { runInDesktop([] { KeyboardTest::sendChord({VK_MENU, 'C'}); }); }

// The stored translation history of the copy's config.json, or an empty object.
Rt::JsonObject storedHistory(const std::wstring& folder) {
    std::wstring text;
    Rt::JsonObject config, history;
    if (!readTextFile(folder + L"\\config.json", text) || !Rt::JsonObject::TryParse(text, config)) return history;
    std::wstring stored =
        config.GetNamedObject(L"toolPin", {}).GetNamedObject(L"quickTranslate", {}).GetNamedString(L"history", L"");
    Rt::JsonObject::TryParse(stored, history);
    return history;
}

// The translation provider on a local server, answering "你好" to every request, and a copy of the program that
// asks it.
struct LocalProvider {
    TestUtil::LocalHttpServer server;
    ExeCopy copy{configAsking(server)};

    LocalProvider() {
        TestUtil::LocalHttpServer::Reply answer;
        answer.body = "{\"translation\":[\"\xE4\xBD\xA0\xE5\xA5\xBD\"]}";
        server.route("/trans", answer);
    }
    static std::wstring configAsking(const TestUtil::LocalHttpServer& server) {
        std::wstring origin = server.url("");
        while (!origin.empty() && origin.back() == L'/') origin.pop_back();
        return LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
               LR"("updateCheckFreq":3},"features":{"translateProvider":"youdao"},)"
               LR"("components":{"serviceHosts":{"youdao":")" + origin + LR"("}}})";
    }
};

// The assistant replies of the stored sessions, in order.
std::vector<std::wstring> storedReplies(const std::wstring& folder) {
    std::vector<std::wstring> replies;
    Rt::JsonArray sessions = storedHistory(folder).GetNamedArray(L"sessions", {});
    for (size_t i = 0; i < sessions.Size(); ++i) {
        Rt::JsonArray turns = sessions.GetObjectAt(i).GetNamedArray(L"messages", {});
        for (size_t j = 0; j < turns.Size(); ++j)
            if (turns.GetObjectAt(j).GetNamedString(L"role", L"") == L"assistant")
                replies.push_back(turns.GetObjectAt(j).GetNamedString(L"content", L""));
    }
    return replies;
}

}  // namespace

TEST(ProgramQuickTranslate, AltCTranslatesTheSelectionOfTheWindowInFront) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    LocalProvider provider;
    TestUtil::LocalHttpServer& server = provider.server;
    const ExeCopy& copy = provider.copy;
    const std::wstring db = roamingDataDir() + L"\\clipboard.db";
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((db + suffix).c_str());

    // The window the user works in: an EDIT control with hello selected.
    std::atomic<HWND> edit{nullptr};
    DesktopWindowThread editThread(desktop.name(), [&] {
        HWND window = CreateWindowExW(0, L"EDIT", L"hello world", WS_POPUP | WS_VISIBLE | WS_BORDER, 200, 700, 300,
                                      40, nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(window);
        SetFocus(window);
        SendMessageW(window, EM_SETSEL, 0, 5);
        edit = window;
        return window;
    });
    ASSERT_TRUE(edit.load());
    ASSERT_TRUE(waitFor([&] { return desktop.foreground() == edit; }, 30000));

    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    ASSERT_TRUE(waitForHotkeyTaken(MOD_ALT, 'C')) << "Alt+C was never registered";
    ASSERT_TRUE(desktop.pointerAt(900, 800));

    pressAltC();
    std::optional<RECT> r;
    ASSERT_TRUE(waitFor([&] { return (r = popupRect(desktop, korvane.pid())).has_value(); }, 60000));
    EXPECT_EQ(r->right - r->left, 360);
    EXPECT_EQ(r->bottom - r->top, 520);
    EXPECT_EQ(r->left, 900 + 12) << "beside the cursor";
    EXPECT_EQ(r->top, 800 - 12 - 520);
    EXPECT_EQ(desktop.foreground(), edit.load()) << "the popup took the focus";

    // Ctrl+C copies the selection; the reply lands in a stored session titled with it.
    Rt::JsonObject session;
    ASSERT_TRUE(waitFor([&] {
        Rt::JsonArray sessions = storedHistory(copy.folder()).GetNamedArray(L"sessions", {});
        for (size_t i = 0; i < sessions.Size(); ++i) {
            Rt::JsonObject s = sessions.GetObjectAt(i);
            Rt::JsonArray turns = s.GetNamedArray(L"messages", {});
            if (turns.Size() == 2 && turns.GetObjectAt(1).GetNamedString(L"content", L"") == L"\x4F60\x597D") {
                session = s;
                return true;
            }
        }
        return false;
    }, 60000)) << "no translated session in config.json; history: " << Nimb::toUtf8(storedHistory(copy.folder()).Stringify())
                << "; provider requests: " << server.hits("/trans") << "; clipboard: " << Nimb::toUtf8(Nimb::getClipboardText());
    EXPECT_TRUE(std::regex_match(Nimb::toUtf8(session.GetNamedString(L"id", L"")), std::regex("[0-9A-F]{16}")));
    EXPECT_EQ(session.GetNamedString(L"title", L""), L"hello");
    EXPECT_EQ(session.GetNamedArray(L"messages", {}).GetObjectAt(0).GetNamedString(L"content", L""), L"hello");
    EXPECT_EQ(server.hits("/trans"), 1);
    // A copy by another program afterwards is listed by the clipboard history; the popup's own copy is not. The
    // popup's copy is given time to be read (the program in the virtual desktop may learn of it only from its
    // one-second poll, and reads it 300 ms later); the other copy is waited for in the history.
    const std::string textRows = "SELECT text FROM items WHERE type = 'text' ORDER BY createdAt;";
    waitFor([] { return false; }, 2500);
    ASSERT_TRUE(ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"copied elsewhere")}}));
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> rows = ClipboardData::sqliteRows(db, textRows);
        return std::find(rows.begin(), rows.end(), "copied elsewhere") != rows.end();
    }, 30000)) << "the other program's copy is not in the clipboard history";

    // A click in the EDIT control closes the popup and still reaches the control.
    ASSERT_TRUE(desktop.click(400, 720, 1));
    EXPECT_TRUE(waitFor([&] { return !popupRect(desktop, korvane.pid()); }, 30000)) << "the click did not close it";
    EXPECT_TRUE(waitFor([&] {
        DWORD start = 0, end = 0;
        desktop.inside([&] { SendMessageW(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end)); });
        return start == end;
    }, 10000)) << "the click did not reach the control";

    // Alt+C opens it again and, on the open popup, hides it. The chord is pressed again once the popup has copied
    // the selection (a chord pressed while the popup's own Ctrl+C is on its way meets a held Ctrl).
    desktop.inside([&] { SendMessageW(edit, EM_SETSEL, 0, 5); });
    ASSERT_TRUE(desktop.pointerAt(900, 800));
    pressAltC();
    ASSERT_TRUE(waitFor([&] { return popupRect(desktop, korvane.pid()).has_value(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return Nimb::getClipboardText() == L"hello"; }, 30000)) << "the selection was not copied";
    pressAltC();
    EXPECT_TRUE(waitFor([&] { return !popupRect(desktop, korvane.pid()); }, 60000)) << "Alt+C did not hide it";

    ASSERT_EQ(quitResident(desktop, korvane), std::optional<DWORD>(0));
    EXPECT_EQ(ClipboardData::sqliteRows(db, textRows), std::vector<std::string>{"copied elsewhere"});
}

// Alt+C typed on the keyboard (through the X server) over notepad with a selected text: the popup copies that
// selection, and notepad's menu bar stays inactive after the Alt release (else the program's Ctrl+C and the
// person's next keys go to the menu).
TEST(ProgramQuickTranslate, AltCOverNotepadCopiesItsSelectionAndLeavesItsMenuClosed) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    LocalProvider provider;
    Process korvane(provider.copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    ASSERT_TRUE(waitForHotkeyTaken(MOD_ALT, 'C')) << "Alt+C was never registered";
    Notepad notepad(desktop);
    ASSERT_TRUE(notepad.ready()) << "notepad did not come up in front";
    ASSERT_TRUE(desktop.keys("type --delay 40 'hello notepad'"));
    ASSERT_TRUE(waitFor([&] { return notepad.text() == L"hello notepad"; }, 30000));
    ASSERT_TRUE(desktop.keys("key ctrl+a"));
    ASSERT_TRUE(ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"before")}}));

    // Alt is let go before the letter, as fingers often do: notepad then sees Alt go down and up with nothing
    // between, which opens its menu bar.
    ASSERT_TRUE(desktop.keys("keydown alt keydown c keyup alt keyup c"));
    ASSERT_TRUE(waitFor([&] { return popupRect(desktop, korvane.pid()).has_value(); }, 60000)) << "no popup";
    EXPECT_TRUE(waitFor([&] { return Nimb::getClipboardText() == L"hello notepad"; }, 30000))
        << "the selection was not copied; the clipboard holds " << Nimb::toUtf8(Nimb::getClipboardText());
    EXPECT_FALSE(notepad.menuBarActive()) << "the Alt release left notepad's menu bar active";

    EXPECT_EQ(quitResident(desktop, korvane), std::optional<DWORD>(0));
}

// Every provider on a local server that answers with something no provider can read, then with the server gone (as
// on a machine without a network): each failed reply in the English popup names its cause in English words.
TEST(ProgramQuickTranslate, FailedTranslationsNameTheirCauseInEnglish) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    auto server = std::make_unique<TestUtil::LocalHttpServer>();
    TestUtil::LocalHttpServer::Reply garbage;
    garbage.body = "<html>busy</html>";
    server->route("/trans", garbage);
    server->route("/translate_a/single", garbage);  // the last provider tried; the others answer 404
    std::wstring origin = server->url("");
    while (!origin.empty() && origin.back() == L'/') origin.pop_back();
    std::wstring hosts;
    for (const wchar_t* kind : {L"youdao", L"baidu", L"index", L"bingChina", L"bingGlobal", L"google"})
        hosts += std::wstring(hosts.empty() ? L"" : L",") + L"\"" + kind + L"\":\"" + origin + L"\"";
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"translateProvider":"youdao"},)"
                 LR"("components":{"serviceHosts":{)" + hosts + L"}}}");
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    ASSERT_TRUE(waitForHotkeyTaken(MOD_ALT, 'C')) << "Alt+C was never registered";
    Notepad notepad(desktop);
    ASSERT_TRUE(notepad.ready()) << "notepad did not come up in front";
    ASSERT_TRUE(desktop.keys("type --delay 40 'good morning'"));
    ASSERT_TRUE(waitFor([&] { return notepad.text() == L"good morning"; }, 30000));
    ASSERT_TRUE(desktop.keys("key ctrl+a"));

    const std::wstring unreadable =
        L"The translation service sent an answer that could not be read. Try again later or pick another service.";
    const std::wstring network = L"No connection to the translation service. Check the network and try again.";
    ASSERT_TRUE(desktop.keys("key alt+c"));
    ASSERT_TRUE(waitFor([&] { return popupRect(desktop, korvane.pid()).has_value(); }, 60000)) << "no popup";
    EXPECT_TRUE(waitFor([&] { return storedReplies(copy.folder()) == std::vector<std::wstring>{unreadable}; }, 60000))
        << "replies: " << Nimb::toUtf8(storedHistory(copy.folder()).Stringify())
        << "; youdao requests: " << server->hits("/trans");

    // The popup is hidden, the server goes, and the same selection is sent again.
    ASSERT_TRUE(desktop.keys("key alt+c"));
    ASSERT_TRUE(waitFor([&] { return !popupRect(desktop, korvane.pid()); }, 60000)) << "Alt+C did not hide it";
    server.reset();
    ASSERT_TRUE(desktop.keys("key alt+c"));
    ASSERT_TRUE(waitFor([&] { return popupRect(desktop, korvane.pid()).has_value(); }, 60000)) << "no popup";
    EXPECT_TRUE(waitFor([&] {
        return storedReplies(copy.folder()) == std::vector<std::wstring>{unreadable, network};
    }, 60000)) << "replies: " << Nimb::toUtf8(storedHistory(copy.folder()).Stringify());

    EXPECT_EQ(quitResident(desktop, korvane), std::optional<DWORD>(0));
}
