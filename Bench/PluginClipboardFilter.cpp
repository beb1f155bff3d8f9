// The plug-in's filter export (KorvaneClipboardApplyFilter, text items with a search text) to its first page, on a
// clipboard.db of 50000 text items and a history of 2000 files, against the sqlite3 command-line tool running the
// same filtered page of 1000 rows and the count on the same file, in one run. Target: at most 3x.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"

extern "C" int64_t KorvaneClipboardApplyFilter(void* host, int category, const wchar_t* tag, const wchar_t* search);

int wmain() {
    std::wstring folder = Bench::tempFolder(), shots = folder + L"\\shots";
    double ours = -1, tool = -1;
    int64_t entries = 0;
    {
        Bench::ScopedSetting setting(folder, L"");
        CreateDirectoryW(shots.c_str(), nullptr);
        setting.setFeatureString(L"screenshotDir", shots);
        for (int i = 0; i < 2000; ++i) {
            HANDLE f = CreateFileW((shots + L"\\shot-" + std::to_wstring(i) + L".png").c_str(), GENERIC_WRITE, 0,
                                   nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(f);
        }
        std::vector<Setting::ClipboardItem> items(50000);
        for (size_t i = 0; i < items.size(); ++i) {
            auto& item = items[i];
            item.id = L"c" + std::to_wstring(1700000000000 + i) + L"-" + std::to_wstring(i);
            item.type = L"text";
            item.text = (i % 3 ? L"a copied needle number " : L"some other copied text ") + std::to_wstring(i);
            item.createdAt = int64_t(1700000000000 + i);
        }
        ClipboardStore& clipboard = ClipboardStore::of(setting);
        if (!clipboard.openClipboardDb() || !clipboard.dbReplaceAllClipboardItems(items)) {
            fwprintf(stderr, L"cannot fill clipboard.db\n");
            return 1;
        }
        const std::string where =
            " FROM items WHERE type='text' AND (text LIKE '%needle%' ESCAPE '\\' OR filePath LIKE '%needle%' ESCAPE "
            "'\\' OR files LIKE '%needle%' ESCAPE '\\' OR tags LIKE '%needle%' ESCAPE '\\')";
        const std::string command =
            "sqlite3 '" + Bench::unixPath(ClipboardStore::of(setting).clipboardDbPath()) +
            "' \"SELECT id,type,text,filePath,width,height,createdAt,hash,tags,files" + where +
            " ORDER BY createdAt DESC, rowid DESC LIMIT 1000; SELECT COUNT(*)" + where + ";\" > /dev/null";
        for (int round = 0; round < 2; ++round) {  // warm the page cache for both
            ours = Bench::bestMs(5, [&] {
                entries = KorvaneClipboardApplyFilter(nullptr, 2, L"", L"needle");
                return entries == 1000 + 2000;
            });
            tool = Bench::bestMs(3, [&] { return Bench::runShell(command); });
        }
    }
    if (ours < 0 || tool < 0) {
        fwprintf(stderr, L"a run failed (%lld entries)\n", static_cast<long long>(entries));
        return 1;
    }
    wprintf(L"plug-in filter to its first page (50000 texts, 2000 history files): %.2f ms, sqlite3 tool %.2f ms, "
            L"ratio %.2f (target <= 3)\n",
            ours, tool, ours / tool);
    return ours / tool <= 3.0 ? 0 : 2;
}
