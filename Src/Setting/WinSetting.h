#pragma once
// The settings centre: one captioned window with a sidebar of eight menu entries and a page area that shows one
// settings page at a time. Pages are built when chosen and deleted when another page is shown or the window closes.
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/FeatureLaunch.h"
#include "Nimb/WinBase.h"

namespace Nimb {
class Button;
class Label;
class Node;
class ScrollerBox;
}  // namespace Nimb
namespace SettingUi {
class HoverTip;
}
class WinSettingAbout;
class WinSettingAppearance;
class WinSettingFeatures;
class WinSettingHotkeys;
class WinSettingSystemKeys;

// The page numbers (SettingPage) are declared with the feature launch that opens them.

// The icon and text labels of one menu entry and the hover handlers of an inactive entry.
struct MenuItemData {
    Nimb::Label* iconLabel = nullptr;
    Nimb::Label* textLabel = nullptr;
    Rt::EventToken enterToken{}, leaveToken{};
};

class WinSetting : public Nimb::WinBase {
public:
    // The one settings window; null while none exists.
    static WinSetting* instance;

    // Opens (building it when needed), raises and focuses the centre, then shows the page.
    static void show(int page);
    // In front on that page: closes the centre; in front on another page: switches; otherwise show.
    static void toggle(int page);
    struct Rect {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    // The page area in window pixels (the area of the settings window's modal cards); zero without a window.
    static Rect pageRect();
    // Hides the History entry while the capture history is switched off.
    static void updateHistoryMenuItem();

    WinSetting();
    ~WinSetting() override;

    std::vector<Nimb::Button*> menuButtons;
    uint64_t instanceId = 0;
    int currentPage = 0;
    int pendingPage = -1;
    bool loadScheduled = false;
    Nimb::Node* pageArea = nullptr;
    Nimb::ScrollerBox* pageScroller = nullptr;
    Nimb::Node* pageContent = nullptr;
    Nimb::Label* versionLabel = nullptr;
    std::unique_ptr<SettingUi::HoverTip> hoverTip;
    // The page now shown: at most one is set (the pages of other subsystems are held as their nodes).
    WinSettingHotkeys* hotkeysPage = nullptr;
    Nimb::Node* quickTranslatePage = nullptr;
    WinSettingSystemKeys* systemKeysPage = nullptr;
    WinSettingAppearance* appearancePage = nullptr;
    WinSettingFeatures* featuresPage = nullptr;
    Nimb::Node* historyPage = nullptr;
    Nimb::Node* pluginsPage = nullptr;
    WinSettingAbout* aboutPage = nullptr;
    // Every page built by this window, in order.
    std::vector<int> builtPages;

    void onCreated() override;
    LRESULT hitTest(POINT screen) override;

    // The node of the page now shown, or null.
    Nimb::Node* currentPageNode() const;

private:
    void selectPage(int page);
    void loadPage(int page);
    void scheduleLoadPage(int page);
    void initMenuItems(Nimb::Node* parent);
    void onMenuClick(Nimb::Button* button);
    void setTopmost(bool on);
    void firstShow();

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Styles a menu entry as the highlighted one or as an inactive one with hover colours.
void ApplyMenuItemStyle(Nimb::Button* item, bool active, MenuItemData& data);
