// The recording tab of the features page and its cursor-effect preview: a translucent disc under the cursor, a
// fading line trail and the magnifier lens while the pointer is over the trail row; ripples and an enlarged cursor
// for clicks on the click row.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Nimb/Visual.h"
#include "Nimb/WinBase.h"
#include "Setting/ColorDialog.h"
#include "Setting/WinSettingFeatures.h"
#include "Tool/CaptureSurface.h"
#include "Tool/PointerEffects.h"
#include "Video/MagLens.h"
#include "Video/Overlays.h"
#include "Video/VideoMp4.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// Can be null; the code below then shows defaults or does nothing.
Setting* settings() { return Setting::instance; }

// Maps a list position to the stored effect value. "None" comes last in both lists but is stored
// as 2, while position 2 (magnifier for the trail, combo for clicks) is stored as 3. Reordering a
// list in effectRow means changing this table too.
constexpr int kEffectValues[4] = {0, 1, 3, 2};
// The point that onMouseMove takes as "the pointer has left", not as a real position.
constexpr POINT kOutside{0x7fffffff, 0x7fffffff};
// The id used with owner->setTimer and onTimer. KillTimer takes kPreviewTimerId, which is 0x8000
// higher, so the two must not be swapped.
constexpr unsigned kTimerTick = WinSettingFeatures::kPreviewTimerId - 0x8000;

// The reverse of kEffectValues: stored 3 gives position 2 and stored 2 gives position 3. An
// unknown value falls back to position 3, "none".
int effectPosition(int value) {
    for (int i = 0; i < 4; ++i)
        if (kEffectValues[i] == value) return i;
    return 3;
}

// The colour dialog's custom colours for the highlight colour, kept for the whole process.
COLORREF highlightCustomColors[16];

bool systemHighlightDialog(HWND owner, uint32_t initial, uint32_t& chosen) {
    return systemColorDialog(owner, initial, highlightCustomColors, chosen);
}

bool hevcDecoderPresent() {
    // Probed on the first call only and remembered for the rest of the process.
    static const bool present = probeHevcDecoder();
    return present;
}

float windowScale(WinBase* window) { return window && window->scale > 0 ? window->scale : 1.0f; }

}  // namespace

// Replaceable; with no function set, a press on a swatch does nothing.
std::function<bool(HWND, uint32_t, uint32_t&)> WinSettingFeatures::chooseHighlightColor = systemHighlightDialog;

void applySwatchColor(Button* swatch, uint32_t color) {
    if (!swatch) return;
    swatch->setBackground(rgba(color));
    swatch->setHoverBackground(rgba(color));
    // Colours are packed as RRGGBBAA, red in the top byte.
    float r = float(color >> 24 & 0xFF), g = float(color >> 16 & 0xFF), b = float(color >> 8 & 0xFF);
    float luma = (0.299f * r + 0.587f * g + 0.114f * b) / 255.0f;
    // A very light swatch gets a border so that it stands out from a light surface. White has luma
    // 1.0 and gets one; the default 0x0FDC78FF comes to about 0.58 and does not.
    if (luma > 0.82f)
        swatch->setBorder(1, rgba(theme.border));
    else
        swatch->setBorder(0, Color{});
}

// ---- tab layout

