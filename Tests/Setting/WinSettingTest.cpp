// The settings centre window: what it opens with, how pages are built and switched, toggling and closing.
#include "CentreFixture.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "Setting/WinSettingHotkeys.h"
#include "Setting/WinSettingSystemKeys.h"

namespace {

// The file version of the running program as its version resource states it.
std::wstring versionResourceText() {
    wchar_t path[MAX_PATH]{};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD handle = 0, size = GetFileVersionInfoSizeW(path, &handle);
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoW(path, 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return L"(none)";
    return L"V" + std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS));
}

bool highlighted(WinSetting* window, int page) {
    return window->menuButtons[size_t(page)]->background == SettingUi::rgba(0xE5E5E5FF);
}

}  // namespace

TEST_F(CentreTest, ShowOnAClosedCentreBuildsTheFirstPageThenTheRequestedOne) {
    WinSetting* window = openCentre(SettingPage::History);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->builtPages, (std::vector<int>{0, 5}));
    EXPECT_EQ(window->currentPage, 5);
    EXPECT_TRUE(window->historyPage);
    EXPECT_FALSE(window->hotkeysPage);
    EXPECT_TRUE(highlighted(window, 5));
    EXPECT_FALSE(highlighted(window, 0));

    wchar_t title[64]{};
    GetWindowTextW(window->hwnd, title, 64);
    EXPECT_STREQ(title, L"Korvane Settings");
    RECT r{};
    GetWindowRect(window->hwnd, &r);
    EXPECT_EQ(r.right - r.left, int(880 * window->scale));
    EXPECT_EQ(r.bottom - r.top, int(600 * window->scale));
    EXPECT_TRUE(IsWindowVisible(window->hwnd));
    EXPECT_EQ(text(window->versionLabel), versionResourceText() + L" - Mirn beta");

    // The page area lies right of the 200-DIP sidebar, inside the client area.
    WinSetting::Rect area = WinSetting::pageRect();
    RECT client{};
    GetClientRect(window->hwnd, &client);
    EXPECT_GE(area.left, 200 * window->scale);
    EXPECT_LE(area.right, float(client.right));
    EXPECT_GT(area.bottom, area.top);

    // Showing the open centre on another page switches at once; out-of-range pages are clamped.
    WinSetting::show(99);
    EXPECT_EQ(WinSetting::instance, window);
    EXPECT_EQ(window->currentPage, 7);
    EXPECT_TRUE(window->aboutPage);
    EXPECT_FALSE(window->historyPage);
}

// The centre's first frame needs no graphics device: the sidebar, the rounded page area and the texts are drawn
// on the CPU.
TEST_F(CentreTest, TheFirstFrameIsDrawnWithoutTheGraphicsDevice) {
    Nimb::GraphicsDevice::release();
    WinSetting* window = openCentre(SettingPage::Hotkeys);
    ASSERT_TRUE(window);
    EXPECT_FALSE(Nimb::GraphicsDevice::getWithoutDevice()->d2dContext) << "the centre made the graphics device";
    auto rgb = [&](float x, float y) { return window->framePixel(int(x), int(y)) & 0xFFFFFFu; };
    const WinSetting::Rect area = WinSetting::pageRect();
    EXPECT_EQ(rgb(100 * window->scale, area.bottom - 4), 0xF3F3F3u);  // the sidebar
    EXPECT_EQ(rgb(area.left, area.top), 0xF3F3F3u);                     // the page area's cut corner
    EXPECT_EQ(rgb(area.left + 8, (area.top + area.bottom) / 2), 0xFFFFFFu);
    // The highlighted entry's icon and text in the dark text colour.
    const Nimb::Button* entry = window->menuButtons[0];
    int dark = 0;
    for (int y = int(entry->top); y < int(entry->top + entry->height); ++y)
        for (int x = int(entry->left); x < int(entry->left + entry->width); ++x)
            if ((window->framePixel(x, y) & 0xFF) < 0x40) ++dark;
    EXPECT_GT(dark, 40);
}

