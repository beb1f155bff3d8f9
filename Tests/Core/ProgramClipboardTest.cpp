// Korvane.exe resident under Wine keeps the clipboard history: copies made by another process are stored once
// settled, repeated copies raise their item, start-up content and blacklisted windows add nothing, and at exit
// clipboard.db is complete without a write-ahead log.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SingleInstance.h"
#include "Support/TestUtil.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"
#include "Support/ClipboardData.h"

using namespace ProcessTest;

namespace {

const wchar_t kConfig[] = LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                          LR"("languageAuto":false,"updateCheckFreq":3},"features":{"windowBlacklist":["Vault"]}})";

using ClipboardData::dropBytes;
using ClipboardData::wideBytes;
using ClipboardData::put;

}  // namespace

TEST(ProgramClipboard, CopiesOfOtherProgramsAreStoredOnceInClipboardDb) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    const std::wstring data = roamingDataDir(), db = data + L"\\clipboard.db";
    for (const wchar_t* name : {L"\\clipboard.db", L"\\clipboard.db-wal", L"\\clipboard.db-shm", L"\\local.fow",
                                L"\\local.json.bak-clipdb"})
        DeleteFileW((data + name).c_str());
    TestUtil::TempDir files;
    std::wstring a = files.file(L"Alpha.txt"), b = files.file(L"beta.txt");
    TestUtil::writeFileBytes(a, "a");
    TestUtil::writeFileBytes(b, "b");
    TestUtil::writeFileBytes(files.file(L"p.png"), "");
    std::vector<uint8_t> pixels = {10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90, 0, 1, 2, 3, 64};
    ASSERT_TRUE(saveImageFile(files.file(L"p.png"), 2, 2, pixels.data(), 0));
    const std::string png = TestUtil::readFileBytes(files.file(L"p.png"));

    put({{CF_UNICODETEXT, wideBytes(L"there at the start")}});
    ExeCopy exe(kConfig);
    Process korvane(exe.exe(), L"", desktop.name());
    ASSERT_TRUE(waitFor([&] {
        return desktop.find(korvane.pid(), L"KorvaneClipboardWatch").has_value() || !korvane.running();
    }, 60000));
    ASSERT_TRUE(korvane.running()) << "the program ended while it started";
    ASSERT_TRUE(desktop.find(korvane.pid(), L"KorvaneClipboardWatch")) << "no clipboard watch";

    // Each copy is made once the program has stored the one before (under Wine the program in the virtual desktop
    // may learn of a change only from its one-second poll, and reads it 300 ms later): the stored rows, or the
    // time of the item a repeated copy raises.
    auto rows = [&] { return ClipboardData::sqliteRows(db, "SELECT type, createdAt FROM items ORDER BY createdAt;"); };
    auto stored = [&](size_t count, const char* what) {
        EXPECT_TRUE(waitFor([&] { return rows().size() == count; }, 30000)) << what << " was not stored";
    };
    auto raised = [&](const std::string& type, int64_t since, const char* what) {
        EXPECT_TRUE(waitFor([&] {
            for (const std::string& row : rows())
                if (row.rfind(type + "|", 0) == 0 && std::stoll(row.substr(type.size() + 1)) >= since) return true;
            return false;
        }, 30000)) << what << " did not raise its item";
    };
    put({{CF_UNICODETEXT, wideBytes(L"Hello\r\nworld ")}});
    stored(1, "the first text");
    const int64_t secondCopy = currentTimeMs();
    put({{CF_UNICODETEXT, wideBytes(L"Hello\nworld")}});
    raised("text", secondCopy, "the same text again");
    put({{CF_HDROP, dropBytes({a, b})}, {CF_UNICODETEXT, wideBytes(L"names")}});
    stored(2, "the files");
    const int64_t filesAgain = currentTimeMs();
    put({{CF_HDROP, dropBytes({Nimb::toLower(b), a.substr(0, a.size() - 9) + L"ALPHA.TXT"})}});
    raised("files", filesAgain, "the same files again");
    put({{RegisterClipboardFormatW(L"PNG"), png}});
    stored(3, "the image");
    // The copy of a blacklisted window adds nothing. Its text is rendered only when asked for, so the program's read
    // shows; then a copy made after it is stored as the fourth item.
    HWND vault = CreateWindowExW(0, L"STATIC", L"My Vault", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    static int renders;
    renders = 0;
    SetWindowLongPtrW(vault, GWLP_WNDPROC, LONG_PTR(+[](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) {
            const std::string bytes = wideBytes(L"secret");
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
            GlobalUnlock(block);
            SetClipboardData(CF_UNICODETEXT, block);
            ++renders;
            return 0;
        }
        return DefWindowProcW(w, message, wParam, lParam);
    }));
    ASSERT_TRUE(OpenClipboard(vault));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, nullptr);
    CloseClipboard();
    EXPECT_TRUE(waitFor([] { return renders > 0; }, 30000)) << "the program never read the vault's copy";
    // Once read, what the program does with it takes a few milliseconds.
    EXPECT_FALSE(waitFor([&] { return rows().size() == 4; }, 500)) << "the vault's copy was stored";
    put({{CF_UNICODETEXT, wideBytes(L"after the vault")}});
    DestroyWindow(vault);
    stored(4, "the copy after the vault's");
    // A program that copies and opens the clipboard again at once, for a while: the reads during the hold get
    // nothing, and the copy is stored once it lets go.
    HANDLE holder = TestUtil::holdClipboardInOtherProcess(2500, L"copied and held");
    ASSERT_TRUE(holder);
    stored(5, "the copy held open by its program");
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);

    ASSERT_EQ(quitResident(desktop, korvane), std::optional<DWORD>(0));

    EXPECT_FALSE(GetFileAttributesW((db + L"-wal").c_str()) != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ClipboardData::sqliteRows(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name;"),
              (std::vector<std::string>{"idx_clip_created", "items", "meta"}));
    auto items = ClipboardData::sqliteRows(db, "SELECT type,text,createdAt,files,filePath FROM items ORDER BY createdAt;");
    ASSERT_EQ(items.size(), 5u) << (items.empty() ? "" : items.back());
    EXPECT_EQ(items[0].substr(0, 19), "text|Hello\r\nworld |");
    EXPECT_GE(std::stoll(items[0].substr(19)), secondCopy);
    EXPECT_EQ(items[1].substr(0, 6), "files|");
    EXPECT_NE(items[1].find(wideToUtf8(a) + "\n" + wideToUtf8(b)), std::string::npos) << items[1];
    ASSERT_EQ(items[2].substr(0, 7), "image||");
    std::string pngPath = items[2].substr(items[2].rfind('|') + 1);
    EXPECT_NE(pngPath.find("\\Images\\Clipboard\\c"), std::string::npos) << pngPath;
    EXPECT_EQ(loadImageFile(Nimb::fromUtf8(pngPath)).pixels, pixels);
    EXPECT_EQ(items[3].substr(0, 21), "text|after the vault|");
    EXPECT_EQ(items[4].substr(0, 21), "text|copied and held|");
}