void WinSettingFeatures::buildRecord(Node* tab) {
    Setting* s = settings();
    Node* column = SettingUi::column(tab);
    // Adds one drop-down whose stored value is the list index itself, so reordering or inserting
    // items changes what saved settings mean. The lambda refers to locals of the build, but the
    // handler it makes owns a copy of the key because it runs later.
    auto list = [&](const wchar_t* title, const wchar_t* key, int def, std::vector<std::wstring> items,
                    const wchar_t* tip = nullptr, bool clamp = false) {
        int shown = s ? s->getFeatureInt(key, def) : def;
        // Only the GIF format row asks for this; the other rows pass the stored number on as it
        // is.
        if (clamp) shown = std::clamp(shown, 0, int(items.size()) - 1);
        std::wstring name = key;
        auto store = [name](int index, const std::wstring&) {
            if (Setting* s = settings()) s->setFeatureInt(name.c_str(), index);
        };
        // Items that begin with "setting." are translation keys; the rest, such as "720P", are
        // shown literally.
        for (auto& item : items)
            if (item.rfind(L"setting.", 0) == 0) item = tr(item.c_str());
        if (tip) return SettingUi::selectRow(column, tr(title), L"", items, shown, store, false, tr(tip));
        return SettingUi::simpleSelectRow(column, tr(title), items, shown, store);
    };
    auto toggle = [&](const wchar_t* title, const wchar_t* key, bool def, const wchar_t* tip = nullptr) {
        std::wstring name = key;
        auto store = [name](bool on) {
            if (Setting* s = settings()) s->setFeatureBool(name.c_str(), on);
        };
        bool on = s ? s->getFeatureBool(key, def) : def;
        if (tip) return SettingUi::toggleRow(column, tr(title), L"", on, store, false, tr(tip));
        return SettingUi::simpleToggleRow(column, tr(title), on, store);
    };

    list(L"setting.fnRecQuality", L"videoQuality", 4, {L"480P", L"720P", L"1080P", L"2K", L"4K"});
    // The rates are not sorted because the index is what is stored: 0 means 24 and 3 means 15.
    list(L"setting.fnRecFps", L"videoFps", 0, {L"24", L"30", L"60", L"15", L"10", L"5"});
    list(L"setting.fnRecGifQuality", L"gifQuality", 1, {L"480P", L"720P", L"1080P"});
    list(L"setting.fnRecGifFps", L"gifFps", 1, {L"10", L"15", L"24"});
    list(L"setting.fnRecGifFormat", L"gifFormat", 0, {L"GIF (*.gif)", L"WebP (*.webp)", L"APNG (*.png)"}, nullptr,
         true);
    list(L"setting.fnRecMic", L"recordMic", 0, {L"setting.fnRecMicDefault", L"setting.fnRecMicOff"});
    std::wstring hevc = L"H.265";
    // The H.265 entry stays in the list whatever the checks say and only its caption changes. The
    // decoder is probed only when an encoder is available.
    if (!hevcEncoderAvailable())
        hevc += tr(L"setting.fnRecHevcUnavailable");
    else if (!hevcDecoderPresent())
        hevc += tr(L"setting.fnRecHevcNoDecoder");
    encoderSelect = list(L"setting.fnRecEncoder", L"videoEncoder", 0, {L"setting.fnRecEncoderAuto", L"H.264", hevc});
    list(L"setting.fnRecBitrate", L"encodeSpeed", 1,
         {L"setting.fnRecBitrateLow", L"setting.fnRecBitrateMid", L"setting.fnRecBitrateHigh"});
    toggle(L"setting.fnRecHwAccel", L"hwAccel", false);
    toggle(L"setting.fnRecMousePierce", L"recordDefaultPierce", false, L"setting.fnRecMousePierceTip");
    toggle(L"setting.fnRecHideToolbar", L"hideToolbarInRecord", true);
    // Key overlay positions run from 0 to 2, with 2 meaning none; a stored number outside that
    // range is clamped before it is shown.
    SettingUi::selectRow(column, tr(L"setting.fnRecKeystrokes"), L"",
                         {tr(L"setting.fnRecKeyOverlayLeft"), tr(L"setting.fnRecKeyOverlayRight"),
                          tr(L"setting.fnRecKeyOverlayNone")},
                         std::clamp(s ? s->getKeyOverlayPos() : 2, 0, 2),
                         [](int index, const std::wstring&) {
                             if (Setting* s = settings()) s->setKeyOverlayPos(index);
                         },
                         false, tr(L"setting.fnRecKeystrokesTip"));
    toggle(L"setting.fnRecToolbarPeek", L"recordToolbarPeek", false, L"setting.fnRecToolbarPeekTip");
    toggle(L"setting.fnRecSelFollowMouse", L"selFollowMouse", false, L"setting.fnRecSelFollowMouseTip");
    trailSelect = effectRow(column, true);
    clickSelect = effectRow(column, false);

    // Both refreshes need the swatches that the two effectRow calls have just stored.
    refreshSwatchColors();
    refreshSwatchVisibility();
    SettingUi::arrangeTwoColumns(column);
}

