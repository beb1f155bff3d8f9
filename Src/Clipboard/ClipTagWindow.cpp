/*
 * Runs a popup that edits a working copy of one row's tags and hands it back through a callback on
 * saving. Opening fills the lists and runs the layout, which computes the chip, button and text
 * box rectangles that painting and mouse handling then share. Toggling or removing a tag changes
 * the working copy and lays everything out again. Rectangles and the scroll offset are in pixels,
 * while the layout arithmetic is in unscaled units multiplied by the scale. Chips in the scrolling
 * area are stored relative to the top of their content, so painting and hit testing must apply
 * opposite offsets.
 */
#include "Clipboard/ClipTagWindow.h"


#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ColorText.h"
#include "Nimb/Canvas.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;
using Nimb::Color;

namespace {

// Limits only the chips shown; further tags stay in the list and are saved with it.
constexpr size_t kMaxCurrentChips = 12;

// The width is in pixels when the format was built at the window's scale. Trailing blanks count,
// and a failure gives 0, which leaves a chip with just its padding.
float textWidth(const std::wstring& text, IDWriteTextFormat* format) {
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (text.empty() || !format || !device || !device->dwriteFactory) return 0;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, 100000, 1000,
                                                       &layout)))
        return 0;
    DWRITE_TEXT_METRICS m{};
    layout->GetMetrics(&m);
    return m.widthIncludingTrailingWhitespace;
}

}  // namespace

