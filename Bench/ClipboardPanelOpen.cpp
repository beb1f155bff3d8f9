// Opening the clipboard panel (the open_clipboard command) to its first painted frame with 100000 stored clipboard
// items and 500 history items, against the same with an empty store and no history, in the same run. Target: at
// most 1.5x.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"

namespace {

// Best of five openings: toggle, then the paint that puts the first frame on the window.
double openMs(Setting& setting) {
    // WinClipboard::toggle takes no argument, so the setting to measure is handed over through
    // this global.
    Setting::instance = &setting;
    // -1 stands for no sample yet, so the first time is taken whatever it is; times of 12, 9 and
    // 10 ms give 9.
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        auto start = Bench::Clock::now();
        WinClipboard::toggle();
        WinClipboard* panel = clipboardPanel;
        if (!panel || !panel->hwnd) return -1;
        // RDW_UPDATENOW has the window painted before the call returns, so the paint falls inside
        // the measured time.
        RedrawWindow(panel->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        double ms = Bench::msSince(start);
        if (best < 0 || ms < best) best = ms;
        // Closing is left out of the time. The wait lets the next toggle start with no panel, so
        // that it opens one again.
        panel->closeNow(false);
        Bench::pumpUntil([] { return clipboardPanel == nullptr; });
    }
    Setting::instance = nullptr;
    return best;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    std::wstring full = folder + L"\\full", empty = folder + L"\\empty";
    CreateDirectoryW(full.c_str(), nullptr);
    CreateDirectoryW(empty.c_str(), nullptr);
    Setting fullSetting(full, L"");
    fullSetting.cacheDirPath = full + L"\\cache";
    std::vector<Setting::ClipboardItem> items(100000);
    for (size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        item.id = L"c" + std::to_wstring(i);
        item.type = L"text";
        // Every fifth item is short: item 5 is "#100005", item 6 "a copied note number 100006".
        // Adding 100000 keeps all the numbers at six digits.
        item.text = (i % 5 ? L"a copied note number " : L"#") + std::to_wstring(100000 + i);
        item.createdAt = int64_t(1700000000000 + i);
    }
    ClipboardStore& fullStore = ClipboardStore::of(fullSetting);
    if (!fullStore.openClipboardDb() || !fullStore.dbReplaceAllClipboardItems(items)) {
        fwprintf(stderr, L"cannot fill clipboard.db\n");
        return 1;
    }
    std::wstring shots = full + L"\\shots";
    CreateDirectoryW(shots.c_str(), nullptr);
    fullSetting.setFeatureString(L"screenshotDir", shots);
    std::vector<uint8_t> pixels(64 * 48 * 4, 200);
    Setting::instance = &fullSetting;
    // The pictures are written to disk first, so each history entry names a file of its own.
    for (int i = 0; i < 500; ++i) {
        std::wstring path = shots + L"\\shot" + std::to_wstring(i) + L".png";
        saveImageFile(path, 64, 48, pixels.data(), 0);
        fullSetting.addHistoryItem(path, 64, 48, L"capture");
    }
    Setting::instance = nullptr;
    Setting emptySetting(empty, L"");
    emptySetting.cacheDirPath = empty + L"\\cache";
    emptySetting.setFeatureString(L"screenshotDir", empty + L"\\shots");
    // The initialisers run from left to right, so the empty store is opened first and meets the
    // costs of the process's first panel; taking the best of five keeps a slow first opening out
    // of the result.
    double base = openMs(emptySetting), loaded = openMs(fullSetting);
    ClipboardStore::of(fullSetting).closeClipboardDb();
    ClipboardStore::of(emptySetting).closeClipboardDb();
    // base is the divisor below, so zero is refused as well as the -1 of a failed opening.
    if (base <= 0 || loaded < 0) {
        fwprintf(stderr, L"the panel did not open\n");
        return 1;
    }
    wprintf(L"clipboard panel to its first frame: 100000 items and 500 captures %.2f ms, empty %.2f ms, ratio %.2f "
            L"(target <= 1.5)\n",
            loaded, base, loaded / base);
    // Exit code 0 means the target was met, 2 that it was missed and 1 that nothing could be
    // measured: 12 ms against 10 ms gives 1.2 and 0, 16 ms gives 1.6 and 2.
    return loaded / base <= 1.5 ? 0 : 2;
}