// Builds the trail row or the click row and returns its drop-down. It also keeps the row node,
// which the mouse handlers use for hit tests, and the swatch, which the refresh methods use.
Button* WinSettingFeatures::effectRow(Node* parent, bool trailKind) {
    Setting* s = settings();
    SettingUi::RowRef row =
        SettingUi::settingRow(parent, tr(trailKind ? L"setting.fnRecMouseTrail" : L"setting.fnRecMouseClick"), L"",
                              32, tr(trailKind ? L"setting.fnRecMouseTrailTip" : L"setting.fnRecMouseClickTip"));
    auto* swatch = row.control->add<Button>();
    swatch->setSize(20, 20);
    swatch->setCornerRadius(4);
    swatch->setMarginRight(6);
    swatch->label->setText(L"");
    // Both swatches edit the same highlight colour.
    swatch->clickEvent.add([this](Button*) { pickHighlightColor(); });
    std::vector<std::wstring> items =
        trailKind ? std::vector<std::wstring>{tr(L"setting.fnRecMouseTrailHighlight"), tr(L"setting.fnRecMouseTrailLine"),
                                              tr(L"setting.fnRecMouseTrailMagnifier"), tr(L"setting.fnRecMouseTrailNone")}
                  : std::vector<std::wstring>{tr(L"setting.fnRecMouseClickRipple"), tr(L"setting.fnRecMouseClickZoom"),
                                              tr(L"setting.fnRecMouseClickCombo"), tr(L"setting.fnRecMouseClickNone")};
    int stored = s ? (trailKind ? s->getMouseTrailEffect() : s->getMouseClickEffect()) : 2;
    Button* ddl;
    if (trailKind) {
        ddl = SettingUi::selectDdl(row.control, items, effectPosition(stored), [this](int p, const std::wstring&) {
            Setting* s = settings();
            if (!s) return;
            s->setMouseTrailEffect(unsigned(kEffectValues[std::clamp(p, 0, 3)]));
            // If a capture is current, its lens override is reset to -1 and its lens updated right
            // away, so the new choice reaches it as well.
            if (CaptureSurface* cap = CaptureSurface::current()) {
                cap->pointerEffects().lensOverride = -1;
                cap->updateLensEffect();
            }
            refreshSwatchVisibility();
            // The lens may be up from the previous choice; if the magnifier is selected, the next
            // move over the trail row shows it again.
            MagLensHost::instance().hide();
        });
        trailRow = row.row;
        trailSwatch = swatch;
    } else {
        ddl = SettingUi::selectDdl(row.control, items, effectPosition(stored), [this](int p, const std::wstring&) {
            Setting* s = settings();
            if (!s) return;
            s->setFeatureInt(L"mouseClickEffect", kEffectValues[std::clamp(p, 0, 3)]);
            refreshSwatchVisibility();
            // The new effect may not draw an enlarged cursor, so a hidden system cursor must come
            // back now.
            restoreCursor();
        });
        clickRow = row.row;
        clickSwatch = swatch;
    }
    ddl->setWidth(124);
    ddl->setFlexShrink(0);
    return ddl;
}

// ---- swatches and colour

void WinSettingFeatures::refreshSwatchColors() {
    Setting* s = settings();
    uint32_t color = s ? s->getMouseHighlightColor() : 0x0FDC78FF;
    applySwatchColor(trailSwatch, color);
    applySwatchColor(clickSwatch, color);
}

// A swatch is shown only for effects that use the colour: highlight (0) and line (1) for the
// trail, ripple (0) and combo (3) for clicks. The magnifier, the plain zoom and "none" hide it.
void WinSettingFeatures::refreshSwatchVisibility() {
    Setting* s = settings();
    int trailEffect = s ? s->getMouseTrailEffect() : 2, clickEffect = s ? s->getMouseClickEffect() : 2;
    if (trailSwatch) {
        if (trailEffect == 0 || trailEffect == 1)
            trailSwatch->show();
        else
            trailSwatch->hide();
    }
    if (clickSwatch) {
        if (clickEffect == 0 || clickEffect == 3)
            clickSwatch->show();
        else
            clickSwatch->hide();
    }
}

void WinSettingFeatures::pickHighlightColor() {
    Setting* s = settings();
    if (!s || !chooseHighlightColor) return;
    uint32_t chosen = 0;
    if (!chooseHighlightColor(owner ? owner->hwnd : nullptr, s->getMouseHighlightColor(), chosen)) return;
    // The alpha byte is forced to FF, so the stored colour is opaque and each effect applies its
    // own transparency. A double holds the 32-bit value exactly.
    s->features().Insert(L"mouseHighlightColor", Rt::JsonValue::CreateNumberValue(double(chosen | 0xFFu)));
    s->saveConfig();
    refreshSwatchColors();
    paintPreview();
}

// ---- preview

