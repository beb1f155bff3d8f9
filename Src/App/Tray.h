#pragma once
// The notification-area icon: a glyph of the icon font in a theme-aware or chosen colour, or an image file of the
// user's; a left click runs the configured action, a right click opens the tray menu, and after a silent capture
// the icon flashes green for a moment.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Core/TrayGlyph.h"
#include "Nimb/Runtime/Event.h"

class TrayMenuWindow;

class Tray {
public:
    static Tray* instance;
    Tray();
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

private:
    Rt::EventToken mouseToken_, hoverToken_;
};

constexpr wchar_t kTrayFlashGlyph = 0xE694;
constexpr UINT_PTR kFlashDelayTimer = 23130;
constexpr UINT_PTR kFlashTimer = 23131;

// Makes the tray (an older one is destroyed).
void createTray();
// Takes the tray from its global and destroys it.
void destroyTray();
// Builds the icon again from the settings.
void refreshTrayIcon();
// The glyph drawn edge to edge in size x size pixels; null without the graphics factories or without ink.
HICON renderGlyphIcon(uint32_t color, int size, wchar_t glyph);
// The coverage (0-255, canvas x canvas rows) of a glyph of the private icon font as GDI or DirectWrite draws it;
// empty when that one does not know the font or the glyph.
std::vector<uint8_t> gdiGlyphCoverage(wchar_t glyph, int canvas);
std::vector<uint8_t> directWriteGlyphCoverage(wchar_t glyph, int canvas);
// An icon from a colour bitmap of size x size with an empty mask; the bitmap is deleted. Null for a null bitmap.
HICON iconFromBitmap(HBITMAP bitmap, int size);
void clearTrayIconCache();
// Shows the green flash icon for a moment (after a silent capture).
void flashTrayIcon();
void destroyTrayFlash();

// The open tray menu, or null.
extern TrayMenuWindow* trayMenu;
// A right press opens nothing yet: the menu is prepared, and opens on the release.
void onTrayMouse(bool pressed, bool right);
// The pointer came over the tray icon: the menu is made (hidden, its frame drawn) unless one for the current
// settings, language, theme and scale is kept already, so that the click only shows it.
void prepareTrayMenu();
// The hidden menu that waits for the next opening, or null.
TrayMenuWindow* preparedTrayMenu();
// Hides the open menu and keeps it for the next opening.
void closeTrayMenu();
// Closes the menu as a click outside it does.
void dismissTrayMenu();
void runTrayMenuItem(int id);
