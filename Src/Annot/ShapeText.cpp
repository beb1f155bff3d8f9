/*
 * Builds, edits, paints and hit-tests a text shape that is either plain text, a label tied to an
 * owner shape, or a callout with a bubble or burst outline. Text and style feed rebuildLayout,
 * whose measurements then size the box through fitBox or placeAt, so the layout has to be rebuilt
 * before the box is fitted. The box, tail tip and handles are kept unrotated; painting turns them
 * by angle and hit tests turn the pointer back. hitTest stores a code in activeHandle that
 * dragBegin, dragMove and dragEnd act on. beginEdit snapshots text and state, from which
 * finishEdit builds one undo entry.
 */
#include "Annot/ShapeText.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/HostTimers.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Core/AppContext.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;
const D2D1_COLOR_F kAccent{0.2039f, 0.7804f, 0.3490f, 1};
const D2D1_COLOR_F kSelection{0, 0.47f, 0.83f, 1};
const D2D1_COLOR_F kWhite{1, 1, 1, 1};

D2D1_POINT_2F centreOf(const D2D1_RECT_F& r) {
    return D2D1::Point2F((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Rotates p about c by a radians. With y pointing down a positive angle turns clockwise on screen:
// (1, 0) about the origin by a quarter turn becomes (0, 1), which lies below.
D2D1_POINT_2F turn(D2D1_POINT_2F p, D2D1_POINT_2F c, float a) {
    float cs = std::cos(a), sn = std::sin(a), dx = p.x - c.x, dy = p.y - c.y;
    return D2D1::Point2F(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs);
}

D2D1_RECT_F shifted(const D2D1_RECT_F& r, float dx, float dy) {
    return D2D1::RectF(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

bool shiftDown() {
    return GetKeyState(VK_SHIFT) < 0;
}

D2D1_COLOR_F colorOf(uint32_t rgba) {
    return D2D1::ColorF(((rgba >> 24) & 255) / 255.0f, ((rgba >> 16) & 255) / 255.0f, ((rgba >> 8) & 255) / 255.0f,
                        (rgba & 255) / 255.0f);
}

// Differs from ShapeStyle::selectedColor in taking an explicit index and in coping with an empty
// palette.
uint32_t paletteAt(const ShapeStyle& sub, int index) {
    if (index >= 0 && index < static_cast<int>(sub.palette.size())) return sub.palette[index];
    return sub.palette.empty() ? 0xff272cff : sub.palette[0];
}

std::vector<float> newJitter() {
    std::random_device seed;
    std::mt19937 gen(seed());
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> out(32);
    for (float& v : out) v = dist(gen);
    return out;
}

// Width including trailing white space and height of the layout; zeros without layout or text.
void textMetrics(IDWriteTextLayout* layout, const std::wstring& text, float* w, float* h) {
    *w = *h = 0;
    DWRITE_TEXT_METRICS m{};
    if (!layout || text.empty() || FAILED(layout->GetMetrics(&m))) return;
    *w = m.widthIncludingTrailingWhitespace;
    *h = m.height;
}

}  // namespace

// burst wins when both flags are set, so a shape is never bubble and burst at once.
// loadToolSubStyle runs first because it derives fontSize from the tool width, which for a callout
// means the outline; the callout branch then puts its own font size over it.
ShapeText::ShapeText(AnnotHost* h, bool callout, bool isBurst)
    : ShapeBase(h), bubble(callout && !isBurst), burst(isBurst) {
    float s = dpi();
    padding = 6 * s;
    loadToolSubStyle();
    if (isCallout()) {
        fontSize = 24 * s;
        cornerRadius = 14 * s;
        if (host && host->styleBar()) {
            ShapeStyle& sub = host->style;
            outlineWidth = std::max(sub.currentWidth * host->styleBar()->styleScale(), 1.0f);
            outlineDashed = sub.lineDash;
            outlineRoundCaps = sub.roundCap;
        }
        rebuildOutlineStyle();
        if (burst) jitter = newJitter();
    }
    rebuildLayout();
    fitBox();
    if (bubble) placeDefaultTail();
}

ShapeText::~ShapeText() = default;

// The copy starts as a free-standing text outside edit mode: its owner is cleared because that
// pointer refers to a shape of the source host.
std::unique_ptr<ShapeBase> ShapeText::cloneForHost(AnnotHost* target) {
    auto copy = copyForHost(*this, target);
    copy->editing = false;
    copy->wholeSelected = false;
    copy->owner = nullptr;
    copy->ownerForm = false;
    return copy;
}

void ShapeText::remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) {
    if (owner) owner = map(owner);
}

// ---- style

void ShapeText::loadToolSubStyle() {
    // Without a host or style bar the fields keep the values they have, and the brushes and stroke
    // style below are still created from them.
    if (host && host->styleBar()) {
        ShapeStyle& sub = host->style;
        packed = paletteAt(sub, sub.colorIndex);
        color = sub.currentColor();
        fontSize = sub.currentWidth * host->styleBar()->styleScale();
        bold = sub.textBold;
        italic = sub.textItalic;
        strokeOn = sub.textStroke;
        strokePacked = paletteAt(sub, sub.textStrokeColor);
        strokeColor = colorOf(strokePacked);
        strokeWidthPx = sub.textStrokeWidth * dpi();
    }
    textBrush = annotBrush(color);
    strokeBrush = annotBrush(strokeColor);
    // Clearing the old style first leaves it null when there is no factory. Round joins keep a
    // thick outline from growing spikes at sharp glyph corners.
    strokeStyle.Reset();
    if (ID2D1Factory1* factory = annotFactory())
        factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                                               D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 10),
                                   nullptr, 0, &strokeStyle);
}

void ShapeText::applyToolStyle() {
    loadToolSubStyle();
    if (isCallout()) {
        float s = dpi();
        // loadToolSubStyle has just set fontSize from the tool width, so the callout's fixed size
        // must be put back. The width is taken as outline width only while Arrow is the current
        // tool, since under another tool it measures something else.
        fontSize = 24 * s;
        if (host && host->styleBar() && host->currentTool() == ToolId::Arrow) {
            ShapeStyle& sub = host->style;
            outlineWidth = std::max(sub.currentWidth * s, 1.0f);
            outlineDashed = sub.lineDash;
            outlineRoundCaps = sub.roundCap;
        }
        rebuildOutlineStyle();
    }
    rebuildLayout();
    // A label being edited stays centred on its anchor; otherwise fitBox keeps the top left corner
    // where it is.
    if (editing && owner) placeAt(anchor.x, anchor.y);
    else fitBox();
    if (host) host->repaint();
}

void ShapeText::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    if (isCallout()) {
        sub.lineMode = true;
        sub.lineForm = burst ? LineForm::Burst : LineForm::Bubble;
        sub.lineDash = outlineDashed;
        sub.roundCap = outlineRoundCaps;
        host->styleBar()->setToolWidth(ToolId::Arrow, outlineWidth);
        return;
    }
    sub.textBold = bold;
    sub.textItalic = italic;
    sub.textStroke = strokeOn;
    // A packed colour of 0 leaves the bar's stroke colour alone. Otherwise the first six palette
    // entries are searched, and a colour that is not among them goes into the custom slot: with
    // the default palette 0x1677ffff gives index 2, while 0x123456ff is written to entry 6 and
    // gives index 6.
    if (strokePacked != 0) {
        auto it = std::find(sub.palette.begin(), sub.palette.end(), strokePacked);
        int index;
        if (it != sub.palette.end() && it - sub.palette.begin() < 6) {
            index = static_cast<int>(it - sub.palette.begin());
        } else {
            sub.customColor = strokePacked;
            if (sub.palette.size() > 6) sub.palette[6] = strokePacked;
            index = 6;
        }
        sub.textStrokeColor = index;
    }
    // The bar holds the stroke width independent of scale: at a dpi factor of 1.5 a stroke of 3
    // pixels goes back as 2.
    sub.textStrokeWidth = std::clamp(strokeWidthPx / dpi(), 1.0f, 12.0f);
    host->styleBar()->syncTextStrokeToggle();
    host->styleBar()->setToolWidth(ToolId::Text, fontSize);
}

