/*
 * Builds the tray popup from a look: a snapshot of entries, texts, chords, colours and scale that
 * can be compared with a later one to tell whether a kept menu still fits. The look is gathered
 * first, the width and height are worked out from it, and onCreated turns it into nodes. The
 * measuring functions repeat the paddings, margins and font size that onCreated sets, so both
 * sides have to change together. A press and its release share pressedNode and pressedId, and a
 * matching pair queues the entry's action.
 */
#include "App/TrayMenuWindow.h"

#include <algorithm>
#include <cmath>

#include "App/App.h"
#include "App/Tray.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"

using Nimb::Color;

const TrayMenuEntry kTrayMenuEntries[12] = {
    {1, L"tray.capture", L"capture"},
    {2, L"tray.captureFullscreen", L"capture_fullscreen"},
    {3, L"tray.record", L"record"},
    {4, L"tray.demoCanvas", L"fullscreen_canvas"},
    {0, nullptr, nullptr},
    {5, L"tray.makeCollage", L"make_collage"},
    {0, nullptr, nullptr},
    {6, L"tray.history", L"open_history"},
    {7, L"tray.openDir", L"open_screenshot_dir"},
    {0, nullptr, nullptr},
    {8, L"tray.setting", L"show_main"},
    {9, L"tray.exit", nullptr},
};

// Only entry 6 can drop out; entry 7 stays in the same group, so no two separators end up side by
// side.
std::vector<TrayMenuEntry> trayMenuEntries(bool historyShown) {
    std::vector<TrayMenuEntry> out;
    for (auto& entry : kTrayMenuEntries)
        if (entry.id != 6 || historyShown) out.push_back(entry);
    return out;
}

// The 8 is the body's padding of 4 above and below, the 11 a separator's line of 1 with margins of
// 5. The full table gives 8 + 9 * 28 + 3 * 11 = 293, and 265 without the history entry.
float trayMenuHeight(const std::vector<TrayMenuEntry>& entries) {
    float height = 8;
    for (auto& entry : entries) height += entry.id ? 28 : 11;
    return height;
}

namespace {

constexpr float kMenuWidth = 168, kChordGap = 16;
// The body's border, an entry's margin and its padding, on both sides.
constexpr float kEntryInset = 2 * (1 + 4 + 12);

std::wstring chordOf(const TrayMenuEntry& entry) {
    return entry.command && Setting::instance ? Setting::instance->getShortcutKey(entry.command) : std::wstring();
}

}  // namespace

// Entries are compared by id alone, since a changed language or hotkey already shows in the texts
// and chords. The size check comes first so that the loop can index both lists.
bool TrayMenuLook::operator==(const TrayMenuLook& other) const {
    auto samePalette = [](const MenuPalette& a, const MenuPalette& b) {
        return a.background == b.background && a.border == b.border && a.text == b.text &&
               a.hoverFill == b.hoverFill && a.separator == b.separator;
    };
    if (entries.size() != other.entries.size() || texts != other.texts || chords != other.chords ||
        scale != other.scale || !samePalette(palette, other.palette))
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id != other.entries[i].id) return false;
    return true;
}

TrayMenuLook trayMenuLook(float scale) {
    const bool historyShown =
        !(Setting::instance && Setting::instance->getFeatureBool(L"disableCaptureHistory", false));
    TrayMenuLook look;
    look.entries = trayMenuEntries(historyShown);
    for (const TrayMenuEntry& entry : look.entries) {
        // Separators get empty strings too, which keeps texts and chords at the same indexes as
        // entries.
        look.texts.push_back(entry.id ? tr(entry.key) : std::wstring());
        look.chords.push_back(entry.id ? chordOf(entry) : std::wstring());
    }
    look.palette = menuPalette();
    look.scale = scale;
    return look;
}

float trayMenuWidth(const TrayMenuLook& look) {
    float width = kMenuWidth;
    for (size_t i = 0; i < look.entries.size(); ++i) {
        if (!look.entries[i].id) continue;
        // A text of 60 with a chord of 70 needs 34 + 60 + 16 + 70 = 180 and widens the menu; the
        // same text alone needs 94 and leaves it at 168.
        float needed = kEntryInset + Nimb::textWidth(look.texts[i], 12, look.scale);
        if (!look.chords[i].empty()) needed += kChordGap + Nimb::textWidth(look.chords[i], 12, look.scale);
        width = std::max(width, std::ceil(needed));
    }
    return width;
}