ClipTagWindow::ClipTagWindow(HWND owner, float s) {
    scale = s > 0 ? s : 1.0f;
    // A provisional height; each layout replaces it with one that fits the content.
    setSize(340, 200);
    create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    if (!hwnd) return;
    disableTransitions();
    setSquareCorners();
    // For a popup window this sets the owner, not a parent: the window stays above its owner and
    // is destroyed with it.
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

void ClipTagWindow::onCreated() {
    root->setBackground(Color{});
    canvas = root->add<Nimb::Canvas>();
    canvas->setPositionType(Nimb::Flex::Absolute);
    canvas->setSizePercent(100, 100);
    textBox = root->add<Nimb::TextBox>();
    textBox->setPositionType(Nimb::Flex::Absolute);
    textBox->setBackground(Color::fromRgba(isDarkTheme ? 0x1A1A1AFF : 0xF5F4F4FF));
    textBox->setCornerRadius(8);
    textBox->setFontSize(13);
    textBox->setTextColor(Color::fromRgba(isDarkTheme ? 0xFAFAFAFF : 0x09090BFF));
    textBox->setPlaceholderColor(Color::fromRgba(isDarkTheme ? 0xA3A3A3FF : 0x71717AFF));
    textBox->setPlaceholder(tr(L"clip.tagPlaceholder"));
    textBox->setSingleLine();
    textBox->setVerticalCenter(true);
    textBox->setPadding(4, 0, 6, 0);
    textBox->hide();
    mouseDownEvent.add([this](POINT p, bool right) { onPress(p, right); });
    mouseMoveEvent.add([this](POINT p) { onMove(p); });
    wheelEvent.add([this](POINT, float delta) { onWheelTurn(delta); });
    keyDownEvent.add([this](unsigned vk) { onKey(vk); });
    setCursorEvent.add([this](bool* handled) {
        // onMove sets these values, so any of them being set means the pointer is over something
        // clickable.
        if (visible && (hoverCategory >= 0 || hoverTag >= 0 || hoverCurrent >= 0 || hoverButton)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            *handled = true;
        }
    });
    // Losing the focus cancels the edit. The test of closing keeps a blur raised during close from
    // starting a second one.
    blurEvent.add([this] {
        if (visible && !closing) close(false, true);
    });
}

// The formats are kept until the scale changes. The scale is recorded only when all three exist,
// so a failed attempt is repeated by the next layout.
void ClipTagWindow::ensureFormats() {
    if (format13 && formatScale == scale) return;
    format13.Reset();
    format12.Reset();
    format11.Reset();
    auto make = [&](float dips, ComPtr<IDWriteTextFormat>& out) { out = panelTextFormat(dips * scale, false); };
    make(13, format13);
    make(12, format12);
    make(11, format11);
    if (format13 && format12 && format11) formatScale = scale;
}

void ClipTagWindow::open(std::vector<std::wstring> newTags, std::vector<std::wstring> newCategories,
                         std::vector<std::wstring> newKnown, std::vector<int> newCounts, const RECT& newAnchor,
                         std::function<void(const std::vector<std::wstring>&)> save, std::function<void()> closed) {
    if (!hwnd) return;
    tags = std::move(newTags);
    categories = std::move(newCategories);
    knownTags = std::move(newKnown);
    counts = std::move(newCounts);
    anchor = newAnchor;
    onSave = std::move(save);
    onClosed = std::move(closed);
    // Must be set before layout, which returns at once for a hidden window.
    visible = true;
    closing = false;
    scroll = 0;
    hoverCategory = hoverTag = hoverCurrent = -1;
    hoverButton = 0;
    textBox->setText(L"");
    textBox->show();
    layout();
    // Read before this window comes to the front, so that close can give the foreground back. The
    // popup itself is never remembered as the target.
    HWND front = GetForegroundWindow();
    previousForeground = front == hwnd ? nullptr : front;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    activated = true;
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    textBox->focus();
    requestLayout();
}

// Saving first adds the word still in the text box. The window is hidden before the result is
// handed over, and a call while it is hidden or already closing does nothing.
void ClipTagWindow::close(bool save, bool refocus) {
    if (!visible || closing) return;
    closing = true;
    if (onClose) onClose();
    if (save) commit();
    // A copy, because a callback may open the window for another row and replace the tags.
    std::vector<std::wstring> result = tags;
    // Has to be read before hiding, which moves the foreground elsewhere.
    bool front = GetForegroundWindow() == hwnd;
    visible = false;
    textBox->blur();
    ShowWindow(hwnd, SW_HIDE);
    // The foreground is returned only if this window still held it; a user who has already gone to
    // another window is left there.
    if (refocus && activated && front && previousForeground && previousForeground != hwnd &&
        IsWindow(previousForeground))
        SetForegroundWindow(previousForeground);
    activated = false;
    previousForeground = nullptr;
    closing = false;
    // Both callbacks are taken out and the members cleared before either is called. If a callback
    // calls open, the new callbacks are then not wiped by the rest of this close.
    auto saved = std::move(onSave);
    auto closed = std::move(onClosed);
    onSave = nullptr;
    onClosed = nullptr;
    if (save && saved) saved(result);
    if (closed) closed();
}

// The comparison is exact, so "Work" joins a list that holds "work". A duplicate or blank word is
// dropped, but the box is emptied all the same.
void ClipTagWindow::commit() {
    if (!textBox) return;
    std::wstring word = Nimb::trim(textBox->text(), Nimb::kSpaceTab);
    textBox->setText(L"");
    if (!word.empty() && std::find(tags.begin(), tags.end(), word) == tags.end()) tags.push_back(word);
}

// The new state needs a full layout, since the row of own tags, the section height and the window
// height can all change with one tag.
void ClipTagWindow::toggle(const std::wstring& tag) {
    auto found = std::find(tags.begin(), tags.end(), tag);
    if (found != tags.end()) tags.erase(found);
    else tags.push_back(tag);
    layout();
    textBox->focus();
    requestLayout();
}

// Works from the inside out: the scrolling content, the section of own tags, the height left for
// scrolling, then the buttons and the window. The order matters because the section's height
// decides how much room the scrolling area gets.
void ClipTagWindow::layout() {
    if (!visible || !textBox) return;
    ensureFormats();
    if (!format12) return;
    float s = scale;
    // Places chips from left to right and starts a new row 24 lower when one would pass the right
    // edge. From 18 to 322, two chips 150 wide fill one row exactly (18 to 168, 172 to 322) and a
    // third wraps. The first chip never wraps, however wide. Returns the x after the last chip and
    // its gap, with the last row's top in lastTop.
    auto flow = [&](std::vector<Chip>& out, const std::vector<std::wstring>& texts, float left, float right, float y,
                    float& lastTop, const std::vector<std::wstring>* labels = nullptr) {
        float x = left;
        lastTop = y;
        bool first = true;
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::wstring& shown = labels ? (*labels)[i] : texts[i];
            // Measured in pixels, so divided by the scale; the 12 is padding, 6 on each side of
            // the centred text.
            float w = textWidth(shown, format12.Get()) / s + 12;
            if (x + w > right && !first) {
                x = left;
                y += 24;
            }
            // The chip keeps the plain tag even when its width comes from a label with a count, so
            // that toggling compares real tags.
            out.push_back(Chip{texts[i], D2D1::RectF(x * s, y * s, (x + w) * s, (y + 20) * s)});
            lastTop = y;
            x += w + 4;
            first = false;
        }
        return x;
    };
    categoryChips.clear();
    tagChips.clear();
    currentChips.clear();
    float e = 0, lastTop = 0;
    categoryLabel = tagLabel = Rect{};
    if (!categories.empty()) {
        categoryLabel = D2D1::RectF(18 * s, 0, 322 * s, 15 * s);
        flow(categoryChips, categories, 18, 322, 19, lastTop);
        // 20 is the chip height and 10 the gap: a single row at 19 puts the tag label at 49.
        e = lastTop + 20 + 10;
    }
    tagLabel = D2D1::RectF(18 * s, e * s, 322 * s, (e + 15) * s);
    // The labels must match the text built in paint, or the chips would have the wrong width. A
    // tag without a count shows 0.
    std::vector<std::wstring> labels;
    for (size_t i = 0; i < knownTags.size(); ++i)
        labels.push_back(knownTags[i] + L" " + std::to_wstring(i < counts.size() ? counts[i] : 0));
    flow(tagChips, knownTags, 18, 322, e + 19, lastTop, &labels);
    contentHeight = knownTags.empty() ? e + 19 : lastTop + 20;

    // Tags that are categories already show as lit chips above, so they are left out here.
    std::vector<std::wstring> own;
    for (auto& tag : tags)
        if (!tag.empty() && std::find(categories.begin(), categories.end(), tag) == categories.end() &&
            own.size() < kMaxCurrentChips)
            own.push_back(tag);
    // The text box, 96 wide, follows the last chip or drops to the next row: it still fits at x
    // 220 (ending at 316) but not at 230.
    float x = flow(currentChips, own, 24, 316, 5, lastTop);
    float boxTop = lastTop;
    if (own.empty()) x = 24;
    else if (x + 96 > 316) {
        x = 24;
        boxTop += 24;
    }
    // Height of the section: the box's top, its 20 and a margin of 5, so 30 with one row.
    float L = boxTop + 20 + 5;

    RECT work{};
    MONITORINFO info{sizeof(info)};
    float workH = 0;
    if (GetMonitorInfoW(MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST), &info) &&
        info.rcWork.bottom - info.rcWork.top >= 1) {
        work = info.rcWork;
        workH = float(work.bottom - work.top);
    } else {
        workH = float(GetSystemMetrics(SM_CYSCREEN));
    }
    // The window may not be taller than the anchor or the work area, less 16, but room for at
    // least 60 of content is kept. The 46 is the title part; the 66 is two gaps of 10, buttons of
    // 30 and 16 below. With L 30 and an anchor 300 high at scale 1, R is 284, so content of 200
    // gets an area of 142 and scrolls by up to 58.
    float R = std::min(workH, float(anchor.bottom - anchor.top)) / s - 16;
    R = std::max(R, 60 + 46 + L + 66);
    float areaH = contentHeight + 46 + L + 66 > R ? std::max(0.0f, R - (46 + L + 66)) : contentHeight;
    scrollArea = D2D1::RectF(18 * s, 46 * s, 322 * s, (46 + areaH) * s);
    // Clamped again because removing a tag can shrink the section, which enlarges the area and
    // shortens the scroll range.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, (contentHeight - areaH) * s));
    float sectionTop = 46 + areaH + 10;
    currentSection = D2D1::RectF(18 * s, sectionTop * s, 322 * s, (sectionTop + L) * s);
    // These chips were placed relative to the section, whose top is known only now.
    for (auto& chip : currentChips) {
        chip.rect.top += sectionTop * s;
        chip.rect.bottom += sectionTop * s;
    }
    textBoxRect = D2D1::RectF(x * s, (sectionTop + boxTop) * s, (x + 96) * s, (sectionTop + boxTop + 20) * s);
    float buttons = sectionTop + L + 10;
    saveRect = D2D1::RectF(250 * s, buttons * s, 322 * s, (buttons + 30) * s);
    cancelRect = D2D1::RectF(170 * s, buttons * s, 242 * s, (buttons + 30) * s);
    // The text box takes unscaled units, unlike textBoxRect, which is in pixels for hit testing.
    textBox->setPosition(Nimb::Flex::EdgeLeft, x);
    textBox->setPosition(Nimb::Flex::EdgeTop, sectionTop + boxTop);
    textBox->setSize(96, 20);
    float height = 46 + areaH + L + 66;
    setSize(340, height);
    int w = int(std::lround(340 * s)), h = int(std::lround(height * s));
    // Centred on the anchor, then kept 8 units inside the work area. Each axis is clamped only if
    // the window fits, since std::clamp needs its low bound not above the high one.
    int px = (anchor.left + anchor.right) / 2 - w / 2, py = (anchor.top + anchor.bottom) / 2 - h / 2;
    int margin = int(std::lround(8 * s));
    if (work.right > work.left) {
        if (work.left + margin <= work.right - margin - w)
            px = std::clamp(px, int(work.left + margin), int(work.right - margin - w));
        if (work.top + margin <= work.bottom - margin - h)
            py = std::clamp(py, int(work.top + margin), int(work.bottom - margin - h));
    }
    setPosition(px, py);
    requestLayout();
}

