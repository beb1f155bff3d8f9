// The wheel over a recording zooms the magnifier lens while its modifier is held; the wheel message is then
// swallowed, so the window below does not scroll.
#include <windows.h>

#include <algorithm>

#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Nimb/CallbackGuard.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

namespace {

// Changes the lens zoom from a low-level mouse hook that setLensWheelHook installs and removes;
// repeated calls with the same value do nothing. lensWheelProc tests the recording state at each
// wheel event, then writes one zoom value to the effect settings, the live lens and whichever
// video outputs exist, so that they stay equal.
HHOOK lensWheelHook = nullptr;

bool lensWheelApplies(WinCap* cap) {
    if (!cap) return false;
    const bool recording =
        cap->demo || (cap->stage == WinCap::Recording && cap->capVideo && cap->capVideo->running());
    return recording && cap->lensEffectActive() && cap->lensZoomModifierHeld();
}

}  // namespace

LRESULT CALLBACK lensWheelProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == WM_MOUSEWHEEL) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        WinCap* cap = WinCap::instance;
        if (!(info->flags & LLMHF_INJECTED) && lensWheelApplies(cap)) {
            const short delta = static_cast<short>(HIWORD(info->mouseData));
            // Only the sign of delta counts, not its size. From 2.0 a step up gives 2.2 and a step
            // down about 1.82. The factors are reciprocal, so up and down cancel out unless the
            // clamp cuts in: 3.8 goes up to 4.0, then down to about 3.64.
            const float zoom = std::clamp(cap->effects.lensZoom * (delta > 0 ? 1.1f : 0.9090909f), 1.2f, 4.0f);
            cap->effects.lensZoom = zoom;
            MagLensHost::instance().zoom = zoom;
            if (CapVideo* video = cap->capVideo.get()) {
                if (video->mp4) video->mp4->lensZoom = zoom;
                if (video->animated) video->animated->lensZoom = zoom;
            }
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void setLensWheelHook(bool on) {
    if (on && !lensWheelHook) {
        lensWheelHook = SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<lensWheelProc>, GetModuleHandleW(nullptr), 0);
    } else if (!on && lensWheelHook) {
        UnhookWindowsHookEx(lensWheelHook);
        lensWheelHook = nullptr;
    }
}
