/*
 * Starts the application, language and icon font for a suite, and gives tests a panel that is
 * built but never shown here. A test seeds the clipboard store or the history first and then calls
 * openPanel, because the categories and rows are loaded during that call. The panel is held in the
 * global clipboardPanel, which TearDown empties before the base fixture cleans up.
 */
#pragma once
// A clipboard panel on a scratch Setting: an App with its dispatcher queue, the icon font, and helpers that seed
// the clipboard store and the capture history.
#include <windows.h>

#include "Support/TestApp.h"
#include "Clipboard/ClipboardFixture.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ImageFile.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"

class PanelTest : public ClipboardStoreTest {
protected:
    static void SetUpTestSuite() {
        TestApp::ensure();
        if (!Lang::instance) Lang::load(L"en-US");
        // The guard outlives one suite: derived fixtures run this setup again in the same process,
        // and the font is added once.
        static bool fonts = false;
        if (!fonts) {
            Nimb::GraphicsDevice::addPrivateFonts({L"icon.ttf"});
            fonts = true;
        }
    }
    void TearDown() override {
        if (clipboardPanel) {
            // The global is cleared first, so code running during the destruction does not find a
            // half-destroyed panel through it.
            WinClipboard* panel = clipboardPanel;
            clipboardPanel = nullptr;
            delete panel;
        }
        ClipboardStoreTest::TearDown();
    }

    // A panel window (not shown) with its categories and list loaded.
    WinClipboard* openPanel() {
        clipboardPanel = new WinClipboard();
        clipboardPanel->loadCategories();
        clipboardPanel->reloadAll();
        return clipboardPanel;
    }
    std::wstring png(const std::wstring& name, int w, int h, uint32_t bgra = 0xFF3060C0) {
        std::vector<uint8_t> pixels(size_t(w) * h * 4);
        // On little-endian Windows the default 0xFF3060C0 is stored as the bytes C0 60 30 FF:
        // blue, green, red, alpha.
        for (size_t i = 0; i < pixels.size(); i += 4) memcpy(&pixels[i], &bgra, 4);
        std::wstring path = root.file(name);
        saveImageFile(path, w, h, pixels.data(), 0);
        return path;
    }
    static Item filesItem(const std::wstring& id, std::vector<std::wstring> files, int64_t createdAt) {
        Item item;
        item.id = id;
        item.type = L"files";
        item.files = std::move(files);
        item.createdAt = createdAt;
        return item;
    }
    static std::vector<std::wstring> visibleIds(const WinClipboard& panel) {
        std::vector<std::wstring> ids;
        for (int i : panel.list.visibleRows) ids.push_back(panel.list.rows[i].item.id);
        return ids;
    }
    // The condition is never true, so messages are handled for the whole time given.
    static void pump(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
};