void WinSettingFeatures::restoreCursor() {
    // ShowCursor counts its calls, so each hide needs exactly one show. The flag keeps them paired
    // however often this is called.
    if (!cursorHidden) return;
    ShowCursor(TRUE);
    cursorHidden = false;
}

void WinSettingFeatures::startPreviewTimer() {
    // One timer serves both trail and clicks, and a second start while it runs is ignored.
    if (timerRunning || !owner || !owner->hwnd) return;
    owner->setTimer(16, kTimerTick);
    timerRunning = true;
}

void WinSettingFeatures::stopPreviewTimerIfIdle() {
    // The timer goes on while a trail point or a click is left, as both fade with time and need
    // repainting without mouse movement.
    if (!owner || !timerRunning || !trail.points.empty() || !clicks.empty()) return;
    if (owner->hwnd) KillTimer(owner->hwnd, kPreviewTimerId);
    timerRunning = false;
}

void WinSettingFeatures::updateHighlightDisc(POINT p, bool show) {
    if (!discVisual) return;
    Setting* s = settings();
    if (!show || !s) {
        discVisual->setIsVisible(false);
        return;
    }
    uint32_t c = s->getMouseHighlightColor();
    // The brush is touched only when the colour differs. discColorSet covers the first call, when
    // discColor has not yet been taken from a setting.
    if (!discColorSet || c != discColor) {
        discBrush->setColor(rgba((c & 0xFFFFFF00u) | 0x33));
        discColor = c;
        discColorSet = true;
    }
    // The disc radius is 25 units scaled to the window. At scale 1.5 it is 37.5, the visual is 75
    // square, and the offset steps back 37.5 so that the disc is centred.
    float e = 25.0f * windowScale(owner);
    discVisual->setSize(Vec2{2 * e, 2 * e});
    discGeometry->setCenter(Vec2{e, e});
    discGeometry->setRadius(Vec2{e, e});
    float dx = 0, dy = 0;
    // Shifts the disc from the hotspot to the middle of the visible cursor shape.
    cursorVisualCenterOffset(dx, dy);
    discVisual->setOffset(Vec3{float(p.x) + dx - e, float(p.y) + dy - e, 0});
    discVisual->setIsVisible(true);
}

void WinSettingFeatures::paintPreview() {
    // Reset before the early returns, so the two values describe this pass alone and stay at zero
    // and false when nothing could be drawn.
    ripplesDrawn = 0;
    zoomDrawn = false;
    Setting* s = settings();
    if (!previewCanvas || previewCanvas->width <= 0 || previewCanvas->height <= 0 || !owner || !s) return;
    ID2D1DeviceContext* dc = previewCanvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    const float scale = windowScale(owner);
    uint32_t color = s->getMouseHighlightColor();
    // The brush is kept between paints and rebuilt only for a new colour. If creating it fails,
    // the pass leaves just the cleared canvas and the next one tries again.
    if (!previewBrush || previewBrushColor != color) {
        if (previewBrush) previewBrush->Release();
        previewBrush = nullptr;
        GraphicsDevice* device = GraphicsDevice::instance();
        if (device && device->d2dContext) {
            D2D1_COLOR_F fill{float(color >> 24 & 0xFF) / 255, float(color >> 16 & 0xFF) / 255,
                              float(color >> 8 & 0xFF) / 255, 1.0f};
            if (SUCCEEDED(device->d2dContext->CreateSolidColorBrush(fill, &previewBrush))) previewBrushColor = color;
        }
    }
    if (previewBrush) {
        const uint64_t now = GetTickCount64();
        if (s->getMouseTrailEffect() == 1 && trail.isAlive(int64_t(now))) {
            previewBrush->SetOpacity(0.5f);
            paintTimedTrail(dc, previewBrush, trail, now);
        }
        int clickEffect = s->getMouseClickEffect();
        if (clickEffect == 0 || clickEffect == 3) {
            for (const PreviewClick& click : clicks) {
                uint64_t age = now - click.time;
                if (age >= 520) continue;
                // A ripple lasts 520 ms. At age 260, p is 0.5, which gives opacity 0.25, radius 29
                // and line width 3.5, the last two times the scale.
                float p = float(age) / 520.0f;
                previewBrush->SetOpacity((1 - p) * 0.5f);
                float r = (8 + 42 * p) * scale;
                dc->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(float(click.point.x), float(click.point.y)), r, r),
                                previewBrush, std::max(5 - 3 * p, 1.0f) * scale);
                ++ripplesDrawn;
            }
        }
        if ((clickEffect == 1 || clickEffect == 3) && cursorBitmap && owner->hwnd) {
            const PreviewClick* newest = nullptr;
            // Clicks are kept in time order, so the last match is the newest one.
            for (const PreviewClick& click : clicks)
                if (now - click.time < 320) newest = &click;
            POINT cursor{};
            RECT client{};
            // The enlarged cursor is drawn at the present cursor position, not at the click, so it
            // follows the pointer while it grows and shrinks.
            if (newest && GetCursorPos(&cursor) && ScreenToClient(owner->hwnd, &cursor) &&
                GetClientRect(owner->hwnd, &client) && PtInRect(&client, cursor)) {
                // Half a sine wave: size 1 at the click, 1.8 after 160 ms and 1 again at 320 ms.
                // Scaling the hotspot too keeps it on the cursor position: with the cursor at x
                // 100, hotspot 4, width 32 and t 1.8, the image spans 92.8 to 150.4.
                float t = 1 + 0.8f * std::sin(3.14159265f * float(now - newest->time) / 320.0f);
                D2D1_RECT_F rect{float(cursor.x) - float(cursorHotspot.x) * t, float(cursor.y) - float(cursorHotspot.y) * t,
                                 0, 0};
                rect.right = rect.left + float(cursorWidth) * t;
                rect.bottom = rect.top + float(cursorHeight) * t;
                dc->DrawBitmap(cursorBitmap, rect, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
                zoomDrawn = true;
            }
        }
        previewBrush->SetOpacity(1.0f);
    }
    // Has to follow each successful beginDraw, so no return may be added between the two.
    previewCanvas->endDraw();
}

