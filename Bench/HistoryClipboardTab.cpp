// The History page's Clipboard tab to its first 9 painted cards over a clipboard.db of 100000 items, against the
// same over 20 items, in the same run. Goal: at most 1.5x.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"
#include "History/WinSettingHistory.h"
#include "Nimb/Lang.h"

namespace {

// A toolkit window holding the page as the settings centre holds it.
class HostWindow : public Nimb::WinBase {
public:
    WinSettingHistory* page = nullptr;
    // Sets page, which clipboardTabMs checks right after create(). The column direction makes the
    // page's grow factor act on height, so it fills the window.
    void onCreated() override {
        root->setFlexDirection(Nimb::Flex::Column);
        page = root->add<WinSettingHistory>();
        page->setWidthPercent(100);
        page->setFlexGrow(1);
        page->setFlexShrink(1);
        page->setFlexDirection(Nimb::Flex::Column);
        page->setPaddingAll(20);
    }
};

// Ids and texts are unique because both end in a number taken from i; createdAt rises by 1 ms per
// item. Item 35, for example, reads "some other copied text 100035" and, as a multiple of 7,
// carries the tag.
std::vector<Setting::ClipboardItem> textItems(size_t count) {
    std::vector<Setting::ClipboardItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        auto& item = items[i];
        item.id = L"c" + std::to_wstring(i);
        item.type = L"text";
        item.text = (i % 5 ? L"a copied note number " : L"some other copied text ") + std::to_wstring(100000 + i);
        item.createdAt = int64_t(1700000000000 + i);
        if (i % 7 == 0) item.tags = {L"work"};
    }
    return items;
}

// Best of five switches from All to Clipboard, each to its painted frame; -1 when the cards did not come.
double clipboardTabMs(Setting& setting, const std::wstring& folder) {
    Setting::instance = &setting;
    setting.setFeatureString(L"screenshotDir", folder + L"\\shots");
    // Negative means no sample yet; the same value is the failure result, so callers must test for
    // it before dividing.
    double best = -1;
    {
        // The inner scope ends the host's life before Setting::instance is cleared.
        HostWindow host;
        host.setSize(900, 700);
        host.create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        if (!host.hwnd || !host.page) return -1;
        RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        for (int i = 0; i < 5; ++i) {
            // Going back to All and painting it stays outside the clock, so each sample starts
            // from the same tab.
            host.page->selectTab(HistoryUi::TabAll);
            RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            auto start = Bench::Clock::now();
            host.page->selectTab(HistoryUi::TabClipboard);
            // RDW_UPDATENOW paints before the call returns, so the time read next includes the
            // frame and not just the switch.
            RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            double ms = Bench::msSince(start);
            // Both data sets hold more than 9 items, so a different count means the run is not
            // comparable.
            if (host.page->shownIds.size() != 9) return -1;
            if (best < 0 || ms < best) best = ms;
        }
        DestroyWindow(host.hwnd);
    }
    Setting::instance = nullptr;
    return best;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    std::wstring full = folder + L"\\full", small = folder + L"\\small";
    CreateDirectoryW(full.c_str(), nullptr);
    CreateDirectoryW(small.c_str(), nullptr);
    Setting fullSetting(full, L""), smallSetting(small, L"");
    fullSetting.cacheDirPath = full + L"\\cache";
    smallSetting.cacheDirPath = small + L"\\cache";
    ClipboardStore& fullStore = ClipboardStore::of(fullSetting);
    ClipboardStore& smallStore = ClipboardStore::of(smallSetting);
    if (!fullStore.openClipboardDb() || !fullStore.dbReplaceAllClipboardItems(textItems(100000)) ||
        !smallStore.openClipboardDb() || !smallStore.dbReplaceAllClipboardItems(textItems(20))) {
        fwprintf(stderr, L"cannot fill clipboard.db\n");
        return 1;
    }
    double base = clipboardTabMs(smallSetting, small), loaded = clipboardTabMs(fullSetting, full);
    // A second round for each side, taken in turn, makes the result the best of ten switches. A
    // failed round survives the minimum: min(12.0, -1) is -1, which the check below catches.
    base = std::min(base, clipboardTabMs(smallSetting, small));
    loaded = std::min(loaded, clipboardTabMs(fullSetting, full));
    ClipboardStore::of(fullSetting).closeClipboardDb();
    ClipboardStore::of(smallSetting).closeClipboardDb();
    if (base <= 0 || loaded <= 0) {
        fwprintf(stderr, L"the Clipboard tab did not show 9 cards\n");
        return 1;
    }
    wprintf(L"History page, Clipboard tab to its first 9 cards: 100000 items %.2f ms, 20 items %.2f ms, ratio %.2f "
            L"(goal <= 1.5)\n",
            loaded, base, loaded / base);
    // Exit code 2 means the goal was missed, 1 that nothing could be measured. The unrounded ratio
    // decides: 1.504 prints as 1.50 but returns 2.
    return loaded / base <= 1.5 ? 0 : 2;
}
