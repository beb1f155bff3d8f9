// The pointer effects the capture window keeps while a recording or demo recording runs: the highlight point or
// the fading trail, the click marks with the cursor hidden by the click pulse, and the magnifier lens.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "Capture/CaptureLinks.h"
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/CommandKeys.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Tool/ToolCap.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"
#include "Scroll/LongCapture.h"

namespace {

// When a ninth mark is added, stepClickMarks drops the oldest one.
constexpr size_t kMostClickMarks = 8;

// The empty state a trail falls back to. Its width and lifetime hold only until updateMouseTrail
// adds a first point, which sets both anew.
TimedTrail idleTrail() {
    return TimedTrail{{}, 4.0f, 600};
}

}  // namespace

// Needs a chosen tool and one of three states: the recording stage, a scrolling capture whose bar
// is in editing mode, or a demo, whether or not it is recording.
bool WinCap::drawsOverShapes() {
    if (currentTool() == ToolId::None) return false;
    return stage == Recording || (stage == Scrolling && longCapture && longCapture->bar && longCapture->bar->editing) ||
           demo;
}

// A lensOverride of 0 or more beats the setting, 0 for off and above for on; -1, set when a
// recording starts or stops, follows the setting. In a demo the setting counts only while it
// records, but an override counts at any time.
bool WinCap::lensEffectActive() {
    if (!Setting::instance) return false;
    if (effects.lensOverride >= 0) return effects.lensOverride != 0;
    const bool lensEffect = Setting::instance->getMouseTrailEffect() == 3;
    return demo ? demo->demoRecording && lensEffect : lensEffect;
}

// Takes the first modifier named in the ToggleMagnifier binding, so "Alt+Shift+M" answers to Alt
// alone. A binding without a modifier falls back to Ctrl.
bool WinCap::lensZoomModifierHeld() {
    int vk = VK_CONTROL;
    std::wstring binding = commandKey(commandName(CommandId::ToggleMagnifier));
    size_t start = 0;
    while (start <= binding.size()) {
        size_t plus = binding.find(L'+', start);
        std::wstring part = binding.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        for (wchar_t& c : part) c = wchar_t(std::towlower(c));
        if (part == L"ctrl" || part == L"alt" || part == L"shift") {
            vk = part == L"ctrl" ? VK_CONTROL : part == L"alt" ? VK_MENU : VK_SHIFT;
            break;
        }
        if (plus == std::wstring::npos) break;
        start = plus + 1;
    }
    return GetAsyncKeyState(vk) < 0;
}

// Returns whether the window needs a repaint. Effect 0 moves the highlight point, effect 1 feeds
// the trail unless the laser tool is chosen, and other values only clear the trail.
bool WinCap::updateMouseTrail(POINT screen, bool sample, int effect, bool notLaser, uint64_t now) {
    bool changed = false;
    POINT client{screen.x - x, screen.y - y};
    if (sample) {
        float dx = 0, dy = 0;
        cursorVisualCenterOffset(dx, dy);
        client.x += LONG(dx);
        client.y += LONG(dy);
    }
    // Reports a change only if there were points, so an idle trail causes no repaint on each tick.
    auto emptyTrail = [&] {
        if (effects.mouseTrail.points.empty()) return;
        effects.mouseTrail = idleTrail();
        changed = true;
    };
    if (effect == 0) {
        if (sample && (client.x != effects.highlightPoint.x || client.y != effects.highlightPoint.y)) {
            effects.highlightPoint = client;
            changed = true;
        }
        emptyTrail();
        return changed;
    }
    if (effect == 1 && notLaser) {
        // Must come before the new point is added: with a lifetime of 240 and a last point at
        // 1000, a sample at 1240 starts a new trail instead of joining the old one.
        if (!effects.mouseTrail.points.empty() &&
            int64_t(now) - effects.mouseTrail.points.back().t >= std::max<int64_t>(effects.mouseTrail.lifetime, 1)) {
            effects.mouseTrail = idleTrail();
            changed = true;
        }
        if (sample) {
            if (effects.mouseTrail.points.empty()) {
                effects.mouseTrail.lifetime = 240;
                effects.mouseTrail.width = 5 * scale;
            }
            effects.mouseTrail.add(float(client.x), float(client.y), int64_t(now));
        }
        // A live trail asks for repaints even when the pointer rests, because it goes on fading.
        return effects.mouseTrail.isAlive(int64_t(now)) || changed;
    }
    emptyTrail();
    return changed;
}