// ---- layout and box

void ShapeText::rebuildLayout() {
    // Both are dropped before anything can fail, so a glyph outline of the previous text never
    // outlives its layout.
    layout.Reset();
    glyphOutline.Reset();
    layout = Nimb::createTextLayout(text, fontSize, 100000, 100000);
    if (!layout) return;
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(text.size())};
    layout->SetFontWeight(bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL, all);
    layout->SetFontStyle(italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, all);
    // A label's lines are made exactly one baseline high and the part below the baseline is kept
    // in descent, which fitBox and placeAt add back once. A natural line height of 32 with its
    // baseline at 25 gives a spacing of 25 and a descent of 7. The metrics must be read after
    // weight and style are set and before the spacing changes them.
    if (owner) {
        DWRITE_LINE_METRICS lines[1];
        UINT32 count = 0;
        HRESULT hr = layout->GetLineMetrics(lines, 1, &count);
        if ((SUCCEEDED(hr) || hr == E_NOT_SUFFICIENT_BUFFER) && count >= 1) {
            baseline = lines[0].baseline;
            layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, baseline, baseline);
            descent = std::max(lines[0].height - baseline, 0.0f);
        }
    }
    // With the stroke off or no text the outline stays null, which paintTextOutline takes as
    // nothing to draw.
    if (strokeOn && !text.empty()) glyphOutline = buildTextOutlineGeometry();
}

// A callout only grows here, so a box drawn larger than its text keeps its size: at a dpi factor
// of 1, text 100 wide asks for at least 132, text 60 wide for the minimum of 120. A plain text box
// follows its text both ways, with left and top fixed. Without a layout a plain box is left as it
// was.
void ShapeText::fitBox() {
    float w, h;
    textMetrics(layout.Get(), text, &w, &h);
    float s = dpi();
    if (isCallout()) {
        box.right = std::max(box.right, box.left + std::max(120 * s, 32 * s + w));
        box.bottom = std::max(box.bottom, box.top + std::max(52 * s, 32 * s + h));
        if (bubble) placeDefaultTail();
    } else if (layout) {
        box.right = box.left + w + 2 * padding;
        box.bottom = box.top + h + (owner ? descent : 0) + 2 * padding;
    }
    refreshHandles();
}