void ClipTagWindow::render() {
    WinBase::render();
    if (visible) paint();
}

// Draws from the rectangles of the last layout and calculates none of its own, so a change to the
// tags needs a layout before it shows correctly.
void ClipTagWindow::paint() {
    if (!canvas || !format12) return;
    ID2D1DeviceContext* context = canvas->beginDraw();
    if (!context) return;
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    auto brush = [&](uint32_t light, uint32_t dark) {
        return ToolbarChrome::makeSolidBrush(context, isDarkTheme ? dark : light);
    };
    auto fill = [&](const Rect& r, float radius, ID2D1Brush* b) {
        context->FillRoundedRectangle(D2D1::RoundedRect(r, radius * s, radius * s), b);
    };
    auto text = [&](const std::wstring& t, IDWriteTextFormat* format, const Rect& r, ID2D1Brush* b, bool centre) {
        drawPanelText(context, t, format, r, b, centre ? 2 : 0, 2, false, 0, 400);
    };
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    auto face = brush(0xFFFFFFFF, 0x2C2C2CFF), outline = brush(0xE6E3E3FF, 0x3A3A3AFF);
    auto primary = brush(0x09090BFF, 0xFAFAFAFF), secondary = brush(0x71717AFF, 0xA3A3A3FF);
    auto green = brush(0x34C759FF, 0x34C759FF), white = brush(0xFFFFFFFF, 0xFFFFFFFF);
    auto hover = brush(0xEDECECFF, 0x2E2E2EFF), chip = brush(0xE9E7E7FF, 0x333333FF);
    context->FillRectangle(D2D1::RectF(0, 0, float(client.right), float(client.bottom)), face.Get());
    context->DrawRectangle(D2D1::RectF(0.5f, 0.5f, client.right - 0.5f, client.bottom - 0.5f), outline.Get(), 1);
    text(tr(L"clip.tagEditorTitle"), format13.Get(), D2D1::RectF(18 * s, 16 * s, 322 * s, 36 * s), primary.Get(),
         false);

    context->PushAxisAlignedClip(scrollArea, D2D1_ANTIALIAS_MODE_ALIASED);
    // Content starts at 0, so this offset brings it into the window; onPress and onMove undo it.
    float dy = scrollArea.top - scroll;
    auto moved = [&](const Rect& r) { return D2D1::RectF(r.left, r.top + dy, r.right, r.bottom + dy); };
    if (!categories.empty())
        drawPanelText(context, tr(L"clip.categoryLabel"), format11.Get(), moved(categoryLabel), secondary.Get(), 0, 0,
                      false, 0, 400);
    if (tagLabel.bottom > tagLabel.top)
        drawPanelText(context, tr(L"clip.tagTitle"), format11.Get(), moved(tagLabel), secondary.Get(), 0, 0, false, 0,
                      400);
    auto toggleChip = [&](const Chip& c, const std::wstring& label, bool hovered) {
        // Looked up in the tags on each paint, so a chip needs no state of its own to stay in
        // step.
        bool on = std::find(tags.begin(), tags.end(), c.text) != tags.end();
        Rect r = moved(c.rect);
        fill(r, 4, on ? green.Get() : hovered ? hover.Get() : chip.Get());
        text(label, format12.Get(), r, on ? white.Get() : secondary.Get(), true);
    };
    for (size_t i = 0; i < categoryChips.size(); ++i)
        toggleChip(categoryChips[i], categoryChips[i].text, int(i) == hoverCategory);
    for (size_t i = 0; i < tagChips.size(); ++i)
        toggleChip(tagChips[i], tagChips[i].text + L" " + std::to_wstring(i < counts.size() ? counts[i] : 0),
                   int(i) == hoverTag);
    context->PopAxisAlignedClip();

    auto section = brush(0xF5F4F4FF, 0x1A1A1AFF);
    fill(currentSection, 8, section.Get());
    for (size_t i = 0; i < currentChips.size(); ++i) {
        fill(currentChips[i].rect, 4, int(i) == hoverCurrent ? hover.Get() : chip.Get());
        text(currentChips[i].text, format12.Get(), currentChips[i].rect, secondary.Get(), true);
    }
    auto cancel = hoverButton == 1 ? brush(0xD4D4D4FF, 0x4A4A4AFF) : brush(0xFFFFFFFF, 0x171717FF);
    fill(cancelRect, 6, cancel.Get());
    text(tr(L"clip.cancel"), format12.Get(), cancelRect, primary.Get(), true);
    uint32_t save = isDarkTheme ? 0xFAFAFAFF : 0x18181BFF;
    if (hoverButton == 2) save = shadeColor(save, 0.09f);
    auto saveBrush = ToolbarChrome::makeSolidBrush(context, save);
    auto saveText = brush(0xFAFAFAFF, 0x171717FF);
    fill(saveRect, 6, saveBrush.Get());
    text(tr(L"clip.save"), format12.Get(), saveRect, saveText.Get(), true);
    canvas->endDraw();
}

