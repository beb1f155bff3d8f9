// The clipboard panel from the open_clipboard command (WinClipboard::toggle) to its first frame seen on the screen when
// it is the first window of the process (the text engine and any graphics device are made now), against a bare
// layered window of the panel's size from its creation to its showing, measured first in the same process. Later
// openings (the panel closed in between, as after a paste) are reported as the median of the same number of samples on
// each side, taken in turn. The store holds 50 text items. Goal: at most 2x the first time (the later ones for the
// record).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Tip.h"

namespace {

constexpr int kSamples = 7;

double panelMs() {
    // The panel fades in: the first frame seen is one shown at an opacity above 0.
    double ms = Bench::FirstFrameWatch::time([] { WinClipboard::toggle(); },
                                             [] { return clipboardPanel && clipboardPanel->opacity > 0; });
    if (!clipboardPanel) return -1;
    clipboardPanel->closeNow(false);
    Bench::pumpUntil([] { return clipboardPanel == nullptr; });
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    Setting setting(folder, L"");
    setting.cacheDirPath = folder + L"\\cache";
    setting.setFeatureString(L"screenshotDir", folder + L"\\shots");
    std::vector<Setting::ClipboardItem> items(50);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].id = L"c" + std::to_wstring(i);
        items[i].type = L"text";
        items[i].text = L"a copied note number " + std::to_wstring(i);
        items[i].createdAt = int64_t(1700000000000 + i);
    }
    ClipboardStore& store = ClipboardStore::of(setting);
    if (!store.openClipboardDb() || !store.dbReplaceAllClipboardItems(items)) {
        std::printf("cannot fill clipboard.db\n");
        return 1;
    }
    Setting::instance = &setting;
    SetCursorPos(900, 500);
    Nimb::GraphicsDevice::release();  // no window has made the device or the text engine yet

    float scale = monitorScale(MonitorFromPoint(POINT{900, 500}, MONITOR_DEFAULTTONEAREST));
    if (!(scale > 0)) scale = 1;
    const int w = int(std::lround(360 * scale)), h = int(std::lround(520 * scale));
    const double bareFirst = Bench::bareLayeredWindowMs(w, h), panelFirst = panelMs();
    std::vector<double> bare, panels;
    for (int i = 0; i < kSamples; ++i) {
        bare.push_back(Bench::bareLayeredWindowMs(w, h));
        panels.push_back(panelMs());
    }
    store.closeClipboardDb();
    Setting::instance = nullptr;
    if (bareFirst <= 0 || panelFirst < 0 || *std::min_element(bare.begin(), bare.end()) <= 0 ||
        *std::min_element(panels.begin(), panels.end()) < 0) {
        std::printf("a window did not show\n");
        return 1;
    }
    const double bareLater = Bench::median(bare), panelLater = Bench::median(panels);
    std::printf("clipboard panel (%dx%d) to its first frame: first window of the process %.1f ms (bare layered window "
                "%.1f ms, ratio %.2f, goal <= 2); later, median of %d: %.1f ms (bare layered window %.1f ms, ratio "
                "%.2f)\n",
                w, h, panelFirst, bareFirst, panelFirst / bareFirst, kSamples, panelLater, bareLater,
                panelLater / bareLater);
    return panelFirst / bareFirst <= 2 ? 0 : 2;
}