// Centres the box on the point, remembers it as the anchor for later refits and resets the
// rotation. Empty text measures zero, so it gets room for about one character instead: font size
// 20 and padding 6 give a box 32 by 39. Rounding down puts the edges on whole pixels.
void ShapeText::placeAt(float x, float y) {
    anchor = D2D1::Point2F(x, y);
    angle = 0;
    float w, h;
    textMetrics(layout.Get(), text, &w, &h);
    float bw = w + 2 * padding, bh = h + descent + 2 * padding;
    if (!layout || w < 1 || h < 1) {
        bh = fontSize * 1.35f + 2 * padding;
        bw = fontSize + 2 * padding;
    }
    box = D2D1::RectF(std::floor(x - bw / 2), std::floor(y - bh / 2), std::floor(x + bw / 2), std::floor(y + bh / 2));
    refreshHandles();
}

void ShapeText::placeDefaultTail() {
    // Once the tail has been dragged, tailPlaced keeps this from moving it again. For a box 200 by
    // 100 with radius 14 at a dpi factor of 1, the tip lands 51.3 right of the centre (86 * 0.55 +
    // 4) and 50 below the bottom edge.
    if (!bubble || tailPlaced) return;
    float s = dpi();
    float w = box.right - box.left, h = box.bottom - box.top;
    float r = std::min({w / 2, h / 2, cornerRadius});
    tailY = box.bottom + 50 * s;
    tailX = (box.left + box.right) / 2 + std::max(w / 2 - r, 0.0f) * 0.55f + 4 * s;
}

void ShapeText::refreshHandles() {
    D2D1_RECT_F f = draggerFrame(box);
    float half = handleHitSize / 2;
    // The corner order (top left, top right, bottom left, bottom right) matches activeHandle
    // values 0 to 3 and the table of opposite corners in dragMove, so the three must change
    // together.
    const D2D1_POINT_2F corners[4] = {{f.left, f.top}, {f.right, f.top}, {f.left, f.bottom}, {f.right, f.bottom}};
    handleRects.resize(4);
    for (int i = 0; i < 4; ++i)
        handleRects[i] = D2D1::RectF(corners[i].x - half, corners[i].y - half, corners[i].x + half, corners[i].y + half);
}

D2D1_POINT_2F ShapeText::textOrigin() {
    if (isCallout()) {
        float w, h;
        textMetrics(layout.Get(), text, &w, &h);
        return D2D1::Point2F(box.left + (box.right - box.left - w) / 2, box.top + (box.bottom - box.top - h) / 2);
    }
    return D2D1::Point2F(box.left + padding, box.top + padding);
}

void ShapeText::caretByLines(UINT32 at, float* x, float* y, float* h) {
    // Where hit testing is not available: the caret's line from the line metrics, its x from the width of the
    // line's text before it, laid out alike.
    UINT32 count = 0;
    // This first call only asks for the number of lines. On failure the outputs stay untouched, so
    // callers set them to zero beforehand.
    layout->GetLineMetrics(nullptr, 0, &count);
    std::vector<DWRITE_LINE_METRICS> lines(count);
    if (count == 0 || FAILED(layout->GetLineMetrics(lines.data(), count, &count))) return;
    UINT32 start = 0;
    float top = 0;
    for (UINT32 i = 0; i < count; ++i) {
        bool last = i + 1 == count;
        // A line's length includes its line break, so a position right after the break belongs to
        // the next line: in "ab\ncd" position 2 is the end of the first line and 3 the start of
        // the second. The last line takes everything left, including the position after the final
        // character.
        if (last || at < start + lines[i].length) {
            std::wstring before = text.substr(start, at - start);
            ComPtr<IDWriteTextLayout> part;
            part = Nimb::createTextLayout(before, fontSize, 100000, 100000);
            DWRITE_TEXT_METRICS m{};
            if (part && !before.empty()) {
                DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(before.size())};
                part->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
                part->SetFontWeight(bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL, all);
                part->SetFontStyle(italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, all);
                if (SUCCEEDED(part->GetMetrics(&m))) *x = m.widthIncludingTrailingWhitespace;
            }
            *y = top;
            *h = lines[i].height;
            return;
        }
        start += lines[i].length;
        top += lines[i].height;
    }
}

D2D1_POINT_2F ShapeText::caretPosition(float* height) {
    D2D1_POINT_2F o = textOrigin();
    float x = 0, y = 0, h = 0;
    if (layout) {
        DWRITE_HIT_TEST_METRICS m{};
        UINT32 at = static_cast<UINT32>(std::clamp(caret, 0, static_cast<int>(text.size())));
        // A zero height at any position but the start counts as hit testing not working. The
        // outputs may have been written by then, hence the reset before the fallback.
        if (SUCCEEDED(layout->HitTestTextPosition(at, FALSE, &x, &y, &m)) && (m.height > 0 || at == 0)) {
            h = m.height;
        } else {
            x = y = h = 0;
            caretByLines(at, &x, &y, &h);
        }
    }
    // Empty text or a failed measurement still needs a visible caret, so its height then comes
    // from the font size.
    if (height) *height = h > 0.5f ? h : fontSize * 1.1f;
    return D2D1::Point2F(o.x + x, o.y + y);
}

// ---- editing

