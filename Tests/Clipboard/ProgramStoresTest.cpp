// Korvane.exe started on damaged stores, one after the other, as a person meets them: each start names the damage and
// the copy kept aside in a message box (closed with its OK button through the X server), the copy is the damaged file
// byte for byte, what could be rebuilt is there (read with sqlite3 and jq), new copies go to the new database, and
// the next start says nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "Clipboard/ClipboardStore.h"
#include "Core/AutoStart.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SingleInstance.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"
#include "Support/ClipboardData.h"
#include "Support/ProcessTestSupport.h"

using namespace ProcessTest;

namespace {

std::wstring jsonText(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) out += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    return out;
}

std::wstring noteText(int i) { return L"note " + std::to_wstring(i) + L" " + std::wstring(1000, wchar_t(L'a' + i % 26)); }

class ProgramStores : public ProgramInDesktop {
protected:
    const std::wstring data = roamingDataDir();
    TestUtil::TempDir scratch;
    std::wstring shots() const { return scratch.file(L"shots"); }
    std::wstring cache() const { return scratch.file(L"cache\\Korvane\\Cache"); }
    // English, no autostart entry, no update checks; captures and the cache in scratch folders.
    std::wstring config() const {
        return LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
               LR"("updateCheckFreq":3},"features":{"screenshotDir":")" +
               jsonText(shots()) + LR"(","cacheDir":")" + jsonText(cache()) + LR"("}})";
    }

    void SetUp() override {
        ProgramInDesktop::SetUp();
        for (const wchar_t* name : {L"clipboard.db", L"clipboard.db-wal", L"clipboard.db-shm", L"clipboard.db.bad",
                                    L"clipboard.db.bad-2", L"local.json", L"local.json.bad", L"local.json.bak-clipdb", L"local.fow"})
            DeleteFileW((data + L"\\" + name).c_str());
        CreateDirectoryW(shots().c_str(), nullptr);
    }

    // The text of the program's message box once it shows, or nullopt.
    std::optional<std::wstring> waitMessage(DWORD pid, HWND& box, DWORD ms = 60000) {
        std::optional<std::wstring> text;
        waitFor([&] {
            for (const auto& w : desktop.windows(pid)) {
                if (w.cls != L"#32770" || !w.visible) continue;
                desktop.inside([&] {
                    wchar_t buffer[2048] = {};
                    for (HWND child = GetWindow(w.hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                        wchar_t cls[32] = {};
                        GetClassNameW(child, cls, 32);
                        if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(child, buffer, 2048) > 0) text = buffer;
                    }
                });
                box = w.hwnd;
            }
            return text.has_value();
        }, ms);
        return text;
    }
    // The program's windows (class, title, shown or not), for a failure's message.
    std::string windowsOf(DWORD pid) {
        std::string out;
        for (const auto& w : desktop.windows(pid))
            out += Nimb::toUtf8(w.cls) + " \"" + Nimb::toUtf8(w.title) + "\"" + (w.visible ? " shown; " : "; ");
        return out.empty() ? "none" : out;
    }
    // A click on the message box's OK button; true once the box is gone.
    bool clickOk(DWORD pid, HWND box) {
        RECT r{};
        desktop.inside([&] { GetWindowRect(GetDlgItem(box, IDOK), &r); });
        if (r.right <= r.left || !desktop.click((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1)) return false;
        return waitFor([&] {
            for (const auto& w : desktop.windows(pid))
                if (w.cls == L"#32770" && w.visible) return false;
            return true;
        }, 20000);
    }
    // Starts the program on the configuration, reads the message it shows and closes it with OK; the text.
    std::wstring startAndReadMessage(Process& korvane) {
        HWND box = nullptr;
        std::optional<std::wstring> text = waitMessage(korvane.pid(), box);
        EXPECT_TRUE(text) << "no message box";
        if (text) EXPECT_TRUE(clickOk(korvane.pid(), box));
        return text.value_or(L"");
    }
    // Starts the program on a damaged store: its message names the copy kept aside (the damaged bytes) and says
    // what was rebuilt; the program then quits as asked.
    void startOnDamage(const ExeCopy& exe, const std::wstring& store, const std::string& damaged,
                       const std::wstring& says) {
        Process korvane(exe.exe(), L"", desktop.name());
        const std::wstring text = startAndReadMessage(korvane);
        EXPECT_NE(text.find(store + L".bad"), std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_NE(text.find(says), std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
        EXPECT_EQ(TestUtil::readFileBytes(store + L".bad"), damaged);
    }
    // The output of a host shell command (which may hold no double quote).
    std::string shell(const std::string& command) { return runShell(command).value_or("(no answer)"); }
    std::string quoted(const std::wstring& path) { return "'" + unixPath(path) + "'"; }
};

}  // namespace

TEST_F(ProgramStores, DamageEachStoreInTurnAndStartAgain) {
    ExeCopy exe(config());
    const std::wstring db = data + L"\\clipboard.db", local = data + L"\\local.json";
    std::string firstDamage;  // the clipboard.db of the first damage

    {
        SCOPED_TRACE("config.json");
        ExeCopy broken(LR"({"common":{"language":"en-US",)");
        const std::string damaged = TestUtil::readFileBytes(broken.folder() + L"\\config.json");
        Process korvane(broken.exe(), L"", desktop.name());
        std::wstring text = startAndReadMessage(korvane);
        EXPECT_NE(text.find(L"config.json is malformed"), std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_EQ(TestUtil::readFileBytes(broken.folder() + L"\\config.json.bad"), damaged);
        EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
        // The default settings it ran on register autostart: no entry stays for the next session.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kAutoStartName);
            RegCloseKey(key);
        }
    }

    {
        SCOPED_TRACE("clipboard.db with a page of rows destroyed");
        {
            Setting setting(data, L"");
            std::vector<Setting::ClipboardItem> notes(60);
            for (int i = 0; i < 60; ++i) {
                notes[i].id = L"n" + std::to_wstring(i);
                notes[i].type = L"text";
                notes[i].text = noteText(i);
                notes[i].createdAt = currentTimeMs() - i;
            }
            ClipboardStore::of(setting).saveClipboardItems(notes);
            ClipboardStore::of(setting).closeClipboardDb();
        }
        std::string bytes = TestUtil::readFileBytes(db);
        size_t at = bytes.find(Nimb::toUtf8(noteText(30)));
        ASSERT_NE(at, std::string::npos);
        std::fill(bytes.begin() + at / 4096 * 4096, bytes.begin() + (at / 4096 + 1) * 4096, '\xAB');
        TestUtil::writeFileBytes(db, bytes);
        firstDamage = bytes;

        startOnDamage(exe, db, bytes, L"clipboard items were read back from it");
        int rows = std::stoi(shell("sqlite3 " + quoted(db) + " 'SELECT COUNT(*) FROM items;'"));
        EXPECT_GE(rows, 50);
        EXPECT_LT(rows, 60);
        EXPECT_EQ(shell("sqlite3 " + quoted(db) + " 'SELECT text FROM items;' | grep -c '^note 0 '"),
                  "1\n");
    }

    {
        SCOPED_TRACE("clipboard.db of random bytes, a second damage");
        std::string noise(64 * 1024, '\0');
        uint32_t seed = 11;
        for (char& b : noise) b = char((seed = seed * 1664525u + 1013904223u) >> 24);
        TestUtil::writeFileBytes(db, noise);
        Process korvane(exe.exe(), L"", desktop.name());
        std::wstring text = startAndReadMessage(korvane);
        EXPECT_NE(text.find(L"No clipboard items could be recovered"), std::wstring::npos) << Nimb::toUtf8(text);
        // Kept beside the first copy, which stays as it was.
        EXPECT_NE(text.find(db + L".bad-2\n"), std::wstring::npos) << Nimb::toUtf8(text);
        EXPECT_TRUE(TestUtil::readFileBytes(db + L".bad-2") == noise);
        EXPECT_TRUE(TestUtil::readFileBytes(db + L".bad") == firstDamage);
        // A copy made in another program now goes to the new database, not to local.json.
        ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"KorvaneClipboardWatch").has_value(); }))
            << "no clipboard watch; the program's windows: " << windowsOf(korvane.pid());
        ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"copied after the damage")}});
        EXPECT_TRUE(waitFor([&] {
            return shell("sqlite3 " + quoted(db) + " 'SELECT text FROM items;'") == "copied after the damage\n";
        }, 20000));
        EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
        EXPECT_EQ(shell("iconv -f UTF-16 -t UTF-8 " + quoted(local) + " | jq -c '.clipboard'"), "null\n");
    }

    {
        SCOPED_TRACE("local.json");
        // Two captures (one in a sub-folder that a name template made) and two pins; tags and an entry stored.
        std::vector<uint8_t> pixels(40 * 30 * 4, 120);
        const std::wstring capture = shots() + L"\\Korvane_2024-05-01_10-00-00.png";
        CreateDirectoryW((shots() + L"\\2024").c_str(), nullptr);
        const std::wstring nested = shots() + L"\\2024\\Korvane_2024-05-02_10-00-00.png";
        const std::wstring pins = cache() + L"\\Images\\PinHistory";
        SHCreateDirectoryExW(nullptr, pins.c_str(), nullptr);
        for (const auto& path : {capture, nested, pins + L"\\pin_a.png", pins + L"\\pin_b.png"})
            ASSERT_TRUE(saveImageFile(path, 40, 30, pixels.data(), 0));
        const std::string damaged = std::string("\xFF\xFE{\0\"\0h\0i\0s\0", 12) + std::string(200, '\xEE');
        TestUtil::writeFileBytes(local, damaged);

        startOnDamage(exe, local, damaged, L"4 history entries were rebuilt");
        EXPECT_EQ(shell("iconv -f UTF-16 -t UTF-8 " + quoted(local) +
                        " | jq -r '.history.items[].source' | sort | paste -sd,"),
                  "capture,capture,pin,pin\n");
    }

    {
        SCOPED_TRACE("started again");
        Process korvane(exe.exe(), L"", desktop.name());
        ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"KorvaneClipboardWatch").has_value(); }))
            << "no clipboard watch; the program's windows: " << windowsOf(korvane.pid());
        // A copy stored by the watch (on its timer, which comes after every message the start posted) shows the
        // start handled: a message it asked for would be up by then, shown or about to be.
        ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"copied after the start")}});
        EXPECT_TRUE(waitFor([&] {
            return shell("sqlite3 " + quoted(db) + " 'SELECT text FROM items;' | grep -c '^copied after the start$'") ==
                   "1\n";
        }, 20000));
        for (const auto& w : desktop.windows(korvane.pid()))
            EXPECT_NE(w.cls, L"#32770") << "a message at a start without damage: \"" << Nimb::toUtf8(w.title) << "\"";
        EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
    }
}