void WinSettingFeatures::onMouseMove(POINT p) {
    Setting* s = settings();
    MagLensHost& lens = MagLensHost::instance();
    if (p.x == kOutside.x && p.y == kOutside.y) {
        restoreCursor();
        POINT cursor{};
        bool overTrailRow = false;
        // A leave can be reported while the cursor is still over the trail row, so the real
        // position decides whether the lens goes.
        if (trailRow && owner && owner->hwnd && GetCursorPos(&cursor) && ScreenToClient(owner->hwnd, &cursor))
            overTrailRow = trailRow->hitTest(cursor);
        if (!overTrailRow) lens.hide();
        updateHighlightDisc(p, false);
        trailActive = false;
        resetTrail();
        clicks.clear();
        paintPreview();
        refreshRestoreButton();
        return;
    }
    // Noted before the resets below, so that one last paint can wipe what was on the canvas.
    bool animating = trailActive || !trail.points.empty() || !clicks.empty();
    // The preview reacts only on tab index 1; on another tab a move just clears leftovers.
    if (!s || currentTab != 1) {
        updateHighlightDisc(p, false);
        resetTrail();
        lens.hide();
        if (animating) paintPreview();
        refreshRestoreButton();
        return;
    }
    bool inside = trailRow && trailRow->hitTest(p);
    int effect = s->getMouseTrailEffect();
    if (inside && effect == 3 && owner && owner->hwnd) {
        // The lens is placed in screen coordinates, again at the middle of the visible cursor
        // rather than its hotspot.
        POINT screen = p;
        ClientToScreen(owner->hwnd, &screen);
        float dx = 0, dy = 0;
        cursorVisualCenterOffset(dx, dy);
        screen.x += LONG(std::lround(dx));
        screen.y += LONG(std::lround(dy));
        // Plain desktop capture: no anchor window, the lens on top.
        bool changed = lens.anchorWindow.exchange(nullptr) != nullptr;
        // The exchange stands first in the expression so that it runs even when changed is already
        // true. zOrderDirty is then set only if the anchor or the topmost state really differed.
        changed = !lens.topmost.exchange(true) || changed;
        if (changed) lens.zOrderDirty = true;
        lens.showAt(screen, windowScale(owner), 230);
        updateHighlightDisc(p, false);
        resetTrail();
        paintPreview();
        refreshRestoreButton();
        return;
    }
    lens.hide();
    updateHighlightDisc(p, inside && effect == 0);
    if (inside && effect == 1) {
        trailActive = true;
        lastTrailPoint = p;
        trail.width = 5 * windowScale(owner);
        trail.lifetime = 240;
        trail.add(float(p.x), float(p.y), int64_t(GetTickCount64()));
        startPreviewTimer();
    } else {
        trailActive = false;
        // With the line effect still selected, leaving the row keeps the points and the timer lets
        // them fade; with another effect they are dropped at once.
        if (effect != 1) resetTrail();
    }
    if (trailActive || !trail.points.empty() || !clicks.empty() || animating) paintPreview();
    refreshRestoreButton();
}