void ShapeText::beginEdit(bool all) {
    // A second call while editing must not replace the snapshots below, or finishEdit would
    // compare with a half-edited text and lose the start of the edit.
    if (editing) return;
    editing = true;
    wholeSelected = all && !text.empty();
    caret = static_cast<int>(text.size());
    textAtEditStart = text;
    stateAtEditStart = saveState();
    if (!host) return;
    host->editedText = this;
    setImeEnabled(host->inputHwnd(), true);
    host->updateImeWindow();
    // paint derives the caret's phase from the clock, so the timer's job is to get it painted
    // again as the phase changes.
    host->setTimer(kCaretBlinkMs, CaretBlink);
    host->repaint();
}

void ShapeText::selectAll() {
    if (!editing || text.empty()) return;
    caret = static_cast<int>(text.size());
    wholeSelected = true;
    if (host) host->repaintShapes();
}

void ShapeText::insertText(const std::wstring& s) {
    if (!editing || s.empty()) return;
    if (wholeSelected) {
        text.clear();
        caret = 0;
        wholeSelected = false;
    }
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    text.insert(static_cast<size_t>(caret), s);
    caret += static_cast<int>(s.size());
    rebuildLayout();
    // A label is centred again on its anchor and plain text grows to the right and down. A
    // callout's box is left alone while typing and fitted in finishEdit.
    if (owner) placeAt(anchor.x, anchor.y);
    else if (!isCallout()) fitBox();
    if (host) host->repaintShapes();
}

// With before set the character left of the caret goes, otherwise the one right of it; a whole
// selection is cleared either way. False means the text is unchanged, as at the start or end of
// the text.
bool ShapeText::eraseAtCaret(bool before) {
    if (!editing || (before && text.empty())) return false;
    if (wholeSelected) {
        text.clear();
        caret = 0;
        wholeSelected = false;
    } else {
        caret = std::clamp(caret, 0, static_cast<int>(text.size()));
        if (before) {
            if (caret < 1) return false;
            text.erase(static_cast<size_t>(caret - 1), 1);
            --caret;
        } else {
            if (caret >= static_cast<int>(text.size())) return false;
            text.erase(static_cast<size_t>(caret), 1);
        }
    }
    rebuildLayout();
    if (owner) placeAt(anchor.x, anchor.y);
    else if (!isCallout()) fitBox();
    if (host) host->repaintShapes();
    return true;
}

void ShapeText::moveCaret(int delta) {
    if (!editing) return;
    setCaret(caret + delta);
}

void ShapeText::setCaret(int index) {
    wholeSelected = false;
    caret = std::clamp(index, 0, static_cast<int>(text.size()));
    if (host) host->repaintShapes();
}

void ShapeText::placeCaretAt(float x, float y) {
    if (!editing || !layout) return;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y), o = textOrigin();
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    if (SUCCEEDED(layout->HitTestPoint(p.x - o.x, p.y - o.y, &trailing, &inside, &m)) && m.height > 0) {
        // A hit on the trailing half puts the caret behind the character: at text position 4 with
        // length 1 it becomes 5.
        setCaret(static_cast<int>(m.textPosition + (trailing ? m.length : 0)));
        return;
    }
    // Where hit testing is not available: the nearest caret position on the line under the point.
    int best = caret;
    // Each candidate position is measured by laying out its line up to there. If the point lies on
    // none of the lines, the caret keeps its place.
    float bestDistance = 1e30f;
    for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
        float cx = 0, cy = 0, ch = 0;
        caretByLines(static_cast<UINT32>(i), &cx, &cy, &ch);
        if (p.y - o.y < cy || p.y - o.y > cy + ch) continue;
        float d = std::fabs(p.x - o.x - cx);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    setCaret(best);
}

// The erase is deferred because finishEdit is still running on the text, and dragBegin goes on
// using it afterwards; erasing it at once would destroy the object under them.
void eraseEmptyTextLater(AnnotHost* host, ShapeText* text) {
    AppContext* app = AppContext::instance;
    if (!host || !text || !app || !app->dispatcherQueue) return;
    std::weak_ptr<int> alive = host->lifeToken;
    app->dispatcherQueue->TryEnqueue([alive, host, text] {
        // The host may have closed, or cleared its shapes, before this runs.
        if (alive.expired() || !host->shapeStore || !host->shapeStore->contains(text)) return;
        // The text may have been opened again or filled since the call was queued, so the reasons
        // for erasing it are checked anew.
        if (text->editing || !text->text.empty() || text->isCallout()) return;
        host->shapeStore->eraseEntry(text);
    });
}

void ShapeText::finishEdit(bool suppressClick) {
    if (!editing) return;
    editing = false;
    wholeSelected = false;
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
    if (host && host->editedText == this) host->editedText = nullptr;
    if (host) host->endImeInput();
    // The refit comes before the undo step, so that the state saved there holds the final box.
    rebuildLayout();
    fitBox();
    if (!host) return;
    // Unchanged text records nothing, and neither does a plain text left empty, as that is erased
    // below. An empty callout is still a visible shape, so clearing its text is recorded.
    if (host->shapeStore && text != textAtEditStart && (!text.empty() || isCallout())) {
        // The step is pushed straight into entries, so the undone tail has to be dropped by hand
        // first.
        host->shapeStore->dropRedoTail();
        auto step = std::make_unique<ShapeEditStep>(host, this, stateAtEditStart, saveState());
        step->textBefore = textAtEditStart;
        step->textAfter = text;
        step->isTextEdit = true;
        host->shapeStore->entries.push_back(std::move(step));
        host->onShapesChanged();
    }
    if (suppressClick) host->suppressPressUntil = GetTickCount64() + 400;
    host->clearSelection(false);
    host->repaint();
    if (text.empty() && !isCallout()) eraseEmptyTextLater(host, this);
}