// A click is a button that is down now and was up at the previous call. Marks are kept oldest
// first, so both the size limit and the expiry remove from the front.
bool WinCap::stepClickMarks(POINT client, bool countClicks, const bool down[3], int clickEffect, uint64_t now) {
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (clickEffect != 2 && countClicks && down[i] && !effects.buttonWasDown[i]) {
            effects.clickMarks.push_back({client, now});
            if (effects.clickMarks.size() > kMostClickMarks) effects.clickMarks.erase(effects.clickMarks.begin());
            changed = true;
        }
        // Stored even when clicks are not counted, so a button held since then is not taken for a
        // new click.
        effects.buttonWasDown[i] = down[i];
    }
    if (clickEffect == 2 && !effects.clickMarks.empty()) {
        effects.clickMarks.clear();
        changed = true;
    }
    while (!effects.clickMarks.empty() && now - effects.clickMarks.front().tick > kClickMarkLifeMs) {
        effects.clickMarks.erase(effects.clickMarks.begin());
        changed = true;
    }
    // The newest mark decides, so quick repeated clicks keep the cursor hidden without a break.
    const bool hide = (clickEffect == 1 || clickEffect == 3) && !effects.clickMarks.empty() &&
                      now - effects.clickMarks.back().tick < kClickPulseMs;
    // ShowCursor keeps a counter, so it is called only when the state flips; a repeated hide would
    // need as many shows to undo.
    if (hide != effects.cursorHidden) {
        ShowCursor(hide ? FALSE : TRUE);
        effects.cursorHidden = hide;
        if (capVideo && capVideo->mp4) capVideo->mp4->hideCursor = hide;
        if (capVideo && capVideo->animated) capVideo->animated->hideCursor = hide;
        changed = true;
    }
    return changed;
}

void WinCap::updateClickMarks() {
    if (!demo || !demo->demoRecording) return;
    // Without settings, 2 turns off both effects: no marks are added and the trail is cleared.
    const int clickEffect = Setting::instance ? Setting::instance->getMouseClickEffect() : 2;
    const int trailEffect = Setting::instance ? Setting::instance->getMouseTrailEffect() : 2;
    const uint64_t now = GetTickCount64();
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    const bool notLaser = !toolCap || toolCap->currentToolId() != ToolId::Laser;
    bool changed = updateMouseTrail(cursor, true, trailEffect, notLaser, now);
    const bool down[3] = {GetAsyncKeyState(VK_LBUTTON) < 0, GetAsyncKeyState(VK_RBUTTON) < 0,
                          GetAsyncKeyState(VK_MBUTTON) < 0};
    // The call stands left of the || so that it runs even when the trail has already changed;
    // otherwise button states and expiry would be skipped.
    changed = stepClickMarks(POINT{cursor.x - x, cursor.y - y}, true, down, clickEffect, now) || changed;
    if (capVideo) capVideo->syncOverlay();
    if (changed) repaint();
}

void WinCap::updateLensEffect() {
    // Runs first because it updates cursorHidden, which decides below whether the lens offset is
    // measured again.
    updateClickMarks();
    const bool on = demo && lensEffectActive();
    setLensWheelHook(on && lensZoomModifierHeld());
    if (capVideo && demo && demo->demoRecording) {
        if (capVideo->mp4) capVideo->mp4->lens = on;
        if (capVideo->animated) capVideo->animated->lens = on;
    }
    MagLensHost& lens = MagLensHost::instance();
    if (!on) {
        lens.hide();
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // While the cursor is hidden, the lens keeps the last offset measured.
    if (!effects.cursorHidden) {
        float dx = 0, dy = 0;
        cursorVisualCenterOffset(dx, dy);
        effects.lensOffsetX = int(dx);
        effects.lensOffsetY = int(dy);
    }
    HWND anchor = demo && demo->demoRecording && selectionChrome && selectionChrome->hwnd ? selectionChrome->hwnd
                  : toolCap && toolCap->hwnd                               ? toolCap->hwnd
                                                                           : nullptr;
    if (lens.anchorWindow.exchange(anchor) != anchor) lens.zOrderDirty = true;
    lens.showAt(POINT{cursor.x + effects.lensOffsetX, cursor.y + effects.lensOffsetY}, scale, 230);
}
