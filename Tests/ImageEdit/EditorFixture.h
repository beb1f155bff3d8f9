#pragma once
// The real image editor window under Wine, opened through WinImageEdit::show with its own settings folder, and
// posted mouse and key messages that are pumped until their effect shows.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostTools.h"
#include "Support/TestApp.h"
#include "Core/Setting.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Modal.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"
#include "Support/TestUtil.h"

namespace EditorTest {

using std::chrono::seconds;

class EditorFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
        if (!AppContext::instance->dispatcherQueue)
            AppContext::instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        TestUtil::addIconFont();
    }
    static void TearDownTestSuite() { keeper.reset(); }
    void SetUp() override {
        // A hidden window of the program beside the editor: closing the editor then keeps the graphics device, as
        // beside any other open window, and the next test does not make it anew.
        if (!keeper) {
            keeper = std::make_unique<Nimb::WinBase>();
            keeper->create(WS_EX_TOOLWINDOW, WS_POPUP);
        }
        CreateDirectoryW(dir.file(L"data").c_str(), nullptr);
        setting = std::make_unique<Setting>(dir.file(L"data"), dir.path());
        Setting::instance = setting.get();
    }
    void TearDown() override {
        closeEditor();
        Setting::instance = nullptr;
    }

    static void closeEditor() {
        if (SettingUi::Modal::current) SettingUi::Modal::current->finish(false, false);
        if (WinImageEdit::instance && WinImageEdit::instance->hwnd && IsWindow(WinImageEdit::instance->hwnd))
            DestroyWindow(WinImageEdit::instance->hwnd);
        TestUtil::pumpUntil([] { return WinImageEdit::instance == nullptr; }, seconds(30));
    }

    // Opens the editor and waits until its collage is laid out.
    WinImageEdit* open() {
        WinImageEdit::show();
        WinImageEdit* e = WinImageEdit::instance;
        EXPECT_TRUE(e && e->hwnd);
        if (!e) return nullptr;
        EXPECT_TRUE(settle([e] { return e->collage && e->collage->width > 100 && e->canvasPanel->width > 100; }));
        return e;
    }

    // Pumps (and paints) until done holds; generous for a loaded machine.
    static bool settle(const std::function<bool()>& done, std::chrono::milliseconds timeout = seconds(30)) {
        return TestUtil::pumpUntil(
            [&] {
                if (WinImageEdit::instance && WinImageEdit::instance->hwnd)
                    RedrawWindow(WinImageEdit::instance->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                return done();
            },
            timeout);
    }

    static POINT centre(Nimb::Node* node) {
        return {LONG(node->left + node->width / 2), LONG(node->top + node->height / 2)};
    }
    void post(UINT message, WPARAM w, POINT p) { PostMessageW(editor()->hwnd, message, w, MAKELPARAM(p.x, p.y)); }
    void click(POINT p) {
        post(WM_MOUSEMOVE, 0, p);
        post(WM_LBUTTONDOWN, MK_LBUTTON, p);
        post(WM_LBUTTONUP, 0, p);
        settle([] { return true; }, std::chrono::milliseconds(1));
        pumpQueued();
    }
    void click(Nimb::Node* node) { click(centre(node)); }
    void drag(POINT a, POINT b) {
        post(WM_MOUSEMOVE, 0, a);
        post(WM_LBUTTONDOWN, MK_LBUTTON, a);
        post(WM_MOUSEMOVE, MK_LBUTTON, {(a.x + b.x) / 2, (a.y + b.y) / 2});
        post(WM_MOUSEMOVE, MK_LBUTTON, b);
        post(WM_LBUTTONUP, 0, b);
        pumpQueued();
    }
    void key(UINT vk) {
        PostMessageW(editor()->hwnd, WM_KEYDOWN, vk, 1);
        PostMessageW(editor()->hwnd, WM_KEYUP, vk, 0xC0000001);
        pumpQueued();
    }
    // Runs every message posted so far, and the work they queued.
    void pumpQueued() {
        bool marker = false;
        PostMessageW(editor()->hwnd, WM_NULL, 0, 0);
        AppContext::instance->dispatcherQueue->TryEnqueue([&marker] { marker = true; });
        settle([&marker] { return marker; });
        marker = false;
        AppContext::instance->dispatcherQueue->TryEnqueue([&marker] { marker = true; });
        settle([&marker] { return marker; });
    }
    static WinImageEdit* editor() { return WinImageEdit::instance; }
    static std::wstring answerQuestion(bool ok) {
        SettingUi::Modal* modal = SettingUi::Modal::current;
        if (!modal) return L"";
        std::wstring message = modal->options.message;
        modal->finish(ok, true);
        return message;
    }

    // A PNG of one colour made by ImageMagick, once per size and colour.
    static std::wstring image(int w, int h, const std::string& colour = "#3080c0") {
        static TestUtil::TempDir folder;
        static std::map<std::string, std::wstring> made;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        auto& path = made[size + colour];
        if (path.empty()) {
            path = folder.file(L"e" + std::to_wstring(made.size()) + L".png");
            auto r = HostTools::run("convert -size " + size + " xc:" + colour + " " + HostTools::shellPath(path));
            EXPECT_EQ(r.code, 0) << r.output;
        }
        return path;
    }

    // A CF_HDROP memory block of the paths, dropped at a client point.
    static HGLOBAL dropBlock(const std::vector<std::wstring>& paths, POINT at) {
        std::wstring list;
        for (const auto& p : paths) list += p + L'\0';
        list += L'\0';
        const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* header = static_cast<DROPFILES*>(GlobalLock(block));
        header->pFiles = sizeof(DROPFILES);
        header->pt = at;
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(block);
        return block;
    }

    TestUtil::TempDir dir;
    std::unique_ptr<Setting> setting;
    static inline std::unique_ptr<Nimb::WinBase> keeper;
};

}  // namespace EditorTest