// Leaves edit mode without recording an undo step, unlike finishEdit, and refits the box to the
// text as it now stands.
void ShapeText::afterTextRestored() {
    editing = false;
    wholeSelected = false;
    caret = 0;
    rebuildLayout();
    if (owner) placeAt(anchor.x, anchor.y);
    else fitBox();
}

void ShapeText::setAutoText(const std::wstring& value) {
    if (editing || value.empty()) return;
    // Automatic values stop once the text has been changed by hand: after an automatic "12" edited
    // to "12 cm", a following "15" is ignored. While no automatic value has been set yet, the
    // first one replaces whatever text is there.
    if (!autoText.empty() && text != autoText) return;
    autoText = value;
    if (text != value) text = value;
    rebuildLayout();
    fitBox();
    if (host) host->repaint();
}

bool ShapeText::hitEditArea(float x, float y) {
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    float g = padding / 2 + dpi();
    return p.x >= box.left - g && p.x <= box.right + g && p.y >= box.top - g && p.y <= box.bottom + g;
}

// Expects a point already turned into the box's frame, as hitBody and hitTest pass it. The text is
// taken as centred in the box, which matches textOrigin for callouts.
bool ShapeText::hitTextArea(float x, float y) {
    float w, h;
    textMetrics(layout.Get(), text, &w, &h);
    if (!layout || text.empty()) return false;
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    D2D1_POINT_2F c = centreOf(box);
    float s = dpi();
    return std::fabs(x - c.x) <= w / 2 + 4 * s && std::fabs(y - c.y) <= h / 2 + 4 * s;
}

// ---- painting

void ShapeText::paintTextOutline(ID2D1DeviceContext* dc, float x, float y) {
    if (!strokeOn || !glyphOutline || !strokeBrush || strokeWidthPx <= 0) return;
    D2D1_MATRIX_3X2_F saved;
    dc->GetTransform(&saved);
    // The geometry starts at the origin, so it is moved to the text position before the transform
    // already in force, including the rotation, applies.
    dc->SetTransform(D2D1::Matrix3x2F::Translation(x, y) * saved);
    strokeBrush->SetColor(strokeColor);
    // A stroke is centred on the outline and its inner half is covered by the glyphs painted
    // afterwards, so doubling the width leaves strokeWidthPx visible outside them.
    dc->DrawGeometry(glyphOutline.Get(), strokeBrush.Get(), 2 * strokeWidthPx, strokeStyle.Get());
    dc->SetTransform(saved);
}

void ShapeText::paint(ID2D1DeviceContext* dc) {
    if (!dc) return;
    paintRotated(dc, box, angle, [&] {
        float s = dpi();
        if (editing) refreshHandles();
        if (isCallout() && textBrush) {
            textBrush->SetColor(color);
            std::vector<D2D1_POINT_2F> outline = burst ? burstOutline() : bubbleOutline();
            if (outline.size() >= 3) {
                // Strokes are drawn from flattened outlines and dashes as plain segments: the same pixels wherever
                // curves or stroke styles are poorly supported.
                if (outlineDashed)
                    drawDashedOutline(dc, outline, textBrush.Get(), outlineWidth, 8,
                                      6 + (outlineRoundCaps ? outlineWidth : 0));
                else if (ComPtr<ID2D1PathGeometry> g = outlineGeometry(outline))
                    dc->DrawGeometry(g.Get(), textBrush.Get(), outlineWidth, outlineStyle.Get());
            }
        }
        if (layout && !text.empty() && textBrush) {
            D2D1_POINT_2F o = textOrigin();
            paintTextOutline(dc, o.x, o.y);
            textBrush->SetColor(color);
            if (editing && wholeSelected) {
                float w, h;
                textMetrics(layout.Get(), text, &w, &h);
                if (auto sel = annotBrush(kSelection)) dc->FillRectangle(D2D1::RectF(o.x - s, o.y, o.x + w + s, o.y + h), sel.Get());
                if (auto white = annotBrush(kWhite)) dc->DrawTextLayout(o, layout.Get(), white.Get());
            } else {
                dc->DrawTextLayout(o, layout.Get(), textBrush.Get());
            }
        }
        // The caret shows in every other half second: at 1200 ms the quotient is 2 and it is
        // drawn, at 1700 ms it is 3 and it is not.
        if (editing && !wholeSelected && (GetTickCount64() / 500) % 2 == 0) {
            float h;
            D2D1_POINT_2F c = caretPosition(&h);
            if (auto accent = annotBrush(kAccent))
                dc->DrawLine(c, D2D1::Point2F(c.x, c.y + h), accent.Get(), std::max(1.5f * s, 1.0f));
        }
    });
}

void ShapeText::paintDragger(ID2D1DeviceContext* dc) {
    if (!dc) return;
    paintRotated(dc, box, angle, [&] {
        float s = dpi();
        if (accentBrush) drawDashedFrame(dc, draggerFrame(box), accentBrush.Get(), s);
        for (const D2D1_RECT_F& r : handleRects) paintCornerHandle(dc, r);
        if (bubble) {
            float half = handleHitSize / 2;
            paintCornerHandle(dc, D2D1::RectF(tailX - half, tailY - half, tailX + half, tailY + half));
            for (int h = 10; h <= 13; ++h) paintRadiusHandle(dc, radiusHandlePos(h, box, 14 * s), h == radiusHandle);
        }
    });
}