// On a 1920 x 1080 monitor a 168 x 293 menu for a click at (1900, 1060) flips left to x = 1732 and
// opens above at y = 765.
POINT placeTrayMenu(POINT point, int w, int h, RECT monitor) {
    int x = point.x + w > monitor.right ? point.x - w : point.x;
    int y = point.y - h - 2;
    if (y < monitor.top) y = point.y + 2;
    x = std::max<int>(x, monitor.left);
    y = std::max<int>(y, monitor.top);
    // The bottom and right limits are applied last, so a menu larger than the monitor sticks out
    // at the top or left.
    y = std::min<int>(y, monitor.bottom - h);
    x = std::min<int>(x, monitor.right - w);
    return POINT{x, y};
}

void TrayMenuWindow::onCreated() {
    // Fills, rounded corners and plain texts only: the menu shows without waiting for a graphics device.
    Nimb::setDrawsOnCpu(this);
    if (look.entries.empty()) look = trayMenuLook(scale);
    const MenuPalette& palette = look.palette;

    root->setBackground(Color{});
    auto* body = root->add<Nimb::Node>();
    body->setWidthPercent(100);
    body->setFlexDirection(Nimb::Flex::Column);
    body->setPadding(0, 4, 0, 4);
    body->setBackground(Color::fromRgba(palette.background));
    body->setBorder(1, Color::fromRgba(palette.border));
    body->setCornerRadius(8);

    for (size_t i = 0; i < look.entries.size(); ++i) {
        const TrayMenuEntry& entry = look.entries[i];
        if (!entry.id) {
            auto* separator = body->add<Nimb::Node>();
            separator->setHeight(1);
            separator->setMargin(10, 5, 10, 5);
            separator->setBackground(Color::fromRgba(palette.separator));
            continue;
        }
        auto* button = body->add<Nimb::Button>();
        button->setHeight(28);
        button->setFlexDirection(Nimb::Flex::Row);
        button->setJustifyContent(Nimb::Flex::JustifyStart);
        button->setAlignItems(Nimb::Flex::AlignCenter);
        button->setPadding(12, 0, 12, 0);
        button->setMargin(4, 0, 4, 0);
        button->setCornerRadius(4);
        button->setBackground(Color{});
        button->setHoverBackground(Color::fromRgba(palette.hoverFill));
        button->setTextColor(Color::fromRgba(palette.text));
        button->setHoverTextColor(Color::fromRgba(palette.text));
        button->label->setText(look.texts[i]);
        button->label->setFontSize(12);
        // The growing empty node takes the spare width and pushes the chord to the right edge.
        button->add<Nimb::Node>()->setFlexGrow(1);
        if (!look.chords[i].empty()) {
            auto* chordText = button->add<Nimb::Text>();
            chordText->setText(look.chords[i]);
            chordText->setFontSize(12);
            chordText->textColor = Color::fromRgba(palette.text);
        }
        entries.push_back({button, entry.id});
    }

    // The old press is dropped before the button is looked at, so a right press during a left one
    // cancels the click.
    mouseDownEvent.add([this](POINT p, bool right) {
        pressedNode = nullptr;
        pressedId = 0;
        if (right) return;
        if (const Entry* entry = entryAt(p)) {
            pressedNode = entry->button;
            pressedId = entry->id;
        }
    });
    mouseUpEvent.add([this](POINT p, bool right) {
        Nimb::Node* node = pressedNode;
        int id = pressedId;
        pressedNode = nullptr;
        pressedId = 0;
        const Entry* entry = entryAt(p);
        if (right || !node || !entry || entry->button != node) return;
        // Only the id is captured, so the queued action does not depend on this window still
        // existing.
        if (App::instance && App::instance->dispatcherQueue)
            App::instance->dispatcherQueue->TryEnqueue([id] { runTrayMenuItem(id); });
    });
}

void TrayMenuWindow::forgetPointer() {
    pressedNode = nullptr;
    pressedId = 0;
    trackingMouse = false;
    // A move to a point far from every entry clears the hover through the ordinary move handling;
    // it has to come before the frame is drawn.
    mouseMoveEvent.invoke(Nimb::kFarAway);
    drawFrame();
}

const TrayMenuWindow::Entry* TrayMenuWindow::entryAt(POINT p) const {
    for (auto& entry : entries)
        if (entry.button->hitTest(p)) return &entry;
    return nullptr;
}
