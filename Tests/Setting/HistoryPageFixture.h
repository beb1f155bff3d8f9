#pragma once
// The History page in the settings centre over scratch stores: captures and recordings with their files, clipboard
// items, and helpers to find cards, hover them and press their buttons.
#include <windows.h>

#include <string>
#include <vector>

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "History/WinSettingHistory.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Setting/CentreFixture.h"

class HistoryPageTest : public CentreTest {
protected:
    int64_t now = currentTimeMs();

    void TearDown() override {
        beforeRecycleHook = nullptr;
        CentreTest::TearDown();
    }

    WinSettingHistory* page() {
        WinSetting* window = WinSetting::instance;
        return window ? dynamic_cast<WinSettingHistory*>(window->historyPage) : nullptr;
    }
    WinSettingHistory* openPage() {
        if (!openCentre(SettingPage::History)) return nullptr;
        return page();
    }
    static bool shown(Nimb::Node* node) {
        return node && YGNodeStyleGetDisplay(node->yogaNode) != YGDisplayNone && node->visual->isVisible();
    }

    // A 40 x 30 PNG in the folder; its path.
    std::wstring picture(const std::wstring& name, const std::wstring& folder = {}) {
        std::wstring dir = folder.empty() ? root.file(L"pics") : folder;
        CreateDirectoryW(dir.c_str(), nullptr);
        std::wstring path = dir + L"\\" + name;
        std::vector<uint8_t> pixels(40 * 30 * 4, 180);
        EXPECT_TRUE(saveImageFile(path, 40, 30, pixels.data(), 0));
        return path;
    }
    std::wstring addCapture(const std::wstring& name, const std::wstring& source = L"capture") {
        return setting->addHistoryItem(picture(name), 40, 30, source, std::vector<uint8_t>(40 * 30 * 4, 90));
    }
    std::wstring addRecording(const std::wstring& name) {
        return setting->addRecordingHistoryItem(picture(name), 40, 30, L"record", 12,
                                                std::vector<uint8_t>(40 * 30 * 4, 60));
    }
    // Text items of the clipboard store, newest first in the order given.
    void storeTexts(const std::vector<std::wstring>& texts) {
        std::vector<Setting::ClipboardItem> items;
        for (size_t i = 0; i < texts.size(); ++i) {
            Setting::ClipboardItem item;
            item.id = L"c" + std::to_wstring(i + 1);
            item.type = L"text";
            item.text = texts[i];
            item.createdAt = now - 1000 * int64_t(i + 1);
            items.push_back(item);
        }
        ClipboardStore::of(*setting).saveClipboardItems(items);
    }
    std::vector<std::wstring> storeIds() {
        std::vector<std::wstring> ids;
        for (const auto& item : ClipboardStore::of(*setting).loadClipboardItems()) ids.push_back(item.id);
        return ids;
    }

    // Pumps the queue and lays the window out until the condition holds (generous time-out).
    bool until(const std::function<bool()>& done, int seconds = 30) {
        return TestUtil::pumpUntil(
            [&] {
                layOut(*WinSetting::instance);
                return done();
            },
            std::chrono::seconds(seconds));
    }
    int cardIndex(const std::wstring& id) {
        auto& ids = page()->shownIds;
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : int(it - ids.begin());
    }
    // Moves the pointer over the card's preview box (its buttons show) and gives the button at that right offset
    // (6 delete, 38 pin or reveal, 70 copy, 102 open); null when the card or the button is not there.
    Nimb::Button* hoveredCardButton(const std::wstring& id, int rightOffset) {
        layOut(*WinSetting::instance);
        int index = cardIndex(id);
        if (index < 0) return nullptr;
        const CardRecord& record = page()->cardRecords[size_t(index)];
        POINT over = centre(record.hitArea);
        SendMessageW(WinSetting::instance->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(over.x, over.y));
        float scale = WinSetting::instance->scale;
        for (Nimb::Button* button : record.actionButtons) {
            float right = record.hitArea->left + record.hitArea->width - (button->left + button->width);
            if (std::abs(right - rightOffset * scale) < 2 && button->visual->isVisible()) return button;
        }
        return nullptr;
    }
    // The same, then a press on the button.
    bool pressCardButton(const std::wstring& id, int rightOffset) {
        Nimb::Button* button = hoveredCardButton(id, rightOffset);
        if (button) clickNow(button);
        return button != nullptr;
    }
};