// ---- hit tests and drags

bool ShapeText::hitCalloutBox(float x, float y) {
    if (!isCallout()) return false;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

bool ShapeText::hitBody(float x, float y) {
    if (!isCallout()) return hitEditArea(x, y);
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    // The grab margin follows the outline but never falls below 6 scaled pixels: at a dpi factor
    // of 1 an outline of 2 gives 6, one of 10 gives 9. The burst's outline gets twice that.
    float s = dpi(), m = std::max(outlineWidth / 2 + 4 * s, 6 * s);
    return hitTextArea(p.x, p.y) || (burst ? hitBurstOutline(p.x, p.y, 2 * m) : hitBubbleOutline(p.x, p.y, m));
}

// Codes left in activeHandle: 0 to 3 resize corners, 4 rotation, 5 the tail tip, 8 move, 9 text or
// a new callout's drag, 10 to 13 corner radius, -1 nothing. The first match wins, so small handles
// are tested before the body that they may overlap.
void ShapeText::hitTest(float x, float y) {
    activeHandle = -1;
    hoverHandle = -1;
    float s = dpi();
    bool isSel = host && host->selected == this;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    if (bubble && isSel && std::hypot(p.x - tailX, p.y - tailY) <= 8 * s) {
        activeHandle = 5;
        return;
    }
    if (bubble && isSel) {
        int r = hitRadiusHandle(p.x, p.y, box);
        if (r >= 0) {
            activeHandle = r;
            return;
        }
    }
    int raw = hitResizeHandle(p.x, p.y, box, std::max(padding, 8 * s));
    // Raw handles run clockwise from the top left, with corners even and edges odd. Callouts take
    // corners only; for plain text an edge acts as a neighbouring corner, so the right edge (3)
    // resizes like the top right one. The raw value is kept for the cursor and for beginScale.
    if (raw >= 0 && (!isCallout() || raw % 2 == 0)) {
        rawResizeHandle = hoverHandle = raw;
        switch (raw) {
        case 0:
        case 1:
        case 7: activeHandle = 0; break;
        case 2:
        case 3: activeHandle = 1; break;
        case 4:
        case 5: activeHandle = 3; break;
        default: activeHandle = 2; break;
        }
        return;
    }
    if (isSel) {
        int corner = hitRotateZone(p.x, p.y, box);
        if (corner >= 0) {
            rotateCorner = corner;
            activeHandle = 4;
            return;
        }
    }
    bool body;
    if (isCallout()) {
        float m = std::max(outlineWidth / 2 + 4 * s, 6 * s);
        body = hitTextArea(p.x, p.y) || (burst ? hitBurstOutline(p.x, p.y, 2 * m) : hitBubbleOutline(p.x, p.y, m)) ||
               (isSel && hitCalloutBox(x, y));
    } else {
        float g = padding / 2 + s;
        body = p.x >= box.left - g && p.x <= box.right + g && p.y >= box.top - g && p.y <= box.bottom + g;
    }
    // A miss while editing gives 0, so that dragBegin finishes the edit; -1 would make it start a
    // new box at the pointer.
    if (body) activeHandle = editing ? 9 : 8;
    else activeHandle = editing ? 0 : -1;
}

void ShapeText::dragBegin(float x, float y) {
    scaling = false;
    int h = activeHandle;
    if (bubble && h == 5) {
        dragStart = D2D1::Point2F(x, y);
    } else if (bubble && h >= 10 && h <= 13) {
        radiusAtStart = cornerRadius;
        radiusDragStart = D2D1::Point2F(x, y);
        radiusHandle = h;
    } else if (h == -1) {
        // No handle means a new shape or a label to open. A callout starts with an empty box that
        // dragMove stretches, and is edited only after dragEnd; plain text gets a small box round
        // the pointer and is edited at once.
        dragStart = D2D1::Point2F(x, y);
        if (isCallout() && !owner) {
            box = D2D1::RectF(x, y, x, y);
            activeHandle = 9;
        } else if (!owner) {
            box = D2D1::RectF(x - padding, y - padding, x + padding, y + padding);
            activeHandle = 9;
            beginEdit(false);
        } else {
            beginEdit(false);
        }
    } else if (h == 9) {
        dragStart = D2D1::Point2F(x, y);
    } else if (h == 8) {
        dragStart = D2D1::Point2F(x, y);
        if (editing) finishEdit(true);
    } else if (h >= 0 && h <= 3) {
        // finishEdit refits the box, so it has to run before the box and font size are remembered
        // as the start of the drag.
        if (editing) finishEdit(true);
        boxAtDragStart = box;
        fontAtDragStart = fontSize;
        dragStart = D2D1::Point2F(x, y);
        if (isCallout()) {
            beginScale(box, angle, rawResizeHandle, x, y);
            scaling = true;
        }
    } else if (h == 4) {
        if (editing) finishEdit(true);
        rotateStartAngle = angle;
        D2D1_POINT_2F c = centreOf(box);
        rotateStartPointerAngle = std::atan2(y - c.y, x - c.x);
    }
    refreshHandles();
}

void ShapeText::dragMove(float x, float y) {
    int h = activeHandle;
    float s = dpi();
    if (bubble && h >= 10 && h <= 13) {
        // The pointer's movement is turned back into the box's frame, and the signs make movement
        // towards the inside positive for each corner. Projected on the diagonal, a drag of (10,
        // 10) at handle 10 adds about 14.1 to the radius, up to half the shorter side.
        D2D1_POINT_2F d = turn(D2D1::Point2F(x - radiusDragStart.x, y - radiusDragStart.y), D2D1::Point2F(0, 0), -angle);
        float sx = (h == 10 || h == 13) ? 1.0f : -1.0f, sy = (h == 10 || h == 11) ? 1.0f : -1.0f;
        float limit = std::min(box.right - box.left, box.bottom - box.top) / 2;
        cornerRadius = std::clamp((sy * d.y + sx * d.x) * 0.70710677f + radiusAtStart, 0.0f, std::max(limit, 0.0f));
    } else if (isCallout() && h == 9) {
        float dx = x - dragStart.x, dy = y - dragStart.y;
        // Shift widens the smaller extent to fit the ratio while keeping the drag's direction: a
        // bubble dragged 100 by 60 becomes 100 by 75.
        if (shiftDown()) {
            float ratio = burst ? 637.0f / 521.0f : 4.0f / 3.0f;
            float w = std::fabs(dx), hh = std::fabs(dy);
            if (w >= hh * ratio) hh = w / ratio;
            else w = hh * ratio;
            dx = std::copysign(w, dx);
            dy = std::copysign(hh, dy);
        }
        box = D2D1::RectF(std::min(dragStart.x, dragStart.x + dx), std::min(dragStart.y, dragStart.y + dy),
                          std::max(dragStart.x, dragStart.x + dx), std::max(dragStart.y, dragStart.y + dy));
        if (bubble) placeDefaultTail();
    } else if (bubble && h == 5) {
        D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
        tailX = p.x;
        tailY = p.y;
        tailPlaced = true;
    } else if (h == 8) {
        moveBy(x - dragStart.x, y - dragStart.y);
        // The start point follows the pointer, so each call moves the shape by the last step and
        // not by the whole distance again.
        dragStart = D2D1::Point2F(x, y);
    } else if (h == 4) {
        D2D1_POINT_2F c = centreOf(box);
        // The rotation adds the angle swept since the press, so the box does not jump to the
        // pointer. Shift snaps the result to multiples of 45 degrees: 50 becomes 45, 70 becomes
        // 90.
        float a = std::atan2(y - c.y, x - c.x) - rotateStartPointerAngle + rotateStartAngle;
        if (shiftDown()) a = std::round(a / (kPi / 4)) * (kPi / 4);
        angle = a;
    } else if (h >= 0 && h <= 3 && isCallout()) {
        box = scaledRect(x, y, shiftDown());
        fitBox();
        if (bubble) placeDefaultTail();
    } else if (h >= 0 && h <= 3) {
        const D2D1_RECT_F& b = boxAtDragStart;
        D2D1_POINT_2F c0 = centreOf(b);
        // The font grows with the pointer's distance from a fixed point: the opposite corner, or
        // the centre for a label, which must stay on its place. From 100 to 150 pixels away, a
        // size of 20 becomes 30. Holding both distances to at least 1 avoids a division by zero.
        D2D1_POINT_2F fixed = c0;
        if (!owner) {
            const D2D1_POINT_2F opposite[4] = {{b.right, b.bottom}, {b.left, b.bottom}, {b.right, b.top}, {b.left, b.top}};
            fixed = turn(opposite[h], c0, angle);
        }
        float now = std::max(std::hypot(x - fixed.x, y - fixed.y), 1.0f);
        float start = std::max(std::hypot(dragStart.x - fixed.x, dragStart.y - fixed.y), 1.0f);
        fontSize = std::max(now / start * fontAtDragStart, 8 * s);
        rebuildLayout();
        fitBox();
        float w = box.right - box.left, bh = box.bottom - box.top;
        if (owner) {
            box = D2D1::RectF(c0.x - w / 2, c0.y - bh / 2, c0.x + w / 2, c0.y + bh / 2);
        } else {
            // The box turns about its own centre, so keeping the fixed corner still means finding
            // the new centre. The pointer's side of the fixed corner is chosen in the unrotated
            // frame, half the new size is added, and the result is turned back.
            D2D1_POINT_2F v = turn(D2D1::Point2F(x, y), fixed, -angle);
            float ox = v.x >= fixed.x ? w / 2 : -w / 2, oy = v.y >= fixed.y ? bh / 2 : -bh / 2;
            D2D1_POINT_2F c = turn(D2D1::Point2F(fixed.x + ox, fixed.y + oy), fixed, angle);
            box = D2D1::RectF(c.x - w / 2, c.y - bh / 2, c.x + w / 2, c.y + bh / 2);
        }
        if (host && host->styleBar()) host->styleBar()->setToolWidth(ToolId::Text, fontSize);
    }
    refreshHandles();
    if (host) host->repaint();
}

void ShapeText::dragEnd(float, float) {
    scaling = false;
    if (isCallout() && activeHandle == 9) {
        activeHandle = -1;
        // A click without a drag leaves an empty box, which fitBox raises to the callout's minimum
        // size. Editing is started by a timer instead of from within this call.
        fitBox();
        if (bubble) placeDefaultTail();
        if (host) {
            host->calloutToEdit = this;
            host->setTimer(kSoonMs, CalloutEdit);
        }
    } else {
        radiusHandle = -1;
    }
    refreshHandles();
}

void ShapeText::onWheel(float, float, int delta) {
    if (!isCallout() || !host || !host->styleBar()) return;
    float step = delta < 0 ? -dpi() : dpi();
    float w = host->styleBar()->setToolWidth(ToolId::Arrow, outlineWidth + step);
    // The width that setToolWidth returns is the one adopted; if it equals the present outline
    // there is nothing to rebuild.
    if (w != outlineWidth) {
        outlineWidth = w;
        rebuildOutlineStyle();
        host->repaint();
    }
}

void ShapeText::setHandleCursor() {
    if (host && host->currentTool() == ToolId::Text && host->selected != this) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    if (setHoverCursor()) return;
    const wchar_t* cursor = IDC_ARROW;
    // Edges are checked through hoverHandle first, because activeHandle already holds a corner for
    // them and would give a diagonal arrow.
    if (hoverHandle == 1 || hoverHandle == 5) cursor = IDC_SIZENS;
    else if (hoverHandle == 3 || hoverHandle == 7) cursor = IDC_SIZEWE;
    else switch (activeHandle) {
        case 0:
        case 3:
        case 10:
        case 12: cursor = IDC_SIZENWSE; break;
        case 1:
        case 2:
        case 11:
        case 13: cursor = IDC_SIZENESW; break;
        case 4: setRotateCursor(rotateCorner, angle); return;
        case 8: cursor = IDC_SIZEALL; break;
        case 9: cursor = IDC_IBEAM; break;
        default: break;
        }
    SetCursor(LoadCursorW(nullptr, cursor));
}

// ---- geometry state

std::vector<float> ShapeText::saveState() {
    // The order is shared with restoreState, which reads by position and ignores anything shorter
    // than nine values. The text is not part of it; finishEdit stores that in the undo step
    // separately.
    return {box.left, box.top, box.right, box.bottom, fontSize, angle, cornerRadius, tailX, tailY};
}

void ShapeText::restoreState(const std::vector<float>& st) {
    if (st.size() < 9) return;
    box = D2D1::RectF(st[0], st[1], st[2], st[3]);
    fontSize = st[4];
    angle = st[5];
    cornerRadius = st[6];
    tailX = st[7];
    tailY = st[8];
    refreshHandles();
}

bool ShapeText::moveBy(float dx, float dy) {
    // A label's place depends on its owner, so moving, rotating and scaling it directly are
    // refused with false.
    if (owner) return false;
    box = shifted(box, dx, dy);
    if (tailPlaced) {
        tailX += dx;
        tailY += dy;
    } else {
        placeDefaultTail();
    }
    refreshHandles();
    return true;
}

D2D1_RECT_F ShapeText::bounds() {
    D2D1_RECT_F b = rotatedBounds(box, angle);
    if (bubble) {
        // The tip is stored unrotated, so it is turned about the box's centre before it can widen
        // the bounds.
        D2D1_POINT_2F t = turn(D2D1::Point2F(tailX, tailY), centreOf(box), angle);
        b = unionRects(b, D2D1::RectF(t.x, t.y, t.x, t.y));
    }
    float g = 2 * dpi();
    return D2D1::RectF(b.left - g, b.top - g, b.right + g, b.bottom + g);
}

bool ShapeText::rotateAbout(float cx, float cy, float a) {
    if (owner) return false;
    angle += a;
    // Turning about an outside point splits into a turn in place and a shift of the centre: a
    // centre at (100, 0) turned a quarter about the origin moves to (0, 100).
    D2D1_POINT_2F c = centreOf(box), n = turn(c, D2D1::Point2F(cx, cy), a);
    // The tail tip lives in the box's own frame: it moves with the centre.
    moveBy(n.x - c.x, n.y - c.y);
    return true;
}

bool ShapeText::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    if (owner) return false;
    D2D1_POINT_2F c = centreOf(box);
    D2D1_POINT_2F nc = scaleAboutAnchor(c.x, c.y, ax, ay, frameAngle, sx, sy);
    float fx, fy;
    rotatedScaleFactors(angle, frameAngle, sx, sy, &fx, &fy);
    float w, h;
    if (isCallout()) {
        w = std::max((box.right - box.left) * fx, 2.0f);
        h = std::max((box.bottom - box.top) * fy, 2.0f);
    } else {
        // Text cannot be stretched unevenly, so the font takes the mean of both factors: 2 and 1
        // give 1.5. The box size then follows from the text.
        fontSize = std::max((fx + fy) / 2 * fontSize, 2.0f);
        rebuildLayout();
        fitBox();
        w = box.right - box.left;
        h = box.bottom - box.top;
    }
    // fitBox holds the top left corner, so the box is laid out again round the scaled centre.
    box = D2D1::RectF(nc.x - w / 2, nc.y - h / 2, nc.x + w / 2, nc.y + h / 2);
    if (bubble) {
        if (tailPlaced) {
            // The tip lives in the box's own frame, where fx and fy apply along its axes.
            tailX = nc.x + (tailX - c.x) * fx;
            tailY = nc.y + (tailY - c.y) * fy;
        } else {
            placeDefaultTail();
        }
    }
    refreshHandles();
    return true;
}
