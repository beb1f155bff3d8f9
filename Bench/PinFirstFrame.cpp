// A pin of an 800 x 600 image from the pin command (pinImage) to its first frame on the screen, against a bare
// layered window of the same size from its creation to its showing, in the same process. The first pin is the
// first window of the process (as a pin from the clipboard may be: no graphics device exists yet) and is
// reported apart; the later ones (the device alive, as after a capture) as the median of the same number of samples
// on each side, taken in turn. Goal: at most 2x, both for the first pin and for the later ones.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kSamples = 7;

// Pins different pixels each time, so no open pin is reused; the pin is closed afterwards (not timed).
double pinMs(int variant) {
    std::vector<uint8_t> pixels = Bench::desktopPicture(kWidth, kHeight, variant);
    double ms = Bench::FirstFrameWatch::time([&] { pinImage(300, 200, kWidth, kHeight, std::move(pixels), L""); });
    for (WinPin* pin : std::vector<WinPin*>(openPins)) DestroyWindow(pin->hwnd);
    Bench::pumpUntil([] { return openPins.empty(); });
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    Bench::ScopedSetting setting(folder, folder);
    setting.setFeatureBool(L"pinAutoFit", false);
    Nimb::GraphicsDevice::release();  // no window has made the device yet

    const double bareFirst = Bench::bareLayeredWindowMs(kWidth, kHeight), pinFirst = pinMs(0);
    std::vector<double> bare, pins;
    for (int i = 1; i <= kSamples; ++i) {
        bare.push_back(Bench::bareLayeredWindowMs(kWidth, kHeight));
        pins.push_back(pinMs(i));
    }
    if (bareFirst <= 0 || pinFirst < 0 || *std::min_element(bare.begin(), bare.end()) <= 0 ||
        *std::min_element(pins.begin(), pins.end()) < 0) {
        std::printf("a window did not show\n");
        return 1;
    }
    const double bareLater = Bench::median(bare), pinLater = Bench::median(pins);
    std::printf("%dx%d pin to its first frame: first window of the process %.1f ms (bare layered window %.1f ms, "
                "ratio %.2f); later, median of %d: %.1f ms (bare layered window %.1f ms, ratio %.2f) (goal <= 2)\n",
                kWidth, kHeight, pinFirst, bareFirst, pinFirst / bareFirst, kSamples, pinLater, bareLater,
                pinLater / bareLater);
    return pinFirst / bareFirst <= 2 && pinLater / bareLater <= 2 ? 0 : 2;
}
