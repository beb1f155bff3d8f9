// Korvane.exe resident under Wine keeps the clipboard history: copies made by another process are stored once
// settled, repeated copies raise their item, start-up content and blacklisted windows add nothing, and at exit
// clipboard.db is complete without a write-ahead log.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "Core/History.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SingleInstance.h"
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

// Lets the resident program read the change before the next one. Under Wine the program in the virtual desktop
// may learn of a change only from its one-second poll; the read follows 300 ms later.
void settle() { waitFor([] { return false; }, 2500); }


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
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"KorvaneClipboardWatch").has_value(); }, 60000));
    settle();

    put({{CF_UNICODETEXT, wideBytes(L"Hello\r\nworld ")}});
    settle();
    const int64_t secondCopy = currentTimeMs();
    put({{CF_UNICODETEXT, wideBytes(L"Hello\nworld")}});
    settle();
    put({{CF_HDROP, dropBytes({a, b})}, {CF_UNICODETEXT, wideBytes(L"names")}});
    settle();
    put({{CF_HDROP, dropBytes({Nimb::toLower(b), a.substr(0, a.size() - 9) + L"ALPHA.TXT"})}});
    settle();
    put({{RegisterClipboardFormatW(L"PNG"), png}});
    settle();
    HWND vault = CreateWindowExW(0, L"STATIC", L"My Vault", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    put({{CF_UNICODETEXT, wideBytes(L"secret")}}, vault);
    settle();
    DestroyWindow(vault);

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance && desktop.post(instance->hwnd, 0x800C));
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));

    EXPECT_FALSE(GetFileAttributesW((db + L"-wal").c_str()) != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ClipboardData::sqliteRows(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name;"),
              (std::vector<std::string>{"idx_clip_created", "items", "meta"}));
    auto items = ClipboardData::sqliteRows(db, "SELECT type,text,createdAt,files,filePath FROM items ORDER BY createdAt;");
    ASSERT_EQ(items.size(), 3u) << (items.empty() ? "" : items.back());
    EXPECT_EQ(items[0].substr(0, 19), "text|Hello\r\nworld |");
    EXPECT_GE(std::stoll(items[0].substr(19)), secondCopy);
    EXPECT_EQ(items[1].substr(0, 6), "files|");
    EXPECT_NE(items[1].find(wideToUtf8(a) + "\n" + wideToUtf8(b)), std::string::npos) << items[1];
    ASSERT_EQ(items[2].substr(0, 7), "image||");
    std::string pngPath = items[2].substr(items[2].rfind('|') + 1);
    EXPECT_NE(pngPath.find("\\Images\\Clipboard\\c"), std::string::npos) << pngPath;
    EXPECT_EQ(loadImageFile(Nimb::fromUtf8(pngPath)).pixels, pixels);
}