TEST_F(CentreTest, MenuClicksBeforeTheQueueRunsBuildOnlyTheLastPage) {
    WinSetting* window = openCentre(SettingPage::Hotkeys);
    ASSERT_TRUE(window);
    clickNow(window->menuButtons[SettingPage::Features]);
    clickNow(window->menuButtons[SettingPage::About]);
    // The highlight moves at once; the page waits for the queue.
    EXPECT_EQ(window->currentPage, 7);
    EXPECT_TRUE(highlighted(window, 7));
    EXPECT_FALSE(highlighted(window, 4));
    EXPECT_TRUE(window->hotkeysPage);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return window->aboutPage != nullptr; }));
    settle(100);
    EXPECT_EQ(window->builtPages, (std::vector<int>{0, 7}));
    EXPECT_FALSE(window->featuresPage);
    EXPECT_FALSE(window->hotkeysPage);

    // A click on the highlighted About entry turns "Update now" back into the check button.
    WinSettingAbout* about = window->aboutPage;
    about->updateMode = true;
    about->refreshCheckButton();
    EXPECT_EQ(text(about->checkButtonText), L"Update now");
    about->setStatus(L"New version available", L"· just checked", 0x5EC322FF);
    click(window->menuButtons[SettingPage::About]);
    EXPECT_EQ(text(about->checkButtonText), L"Check for Updates");
    EXPECT_EQ(text(about->statusText), L"New version available");
    EXPECT_EQ(window->builtPages.size(), 2u);
}

TEST_F(CentreTest, ToggleClosesInFrontOnTheSamePageAndSwitchesOnAnother) {
    WinSetting* window = openCentre(SettingPage::Hotkeys);
    ASSERT_TRUE(window);
    HWND first = window->hwnd;
    SetForegroundWindow(first);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == first; }));

    WinSetting::toggle(SettingPage::SystemKeys);
    EXPECT_EQ(window->currentPage, 2);
    EXPECT_TRUE(window->systemKeysPage);
    WinSetting::toggle(SettingPage::SystemKeys);
    EXPECT_FALSE(IsWindow(first));
    // Reopened before the queued deletion ran: the new window survives it.
    WinSetting::show(SettingPage::Hotkeys);
    WinSetting* second = WinSetting::instance;
    ASSERT_TRUE(second && second != window && IsWindow(second->hwnd));
    settle(300);
    EXPECT_EQ(WinSetting::instance, second);
    EXPECT_TRUE(IsWindow(second->hwnd));

    // Closed by the user: the object goes on the queue.
    DestroyWindow(second->hwnd);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinSetting::instance == nullptr; }));
}

TEST_F(CentreTest, HistoryEntryFollowsTheHistorySwitch) {
    setting->setFeatureBool(L"disableCaptureHistory", true);
    WinSetting* window = openCentre(SettingPage::History);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->menuButtons[SettingPage::History]->visual->isVisible());
    EXPECT_TRUE(window->historyPage);  // asked for directly, the page still loads
    setting->setFeatureBool(L"disableCaptureHistory", false);
    WinSetting::updateHistoryMenuItem();
    EXPECT_TRUE(window->menuButtons[SettingPage::History]->visual->isVisible());
}

TEST_F(CentreTest, TranslationPageFillsThePageAreaAndStartsANewSessionWhenAsked) {
    setting->setFeatureBool(L"quickTranslateNewSession", true);
    setting->setToolPinString(L"quickTranslate", L"history",
                              LR"({"sessions":[{"id":"AAAAAAAAAAAAAAAA","title":"old","ts":1000,"messages":[]}]})");
    WinSetting* window = openCentre(SettingPage::QuickTranslate);
    ASSERT_TRUE(window);
    auto* page = dynamic_cast<WinSettingQuickTranslate*>(window->quickTranslatePage);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->compact);
    EXPECT_GT(page->inputBox->width, 300 * window->scale) << "the page is laid out across the page area";
    EXPECT_NE(page->currentSessionId, L"AAAAAAAAAAAAAAAA");
    EXPECT_EQ(page->sessions.size(), 2u);
}