void ClipTagWindow::onPress(POINT p, bool right) {
    if (!visible || right) return;
    if (rectContainsPoint(cancelRect, p)) return close(false, true);
    if (rectContainsPoint(saveRect, p)) return close(true, true);
    for (auto& c : currentChips)
        if (rectContainsPoint(c.rect, p)) {
            std::wstring tag = c.text;
            tags.erase(std::find(tags.begin(), tags.end(), tag));
            // Rebuilds currentChips, which ends the life of c and of the loop's iterators, so the
            // method must return without another pass.
            layout();
            textBox->focus();
            requestLayout();
            return;
        }
    // A click anywhere else in the section goes to the text box, which is small to hit.
    if (rectContainsPoint(textBoxRect, p) || rectContainsPoint(currentSection, p)) {
        textBox->focus();
        return;
    }
    // Without this test a chip scrolled out of view could be hit through the title or the buttons.
    if (!rectContainsPoint(scrollArea, p)) return;
    POINT content{p.x, LONG(p.y - scrollArea.top + scroll)};
    for (auto* chips : {&categoryChips, &tagChips})
        for (auto& c : *chips)
            if (rectContainsPoint(c.rect, content)) return toggle(c.text);
}

void ClipTagWindow::onMove(POINT p) {
    int category = -1, tag = -1, current = -1, button = 0;
    // A point with both coordinates at 0x7fffffff is over nothing, so it clears each hover value.
    if (!(p.x == 0x7fffffff && p.y == 0x7fffffff)) {
        POINT content{p.x, LONG(p.y - scrollArea.top + scroll)};
        bool inArea = rectContainsPoint(scrollArea, p);
        for (size_t i = 0; inArea && i < categoryChips.size(); ++i)
            if (rectContainsPoint(categoryChips[i].rect, content)) category = int(i);
        for (size_t i = 0; inArea && i < tagChips.size(); ++i)
            if (rectContainsPoint(tagChips[i].rect, content)) tag = int(i);
        for (size_t i = 0; i < currentChips.size(); ++i)
            if (rectContainsPoint(currentChips[i].rect, p)) current = int(i);
        button = rectContainsPoint(cancelRect, p) ? 1 : rectContainsPoint(saveRect, p) ? 2 : 0;
    }
    // Repaints only when a hover value changes, not on each mouse move.
    if (category == hoverCategory && tag == hoverTag && current == hoverCurrent && button == hoverButton) return;
    hoverCategory = category;
    hoverTag = tag;
    hoverCurrent = current;
    hoverButton = button;
    requestLayout();
}

// All in pixels, hence the scaled content height. A positive delta moves towards the top, and
// content that fits does not scroll.
void ClipTagWindow::onWheelTurn(float delta) {
    float area = scrollArea.bottom - scrollArea.top, content = contentHeight * scale;
    if (content <= area) return;
    float next = std::clamp(scroll - delta, 0.0f, content - area);
    if (next == scroll) return;
    scroll = next;
    requestLayout();
}

void ClipTagWindow::onKey(unsigned vk) {
    // During an input method composition, Enter and Escape belong to the composition and must not
    // close the window.
    if (!visible || imeComposing(hwnd)) return;
    if (vk == VK_ESCAPE) close(false, true);
    else if (vk == VK_RETURN) close(true, true);
}
