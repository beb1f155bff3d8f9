// What the capture window shows, in its layer order: the frozen screen (or a demo snapshot and board), the
// selection mask, the shapes, guide lines, the magnifier, the recording pointer effects, the captured cursor
// and the key display; the cursor it shows in each state; and the mapping between window and content points.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/PenStroke.h"
#include "Annot/ShapeBase.h"
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/Magnifier.h"
#include "Capture/RecognitionSession.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCapLongPaint.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Tip.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolbarMetrics.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"

using Microsoft::WRL::ComPtr;

namespace {

// The accent fills the current page tab and outlines the board frame. The dark grey below it is
// the number on that tab and the fill of the key chips.
const D2D1_COLOR_F kAccent{52 / 255.0f, 199 / 255.0f, 89 / 255.0f, 1};
const D2D1_COLOR_F kDarkGrey{30 / 255.0f, 30 / 255.0f, 31 / 255.0f, 1};

// Reads red, green and blue from the top three bytes and ignores the lowest one, so the caller has
// to pass the alpha. 0x0FDC78FF gives 15/255, 220/255, 120/255 whatever its FF says.
D2D1_COLOR_F colorOf(uint32_t rgba, float alpha) {
    return D2D1::ColorF(((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
                        alpha);
}

bool featureBool(const wchar_t* key, bool def) {
    return Setting::instance ? Setting::instance->getFeatureBool(key, def) : def;
}

// The result of the creation is not looked at: a failure comes back as a null pointer, so callers
// test the brush before they draw with it.
ComPtr<ID2D1SolidColorBrush> solidBrush(ID2D1DeviceContext* dc, const D2D1_COLOR_F& color) {
    ComPtr<ID2D1SolidColorBrush> brush;
    dc->CreateSolidColorBrush(color, &brush);
    return brush;
}

// A text laid out at a font size in an unbounded box, or null.
ComPtr<IDWriteTextLayout> freeLayout(const std::wstring& text, float fontSize) {
    ComPtr<IDWriteTextLayout> layout;
    layout = Nimb::createTextLayout(text, fontSize, 100000, 100000);
    // paintKeyTexts sizes a chip from the measured width, so a long text must not be broken at the
    // box edge.
    if (layout) layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    return layout;
}

}  // namespace

// ---- painting

void WinCap::render() {
    // The base class renders first, and without a canvas node there is no frame to compose.
    // recognition is dereferenced unchecked and has to exist by then.
    AnnotHost::render();
    if (!canvasNode) return;
    composeFrame();
    // The OCR panel and the selection chrome are windows of their own, which the composed frame
    // does not repaint, so each is invalidated along with it. FALSE spares them the background
    // erase.
    if (ToolOcr* panel = recognition->ocrPanel.get(); panel && panel->hwnd) InvalidateRect(panel->hwnd, nullptr, FALSE);
    if (selectionChrome && selectionChrome->hwnd) InvalidateRect(selectionChrome->hwnd, nullptr, FALSE);
}

// Draws back to front, so the order of the blocks is the layer order. With withBackground false
// nothing is cleared and the screen, the board and the dim are left out; shapes, mask lines and
// overlays are still drawn.
void WinCap::paintLayers(ID2D1DeviceContext* dc, bool withBackground) {
    const D2D1_RECT_F window = D2D1::RectF(0, 0, width, height);
    bool snapshotDrawn = false;
    if (withBackground) {
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        // Background: a demo snapshot, or the frozen screen.
        if (demo && demo->snapshotIndex >= 0 && demo->snapshotIndex < static_cast<int>(demo->snapshots.size()) &&
            demo->snapshots[demo->snapshotIndex] && demo->snapshots[demo->snapshotIndex]->bitmap) {
            dc->DrawBitmap(demo->snapshots[demo->snapshotIndex]->bitmap.Get(), window, 1,
                           D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            // A snapshot fills the whole window and stands in for the board, which is skipped
            // below when this is set.
            snapshotDrawn = true;
        } else if (!screenGrab.absent && baseImage) {
            dc->DrawBitmap(baseImage.Get(), window, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        } else if (recordingAreaPending() && baseImage && cutMask && cutMask->hasSelection()) {
            // Until the recording starts the area is the frozen screen, which takes the drag; around it the
            // window shows nothing (it leaves the screen out there, WinCapRegion.cpp).
            dc->PushAxisAlignedClip(cutMask->selection, D2D1_ANTIALIAS_MODE_ALIASED);
            // The whole image is drawn under the clip rather than a cut-out part, so each pixel of
            // the area stays where it was on the screen.
            dc->DrawBitmap(baseImage.Get(), window, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            dc->PopAxisAlignedClip();
        }
        if (demo && !snapshotDrawn && demo->boardMode != 0) paintDemoBoard(dc);
    }

    CutMask* mask = cutMask.get();
    // The dim under the shapes while annotating.
    bool dimPainted = false;
    // The dim goes under the shapes here so that they keep their full colours. dimPainted then
    // stops the mask's own paint further down from laying a second dim over the first, which would
    // darken the surroundings twice and cover the shapes.
    if (withBackground && annotating && !demo && !selectionChrome && stage != Scrolling && mask) {
        // Dimming is off while recording and when the selection starts a recording by itself.
        mask->showDim = !startOptions.recordOnSelect && stage != Recording;
        if (mask->hasSelection() && mask->showDim) {
            mask->paintDim(dc);
            dimPainted = true;
        }
    }

    // Shapes and the style sample.
    if (!cleanSnapshotPaint() && (annotating || (stage == Recording && hasShapes())) && stage != Scrolling) {
        D2D1_MATRIX_3X2_F kept;
        dc->GetTransform(&kept);
        // Direct2D applies the left matrix first: the zoom, then the transform that was already
        // set. With zoom 2 and a kept shift of 10, content x 5 lands at 5 * 2 + 10 = 20.
        if (zoom != 1) dc->SetTransform(D2D1::Matrix3x2F::Scale(zoom, zoom) * kept);
        // The capture holds only the selection: shapes show cut at its edges, as they are delivered.
        const bool clipped = stage == Selected && !demo && mask && mask->hasSelection();
        if (clipped) dc->PushAxisAlignedClip(mask->selection, D2D1_ANTIALIAS_MODE_ALIASED);
        paintShapes(dc, true, false);
        if (clipped) dc->PopAxisAlignedClip();
        // Drawn after the clip is popped, so the sample may lie outside the selection. It stays
        // while its flag is set or until its deadline passes.
        if (annotating && (stylePreviewShown || GetTickCount64() < stylePreviewDeadline)) paintStylePreview(dc);
        // The mask and the overlays below work in window points, so the zoom must be gone before
        // they draw.
        dc->SetTransform(kept);
    }

    // The mask (without a background its dim is already in the frame).
    if (mask && !demo && !selectionChrome) {
        // The flags are refreshed right before the mask paints, as it draws according to them.
        updateMaskFlags();
        mask->paint(dc, withBackground && !dimPainted);
        // The empty selection: the whole window dimmed until a window is detected or a drag starts.
        if (withBackground && stage == Selecting && !mask->hasSelection() && !startOptions.recordOnSelect &&
            mask->dimBrush)
            dc->FillRectangle(window, mask->dimBrush.Get());
    }

    if (featureBool(L"captureGuideLines", false) && !demo) paintGuideLines(dc);
    if (longCapture) paintLongCapture(*this, dc);

    // Overlays.
    if (!cleanSnapshotPaint()) {
        // The magnifier is used without a check and must exist whenever the window paints.
        magnifier->paint(dc);
        // With a recording's chrome the recorder draws the pointer effects into the frames, and the chrome shows
        // them where the system keeps it out of recordings: the recorded area shows nothing of this window.
        const bool effectsHere = !selectionChrome;
        if (effectsHere) {
            paintMouseHighlight(dc);
            paintMouseTrail(dc);
            paintClickMarks(dc);
        }
        // While frames are being recorded the captured cursor is left out. A demo counts by its
        // own demoRecording flag, without capVideo.
        const bool recordingFrames =
            (stage == Recording && capVideo && capVideo->running()) || (demo && demo->demoRecording);
        if (!recordingFrames && !effects.cursorHidden && effects.showCursor) {
            if (ID2D1Bitmap* cursor = capturedCursorBitmap()) {
                POINT at = press.cursorScreenPos;
                // Without a window there is nothing for ScreenToClient to work on, so the stored
                // window origin is subtracted instead.
                if (hwnd) ScreenToClient(hwnd, &at);
                else at = POINT{at.x - x, at.y - y};
                // The stored position is that of the hotspot, so the bitmap starts that much
                // further left and up: position 200 with a hotspot of 6 gives left 194.
                const float left = static_cast<float>(at.x - effects.cursorHotspotX);
                const float top = static_cast<float>(at.y - effects.cursorHotspotY);
                dc->DrawBitmap(cursor, D2D1::RectF(left, top, left + effects.cursorWidth, top + effects.cursorHeight), 1,
                               D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            }
        }
        // The pulse needs cursorHidden to be set and the cursor above needs it clear, so at most
        // one of the two is drawn in a paint.
        if (effectsHere) paintClickPulse(dc);
        paintKeyTexts(dc);
    }
}

// Mode 1 fills the board rectangle with a colour, mode 2 shows the current page's picture and,
// from two pages on, a row of page tabs. The edit frame comes last, over either, but not in mode
// 3.
void WinCap::paintDemoBoard(ID2D1DeviceContext* dc) {
    if (!demo) return;
    const float s = scale;
    // One brush serves the fill, the tabs and the frame, so each of them sets its colour before
    // drawing; none may count on the colour left by another.
    if (!demo->boardBrush) demo->boardBrush = solidBrush(dc, D2D1::ColorF(0, 0, 0, 1));
    if (demo->boardMode == 1 && demo->boardBrush) {
        D2D1_COLOR_F c = colorOf(demo->boardColor, (demo->boardColor & 0xFF) / 255.0f);
        // The colour's own alpha is multiplied by the opacity setting, which is held to 10 to 100
        // percent. An alpha of 128 at 50 percent gives 0.502 * 0.5 = 0.251, and an opacity of 0
        // still counts as 10.
        c.a *= std::clamp(demo->boardOpacity, 10, 100) / 100.0f;
        demo->boardBrush->SetColor(c);
        dc->FillRectangle(demo->boardRect(), demo->boardBrush.Get());
    } else if (demo->boardMode == 2 && !demo->boardPages.empty()) {
        // The branch requires at least one page, which keeps the upper bound of the clamp from
        // falling below 0. A stale index past the end shows the last page.
        const int index = std::clamp(demo->boardPageIndex, 0, static_cast<int>(demo->boardPages.size()) - 1);
        if (demo->boardPages[index] && demo->boardPages[index]->bitmap)
            dc->DrawBitmap(demo->boardPages[index]->bitmap.Get(), demo->boardPages[index]->rect, 1,
                           D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }
    // Cleared in every mode, so the rectangles of an earlier tab row do not outlive it. Below,
    // entry i belongs to page i.
    demo->pageTabRects.clear();
    const int count = static_cast<int>(demo->boardPages.size());
    if (demo->boardMode == 2 && count >= 2 && demo->boardBrush) {
        const float gap = 4 * s;
        float w = 26 * s;
        // Tabs shrink when the row would take more than 80 percent of the width, but not below 14
        // units. At scale 1, width 1000 and 40 pages, 30 * 40 = 1200 exceeds 800, so w becomes
        // (800 - 156) / 40 = 16.1.
        if (0.8f * width < (gap + w) * count) w = std::max((0.8f * width - gap * (count - 1)) / count, 14 * s);
        float left = (width - (w * count + gap * (count - 1))) / 2;
        const float top = height - 34 * s;
        const int current = std::clamp(demo->boardPageIndex, 0, count - 1);
        auto white = solidBrush(dc, D2D1::ColorF(1, 1, 1, 1));
        auto grey = solidBrush(dc, kDarkGrey);
        for (int i = 0; i < count; ++i, left += w + gap) {
            const D2D1_RECT_F tab = D2D1::RectF(left, top, left + w, top + 20 * s);
            // Stored before the label is made: a label that fails skips the rest of the pass, and
            // the indices must still match the pages.
            demo->pageTabRects.push_back(tab);
            demo->boardBrush->SetColor(i == current ? kAccent : D2D1::ColorF(0, 0, 0, 0.55f));
            dc->FillRoundedRectangle(D2D1::RoundedRect(tab, 10 * s, 10 * s), demo->boardBrush.Get());
            ComPtr<IDWriteTextLayout> label;
            label = Nimb::createTextLayout(std::to_wstring(i + 1), 11 * s, w, 20 * s);
            if (!label) continue;
            // The layout box has the size of the tab, so centring both ways inside it centres the
            // number on the tab when drawn from the tab's corner.
            label->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
            label->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
            ID2D1SolidColorBrush* text = i == current ? grey.Get() : white.Get();
            if (text) dc->DrawTextLayout(D2D1::Point2F(tab.left, tab.top), label.Get(), text);
        }
    }
    if (demo->boardFrameEdit && demo->boardMode != 3 && demo->boardBrush) {
        D2D1_RECT_F r = demo->boardRect();
        demo->boardBrush->SetColor(kAccent);
        // A stroke is centred on its line, so with a width of 2 * s an inset of s puts its outer
        // side exactly on the board's edge and keeps it all inside.
        dc->DrawRectangle(D2D1::RectF(r.left + s, r.top + s, r.right - s, r.bottom - s), demo->boardBrush.Get(), 2 * s);
    }
}

// While selecting, a cross runs through the pointer; once there is a selection, lines run only
// through the edges being dragged. Other stages draw nothing.
void WinCap::paintGuideLines(ID2D1DeviceContext* dc) {
    // The brush is made once and kept, so the selection colour it took then stays until the brush
    // is reset.
    if (!effectBrushes.guideLine) {
        effectBrushes.guideLine = solidBrush(dc, toolbarColors.selection.toD2D());
        if (effectBrushes.guideLine) effectBrushes.guideLine->SetOpacity(0.8f);
    }
    if (!effectBrushes.guideLine) return;
    const float stroke = 0.5f * (scale > 0 ? scale : 1);
    auto vertical = [&](float at) {
        dc->DrawLine(D2D1::Point2F(at, 0), D2D1::Point2F(at, height), effectBrushes.guideLine.Get(), stroke);
    };
    auto horizontal = [&](float at) {
        dc->DrawLine(D2D1::Point2F(0, at), D2D1::Point2F(width, at), effectBrushes.guideLine.Get(), stroke);
    };
    if (stage == Selecting) {
        POINT p{};
        if (!GetCursorPos(&p)) return;
        if (hwnd) ScreenToClient(hwnd, &p);
        // The pointer may be on a part of the desktop this window does not cover; no lines then.
        if (p.x < 0 || p.y < 0 || p.x > width || p.y > height) return;
        // Half a unit moves the line from the border between two pixels to the middle of one: x
        // 100 is drawn at 100.5.
        vertical(p.x + 0.5f);
        horizontal(p.y + 0.5f);
    } else if (stage == Selected && press.held && cutMask && cutMask->dragMode >= CutMask::HitLeft) {
        const D2D1_RECT_F& r = cutMask->selection;
        // A corner counts for both of its edges: HitTopLeft draws the vertical line at the left
        // edge and the horizontal one at the top.
        const int m = cutMask->dragMode;
        // Edges can be fractional, so they are brought to a pixel's middle first: 240.7 becomes
        // 240.5.
        auto at = [](float edge) { return std::floor(edge) + 0.5f; };
        if (m == CutMask::HitLeft || m == CutMask::HitTopLeft || m == CutMask::HitBottomLeft) vertical(at(r.left));
        if (m == CutMask::HitRight || m == CutMask::HitTopRight || m == CutMask::HitBottomRight) vertical(at(r.right));
        if (m == CutMask::HitTop || m == CutMask::HitTopLeft || m == CutMask::HitTopRight) horizontal(at(r.top));
        if (m == CutMask::HitBottom || m == CutMask::HitBottomLeft || m == CutMask::HitBottomRight)
            horizontal(at(r.bottom));
    }
}

// Chips are measured first and then stacked so that the last text ends at the bottom margin. They
// sit in the selection if there is one, otherwise in the window.
void WinCap::paintKeyTexts(ID2D1DeviceContext* dc) {
    if (keystrokes.texts.empty() || GetTickCount64() >= keystrokes.expiry) return;
    const int position = Setting::instance ? Setting::instance->getKeyOverlayPos() : 0;
    // Position 2 shows nothing, 1 aligns the chips to the right, and any other value to the left.
    if (position == 2) return;
    const bool selected = cutMask && cutMask->hasSelection();
    float h = scale;
    float left = 0, right = 0, bottom = 0;
    if (selected) {
        const D2D1_RECT_F& r = cutMask->selection;
        // The selection is in window points while MonitorFromRect wants screen points, so the
        // window origin is added.
        RECT screen{std::lround(r.left) + x, std::lround(r.top) + y, std::lround(r.right) + x,
                    std::lround(r.bottom) + y};
        // The window's scale need not be that of the monitor the selection lies on, so the sizes
        // follow that monitor.
        h = monitorScale(MonitorFromRect(&screen, MONITOR_DEFAULTTONEAREST));
        left = r.left + 14 * h;
        right = r.right - 14 * h;
        bottom = r.bottom - 14 * h;
    } else {
        left = 20 * h;
        right = width - 20 * h;
        bottom = height - 20 * h;
    }
    struct Chip {
        ComPtr<IDWriteTextLayout> layout;
        float w, h;
    };
    std::vector<Chip> chips;
    for (const std::wstring& text : keystrokes.texts) {
        ComPtr<IDWriteTextLayout> layout = freeLayout(text, 18 * h);
        DWRITE_TEXT_METRICS m{};
        if (!layout || FAILED(layout->GetMetrics(&m)) || m.width <= 0 || m.height <= 0) continue;
        // The padding is 14 units on each side and 9 above and below; the text is drawn at the
        // same offsets further down.
        chips.push_back({layout, m.width + 28 * h, m.height + 18 * h});
    }
    // This return also protects the size() - 1 below, which is unsigned and would wrap to a huge
    // number for an empty list.
    if (chips.empty()) return;
    auto grey = solidBrush(dc, kDarkGrey);
    auto white = solidBrush(dc, D2D1::ColorF(1, 1, 1, 1));
    if (!grey || !white) return;
    float top = bottom;
    for (const Chip& c : chips) top -= c.h;
    // With scale 1, bottom 500 and two chips 40 high, top is 500 - 80 - 6 = 414: the first chip
    // spans 414 to 454, the second 460 to 500.
    top -= 6 * h * (chips.size() - 1);
    for (const Chip& c : chips) {
        const float chipLeft = position == 1 ? right - c.w : left;
        dc->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(chipLeft, top, chipLeft + c.w, top + c.h), 8 * h, 8 * h),
                                 grey.Get());
        dc->DrawTextLayout(D2D1::Point2F(chipLeft + 14 * h, top + 9 * h), c.layout.Get(), white.Get());
        top += c.h + 6 * h;
    }
}

// ---- recording pointer effects

bool WinCap::pointerEffectsRecorded() {
    // The condition for the highlight and the trail. The click effects test their own, which also
    // accepts a demo's demoRecording without a running capVideo.
    return (stage == Recording || demo) && capVideo && capVideo->running();
}

// The trail and the click marks share this opaque brush. Both change its opacity while drawing and
// must set it back to 1 for the next user.
ID2D1SolidColorBrush* WinCap::trailBrush() {
    ID2D1DeviceContext* dc = annotContext();
    const uint32_t color = Setting::instance ? Setting::instance->getMouseHighlightColor() : 0x0FDC78FF;
    if (effectBrushes.mouseTrail && effectBrushes.mouseTrailColor == color) return effectBrushes.mouseTrail.Get();
    effectBrushes.mouseTrail.Reset();
    if (dc) effectBrushes.mouseTrail = solidBrush(dc, colorOf(color, 1));
    // Kept even when the creation failed; the test above also asks for a brush, so the next call
    // tries again.
    effectBrushes.mouseTrailColor = color;
    return effectBrushes.mouseTrail.Get();
}

// Runs for trail effect 0, while paintMouseTrail runs for 1. The transparency of 0.2 is part of
// the cached brush, so only a change of colour needs a new one.
void WinCap::paintMouseHighlight(ID2D1DeviceContext* dc) {
    if (!pointerEffectsRecorded() || !Setting::instance || Setting::instance->getMouseTrailEffect() != 0) return;
    const uint32_t color = Setting::instance->getMouseHighlightColor();
    if (!effectBrushes.highlight || effectBrushes.highlightColor != color) {
        effectBrushes.highlight = solidBrush(dc, colorOf(color, 0.2f));
        effectBrushes.highlightColor = color;
    }
    if (!effectBrushes.highlight) return;
    POINT p{};
    if (!GetCursorPos(&p)) return;
    if (hwnd) ScreenToClient(hwnd, &p);
    float dx = 0, dy = 0;
    // GetCursorPos gives the hotspot, which for an arrow is its tip; the offset moves the circle
    // from there.
    cursorVisualCenterOffset(dx, dy);
    dc->FillEllipse(D2D1::Ellipse(D2D1::Point2F(p.x + dx, p.y + dy), 25 * scale, 25 * scale),
                    effectBrushes.highlight.Get());
}

void WinCap::paintMouseTrail(ID2D1DeviceContext* dc) {
    if (!pointerEffectsRecorded() || !Setting::instance || Setting::instance->getMouseTrailEffect() != 1) return;
    const uint64_t now = GetTickCount64();
    if (!effects.mouseTrail.isAlive(static_cast<int64_t>(now))) return;
    ID2D1SolidColorBrush* brush = trailBrush();
    if (!brush) return;
    brush->SetOpacity(0.5f);
    paintTimedTrail(dc, brush, effects.mouseTrail, now);
    brush->SetOpacity(1);
}

// Click effect 0 draws these rings, 1 the cursor pulse of clickPulseRect, and 3 both.
void WinCap::paintClickMarks(ID2D1DeviceContext* dc) {
    const bool recorded = (stage == Recording && capVideo && capVideo->running()) || (demo && demo->demoRecording);
    if (!recorded || effects.clickMarks.empty() || !Setting::instance) return;
    const int effect = Setting::instance->getMouseClickEffect();
    if (effect != 0 && effect != 3) return;
    ID2D1SolidColorBrush* brush = trailBrush();
    if (!brush) return;
    const uint64_t now = GetTickCount64();
    for (const PointerEffects::ClickMark& mark : effects.clickMarks) {
        // The first test comes before the subtraction because the ticks are unsigned: a mark later
        // than now would wrap to an enormous age. Expired marks are only skipped here, not
        // removed.
        if (now < mark.tick || now - mark.tick >= kClickMarkLifeMs) continue;
        // e is the share of the mark's life that has passed, from 0 to just under 1. Halfway, the
        // ring has opacity 0.25, radius 8 + 21 = 29 and stroke 3.5, the last two times the scale.
        const float e = float(now - mark.tick) / kClickMarkLifeMs;
        brush->SetOpacity((1 - e) * 0.5f);
        const float r = (8 + 42 * e) * scale;
        dc->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(static_cast<float>(mark.point.x), static_cast<float>(mark.point.y)),
                                      r, r),
                        brush, std::max(5 - 3 * e, 1.0f) * scale);
    }
    brush->SetOpacity(1);
}

// The cursor pops after a click: drawn larger by up to 1.8 times and back within 320 ms, anchored at its hotspot.
bool WinCap::clickPulseRect(uint64_t now, D2D1_RECT_F& out) {
    // With the cursor hidden, the pulse is what puts a cursor picture into the paint. On any false
    // return out must not be used.
    if (!effects.cursorHidden) return false;
    const bool recorded = (stage == Recording && capVideo && capVideo->running()) || (demo && demo->demoRecording);
    if (!recorded || !Setting::instance || effects.clickMarks.empty()) return false;
    const int effect = Setting::instance->getMouseClickEffect();
    if (effect != 1 && effect != 3) return false;
    // Only the newest click pulses, so a second click during a pulse starts it anew.
    const uint64_t tick = effects.clickMarks.back().tick;
    if (now < tick || now - tick >= kClickPulseMs || !capturedCursorBitmap()) return false;
    // Half a sine wave: 1 at the start, 1.8 halfway through, 1 again at the end. After a quarter
    // of the time it is 1 + 0.8 * 0.707, about 1.57.
    const float s = 1 + 0.79999995f * std::sin(float(now - tick) / kClickPulseMs * 3.1415927f);
    POINT at{};
    if (!GetCursorPos(&at)) return false;
    if (hwnd) ScreenToClient(hwnd, &at);
    else at = POINT{at.x - x, at.y - y};
    // The hotspot offset grows with the picture, which keeps the hotspot under the pointer. At x
    // 200, with hotspot 10 and s 1.8, left is 182 and the hotspot falls on 182 + 18 = 200.
    out.left = at.x - effects.cursorHotspotX * s;
    out.top = at.y - effects.cursorHotspotY * s;
    out.right = out.left + effects.cursorWidth * s;
    out.bottom = out.top + effects.cursorHeight * s;
    return true;
}

void WinCap::paintClickPulse(ID2D1DeviceContext* dc) {
    D2D1_RECT_F rect{};
    if (!dc || !clickPulseRect(GetTickCount64(), rect)) return;
    // clickPulseRect has returned true only after getting this bitmap, which is cached by then.
    dc->DrawBitmap(capturedCursorBitmap(), rect, 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
}

// ---- captured cursor and selection pixels

ID2D1Bitmap* WinCap::capturedCursorBitmap() {
    // The bitmap is kept after the first success, so new cursor pixels appear only once
    // effectBrushes.cursor is reset.
    if (effectBrushes.cursor) return effectBrushes.cursor.Get();
    ID2D1DeviceContext* dc = annotContext();
    // The buffer must hold exactly four bytes per pixel. A shorter one would let CreateBitmap read
    // past its end.
    if (!effects.cursorValid || effects.cursorWidth <= 0 || effects.cursorHeight <= 0 || !dc ||
        effects.cursorPixels.size() != static_cast<size_t>(effects.cursorWidth) * effects.cursorHeight * 4)
        return nullptr;
    // Works on a copy, so cursorPixels keeps its unmultiplied colours.
    std::vector<uint8_t> premultiplied = effects.cursorPixels;
    // The bitmap format expects colours already multiplied by alpha, the fourth byte of each
    // pixel. A channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100.
    for (size_t i = 0; i < premultiplied.size(); i += 4)
        for (int c = 0; c < 3; ++c) premultiplied[i + c] = premultiplied[i + c] * premultiplied[i + 3] / 255;
    const D2D1_BITMAP_PROPERTIES props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    dc->CreateBitmap(D2D1::SizeU(effects.cursorWidth, effects.cursorHeight), premultiplied.data(), effects.cursorWidth * 4, props,
                     &effectBrushes.cursor);
    return effectBrushes.cursor.Get();
}

// Cuts from baseImage, so shapes drawn over it are not in the result. Null means there is no
// image, mask or device context, an empty area, or a failed call.
ComPtr<ID2D1Bitmap> WinCap::cropSelectionBitmap() {
    ComPtr<ID2D1Bitmap> out;
    ID2D1DeviceContext* dc = annotContext();
    if (!cutMask || !baseImage || !dc) return out;
    const D2D1_RECT_F& s = cutMask->selection;
    const D2D1_SIZE_U size = baseImage->GetPixelSize();
    // The edges are rounded outwards so that partly covered pixels are included, then held to the
    // image: 10.3 to 20.2 becomes 10 to 21, eleven pixels.
    const int left = std::max(static_cast<int>(std::floor(s.left)), 0);
    const int top = std::max(static_cast<int>(std::floor(s.top)), 0);
    const int right = std::min(static_cast<int>(std::ceil(s.right)), static_cast<int>(size.width));
    const int bottom = std::min(static_cast<int>(std::ceil(s.bottom)), static_cast<int>(size.height));
    if (right <= left || bottom <= top) return out;
    FLOAT dpiX = 96, dpiY = 96;
    baseImage->GetDpi(&dpiX, &dpiY);
    // CopyFromBitmap converts no pixel formats, so the new bitmap takes its format, and its DPI,
    // from the source.
    const D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(baseImage->GetPixelFormat(), dpiX, dpiY);
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(right - left, bottom - top), nullptr, 0, props, &out))) return nullptr;
    const D2D1_POINT_2U origin{0, 0};
    const D2D1_RECT_U part{static_cast<UINT32>(left), static_cast<UINT32>(top), static_cast<UINT32>(right),
                           static_cast<UINT32>(bottom)};
    // A bitmap whose copy failed has no defined content, so null is returned in its place.
    if (FAILED(out->CopyFromBitmap(&origin, baseImage.Get(), &part))) out.Reset();
    return out;
}

// ---- cursors

LPCWSTR cursorIdForHit(int hitCode) {
    // Codes without a case of their own, such as a miss, keep the arrow.
    LPCWSTR id = IDC_ARROW;
    switch (hitCode) {
        case CutMask::HitMove: id = IDC_SIZEALL; break;
        case CutMask::HitLeft:
        case CutMask::HitRight: id = IDC_SIZEWE; break;
        case CutMask::HitTop:
        case CutMask::HitBottom: id = IDC_SIZENS; break;
        case CutMask::HitTopLeft:
        case CutMask::HitBottomRight: id = IDC_SIZENWSE; break;
        case CutMask::HitTopRight:
        case CutMask::HitBottomLeft: id = IDC_SIZENESW; break;
        default: break;
    }
    return id;
}

void setCursorForHit(int hitCode) {
    // Cursors loaded with a null instance are shared system ones and must not be destroyed.
    SetCursor(LoadCursorW(nullptr, cursorIdForHit(hitCode)));
}

namespace {

void setSystemCursor(LPCWSTR id) {
    SetCursor(LoadCursorW(nullptr, id));
}

}  // namespace

// The checks run from the most specific to the most general and the first match sets the cursor:
// board frame, code box, the annotating cases, then the stage. Every path returns TRUE, which
// tells Windows to leave the cursor as it is. cutMask must exist, as it is dereferenced at once.
LRESULT WinCap::onSetCursor() {
    POINT p{};
    GetCursorPos(&p);
    if (hwnd) ScreenToClient(hwnd, &p);
    CutMask& mask = *cutMask;
    if (demo && demo->boardMode != 0 && demo->boardFrameEdit) {
        // During a drag the edges taken at its start count, so the cursor does not change when the
        // pointer slips off the frame.
        const int edges = demo->boardFrameDrag ? demo->boardDragEdges : demo->boardEdgeHit(p);
        if (edges != 0) {
            // Bits 1 and 4 are the two sides, 2 and 8 top and bottom. Edges 3 (1 and 2) is a
            // corner on the NW-SE diagonal, edges 6 (2 and 4) one on the other.
            const bool horizontalOnly = (edges & (2 | 8)) == 0, verticalOnly = (edges & (1 | 4)) == 0;
            if (horizontalOnly) setSystemCursor(IDC_SIZEWE);
            else if (verticalOnly) setSystemCursor(IDC_SIZENS);
            else if ((edges & 1 && edges & 2) || (edges & 4 && edges & 8)) setSystemCursor(IDC_SIZENWSE);
            else setSystemCursor(IDC_SIZENESW);
            return TRUE;
        }
    }
    if (!demo && !press.held && !hasShapes() && mask.hoveredCodeBox >= 0) {
        setSystemCursor(IDC_HAND);
        return TRUE;
    }
    if (annotating) {
        if (stage == Scrolling && longCapture) {
            LongCapture& engine = *longCapture;
            const bool editing = engine.bar && engine.bar->editing;
            // The scrolling engine chooses the cursor for its own drags and its preview. Over the
            // stitched view it does so only while editing with no tool and no selected shape,
            // since otherwise the shape cases below decide.
            if (engine.view.thumbDrag || engine.view.panDrag || engine.hitPreview(p) ||
                (editing && !selected && currentTool() == ToolId::None && engine.hitView(p))) {
                engine.updateCursor();
                return TRUE;
            }
        }
        if (press.selectionDrag) {
            setCursorForHit(mask.dragMode);
            return TRUE;
        }
        if (selected && isLive(selected) && selected != drawing) {
            // hitTest is called for its effect on activeHandle, which is read next. While a handle
            // is being dragged it is skipped, so the handle in use cannot change under the
            // pointer.
            if (!(mouseDown && selected->activeHandle >= 0)) {
                const D2D1_POINT_2F c = windowToContent(static_cast<float>(p.x), static_cast<float>(p.y));
                selected->hitTest(c.x, c.y);
            }
            if (selected->activeHandle >= 0) {
                selected->setHandleCursor();
                return TRUE;
            }
        }
        // While the stitched image is edited, the mask's chips and edges do not count.
        const bool longView = stage == Scrolling && longCapture && longCapture->bar && longCapture->bar->editing;
        if (!longView && mask.hasSelection()) {
            if (mask.chipAt(p) != 0) {
                setSystemCursor(IDC_HAND);
                return TRUE;
            }
            const int hit = mask.hitTest(p);
            // An edge shows its resize cursor only if a press there could resize: no tool chosen
            // and the selection not locked.
            if (hit >= CutMask::HitLeft && currentTool() == ToolId::None && !selectionLocked()) {
                setCursorForHit(hit);
                return TRUE;
            }
            if (hit == CutMask::HitMove && currentTool() == ToolId::None && selectionLocked() && !isCapturing() &&
                !recognition->ocrPanel && !mouseThrough) {
                // Without this case setIdleCursor would show an arrow here as soon as there are
                // shapes.
                setSystemCursor(IDC_SIZEALL);
                return TRUE;
            }
        }
        setIdleCursor();
        return TRUE;
    }
    if (demo) {
        setSystemCursor(IDC_ARROW);
    } else if (stage == Selecting) {
        // The guide lines already cross at the pointer, so the cursor itself is hidden.
        if (featureBool(L"captureGuideLines", false)) SetCursor(nullptr);
        else setSystemCursor(IDC_CROSS);
    } else if (stage == Scrolling && longCapture) {
        longCapture->updateCursor();
    } else if (stage == Selected || recordingAreaPending()) {
        // While the button is down the cursor follows the drag's own mode, not what happens to lie
        // under the pointer.
        if (press.held) setCursorForHit(mask.dragMode);
        else if (stage == Selected && mask.isOnNumberField(p)) setSystemCursor(IDC_IBEAM);
        else if (mask.chipAt(p) != 0) setSystemCursor(IDC_HAND);
        else if (stage == Selected && recognition->ocrPanel && mask.hitTest(p) == CutMask::HitMove)
            setSystemCursor(IDC_ARROW);
        else setCursorForHit(mask.hitTest(p));
    } else {
        setSystemCursor(IDC_ARROW);
    }
    return TRUE;
}

// The fallback of onSetCursor while annotating: an arrow in a demo, the engine's choice over the
// edited stitched view, then the selection's hits, and a cross elsewhere.
void WinCap::setIdleCursor() {
    if (demo) {
        setSystemCursor(IDC_ARROW);
        return;
    }
    POINT p{};
    GetCursorPos(&p);
    if (hwnd) ScreenToClient(hwnd, &p);
    if (stage == Scrolling && longCapture && longCapture->bar && longCapture->bar->editing &&
        longCapture->hitView(p)) {
        longCapture->updateCursor();
        return;
    }
    if (cutMask && cutMask->hasSelection()) {
        const int hit = cutMask->hitTest(p);
        if (hit == CutMask::HitMove) {
            // With shapes present the inside of the selection shows an arrow in place of the move
            // cursor.
            setSystemCursor(hasShapes() ? IDC_ARROW : IDC_SIZEALL);
            return;
        }
        if (hit >= CutMask::HitLeft) {
            setCursorForHit(hit);
            return;
        }
    }
    setSystemCursor(IDC_CROSS);
}

// ---- view mapping (the capture window shows the grab at its own size; the scrolling view maps through the
// engine when it comes)

D2D1_POINT_2F WinCap::contentToWindow(float cx, float cy) {
    // The inverse of windowToContent: at zoom 2, content (30, 40) is window (60, 80) and back.
    // Only the zoom takes part, with no offset.
    return D2D1::Point2F(cx * zoom, cy * zoom);
}

D2D1_POINT_2F WinCap::windowToContent(float wx, float wy) {
    // At zoom 1 the point is returned untouched. For other values the zoom is a divisor and must
    // not be 0.
    if (zoom == 1) return D2D1::Point2F(wx, wy);
    return D2D1::Point2F(wx / zoom, wy / zoom);
}

POINT WinCap::windowToContentPoint(POINT p) {
    return AnnotHost::windowToContentPoint(p);
}