// Must run before captureCursorBitmap, which overwrites the pointer without releasing the old
// bitmap.
void WinSettingFeatures::releaseCursorBitmap() {
    if (cursorBitmap) cursorBitmap->Release();
    cursorBitmap = nullptr;
    cursorBitmapValid = false;
}

// The members are assigned only after the bitmap has been created, so a failure returns false and
// leaves them as they were.
bool WinSettingFeatures::captureCursorBitmap() {
    CursorImage image;
    if (!grabCursorImage(image) || !image.showing) return false;
    const size_t size = size_t(image.width) * size_t(image.height) * 4;
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < size) return false;
    std::vector<uint8_t> bgra(image.pixels.begin(), image.pixels.begin() + ptrdiff_t(size));
    for (size_t i = 0; i < bgra.size(); i += 4) {
        unsigned a = bgra[i + 3];
        // Direct2D is told the pixels are premultiplied, so each colour byte is scaled by its
        // alpha: 200 at alpha 128 becomes 100.
        for (size_t k = 0; k < 3; ++k) bgra[i + k] = uint8_t(bgra[i + k] * a / 255);
    }
    GraphicsDevice* device = GraphicsDevice::instance();
    D2D1_BITMAP_PROPERTIES props{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
    ID2D1Bitmap* bitmap = nullptr;
    if (!device || !device->d2dContext ||
        FAILED(device->d2dContext->CreateBitmap(D2D1::SizeU(UINT32(image.width), UINT32(image.height)), bgra.data(),
                                                UINT32(image.width) * 4, props, &bitmap)))
        return false;
    cursorBitmap = bitmap;
    cursorWidth = image.width;
    cursorHeight = image.height;
    cursorHotspot = POINT{image.hotspotX, image.hotspotY};
    cursorBitmapValid = true;
    return true;
}

void WinSettingFeatures::onMouseDown(POINT p, bool right) {
    Setting* s = settings();
    if (right || !s || currentTab != 1 || !clickRow || !clickRow->hitTest(p)) return;
    int effect = s->getMouseClickEffect();
    if (effect == 2) return;
    if (effect == 1 || effect == 3) {
        // The system cursor must be visible again before the grab, because captureCursorBitmap
        // rejects an image that is not showing.
        restoreCursor();
        releaseCursorBitmap();
        // Without a cursor image the click is not recorded at all, so the combo effect draws no
        // ripple either.
        if (!captureCursorBitmap()) return;
        if (!cursorHidden) {
            ShowCursor(FALSE);
            cursorHidden = true;
        }
    }
    // Appending keeps the list in time order, which paintPreview and onTimer rely on; beyond six
    // clicks the oldest is dropped.
    clicks.push_back(PreviewClick{p, GetTickCount64()});
    if (clicks.size() > 6) clicks.erase(clicks.begin());
    startPreviewTimer();
    paintPreview();
}

void WinSettingFeatures::onTimer(unsigned id) {
    if (id != kTimerTick) return;
    Setting* s = settings();
    const uint64_t now = GetTickCount64();
    // The trail is emptied in one go once its newest point has reached the lifetime, 240 ms as set
    // in onMouseMove.
    if (!trail.points.empty() && int64_t(now) - trail.points.back().t >= std::max<int64_t>(trail.lifetime, 1))
        resetTrail();
    while (!clicks.empty() && now - clicks.front().time >= 520) clicks.erase(clicks.begin());
    int effect = s ? s->getMouseClickEffect() : 2;
    bool recent = std::any_of(clicks.begin(), clicks.end(), [&](const PreviewClick& c) { return now - c.time < 320; });
    // The system cursor returns once no click is younger than 320 ms, or as soon as the effect no
    // longer enlarges it. Ripples may still run until 520 ms.
    if ((effect != 1 && effect != 3) || !recent) restoreCursor();
    // Painting comes before the idle check, so the tick that removes the last trail or click also
    // clears the canvas before the timer stops.
    paintPreview();
    stopPreviewTimerIfIdle();
}
