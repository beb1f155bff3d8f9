/*
 * Checks which palette the toolkit takes from the application's theme setting and the user's
 * registry value. applyAppTheme fills the global theme and isDarkTheme, which stay until the next
 * call, while menuPalette works out its colours afresh each time it is called.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "Nimb/Theme.h"
#include "ToolkitHost.h"

namespace {
const wchar_t kPersonalize[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets or removes the system's "AppsUseLightTheme" value for the test and restores it afterwards.
class SystemTheme : public testing::Test {
protected:
    void set(std::optional<DWORD> light) {
        if (light) RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*light, 4);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    }
    void TearDown() override {
        set(std::nullopt);
        // The palette is global and outlives the test; setting 1 gives light whatever the registry
        // holds.
        applyAppTheme(1);
    }
};
}  // namespace

TEST_F(SystemTheme, AppThemeChoosesThePalette) {
    struct Case { std::optional<DWORD> systemLight; int appTheme; bool dark; };
    // Only setting 0 consults the registry: 1 stays light over a dark system, 2 dark over a light
    // one, and the out-of-range 3 and -1 give light even with a system value of 0.
    const Case cases[] = {
        {std::nullopt, 0, false},  // value missing: light
        {0u, 0, true}, {1u, 0, false}, {0u, 1, false}, {1u, 2, true}, {0u, 3, false}, {0u, -1, false},
    };
    for (auto& c : cases) {
        set(c.systemLight);
        uint32_t background = applyAppTheme(c.appTheme);
        EXPECT_EQ(isDarkTheme, c.dark) << c.appTheme;
        EXPECT_EQ(background, c.dark ? 0x171717FFu : 0xFFFFFFFFu);
        EXPECT_EQ(theme.accent, c.dark ? 0x4ADE80FFu : 0x5EC322FFu);
        EXPECT_EQ(theme.successSurface, c.dark ? 0x14311FFFu : 0xF0FDF4FFu);
        EXPECT_EQ(theme.popupPanel, c.dark ? 0x262626FFu : 0xFFFFFFFFu);
    }
}

TEST_F(SystemTheme, MenuPaletteFollowsTheSettingEachTime) {
    EXPECT_EQ(menuPalette().background, 0xFFFFFFFFu);  // no settings: light
    TestUtil::ToolkitHost& host = TestUtil::toolkitHost();
    host.hasSettings = true;
    host.appTheme = 2;
    applyAppTheme(1);  // a window built in light keeps its colours...
    EXPECT_EQ(theme.windowBackground, 0xFFFFFFFFu);
    EXPECT_EQ(menuPalette().background, 0x1F1F1FFFu);  // ...while a menu opened now is dark
    EXPECT_EQ(menuPalette().separator, 0xFFFFFF14u);
    set(0u);
    // Setting 0 hands the choice to the registry, so the two set calls alone switch the menu's
    // text colour.
    host.appTheme = 0;
    EXPECT_EQ(menuPalette().text, 0xF5F5F5E6u);
    set(1u);
    EXPECT_EQ(menuPalette().text, 0x0B0C0EE0u);
    // The host is shared by the whole test program; left on, its settings would reach later tests.
    host.hasSettings = false;
}
