// Korvane.exe itself over a window showing two QR codes: a dragged selection gets a chip on each code after the
// background scan; a click on a chip opens the code popup above it, a second click closes it, and the popup's copy
// button puts the text on the clipboard and ends the capture.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "Capture/CaptureTestSupport.h"
#include "CodesWindow.h"
#include "Nimb/Util.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"

namespace {

// The visible code popup of the process: a top-level window of 280 x 86 pixels.
std::optional<RECT> popupOf(DWORD pid) {
    struct Search {
        DWORD pid;
        std::optional<RECT> found;
    } search{pid, std::nullopt};
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            RECT r{};
            if (owner == s->pid && IsWindowVisible(w) && GetWindowRect(w, &r) && r.right - r.left == 280 &&
                r.bottom - r.top == 86)
                s->found = r;
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

bool waitFor(const std::function<bool()>& done, int seconds = 30) {
    return TestUtil::pumpUntil(done, std::chrono::seconds(seconds));
}

bool clickAt(int x, int y) {
    return CaptureTest::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1") == 0;
}

}  // namespace

TEST(ProgramCodeScan, ChipsPopupAndCopyButton) {
    CaptureTest::xdotool("mousemove 1800 1000");
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    CodesWindow codes;
    TestUtil::TempDir dir;
    TestUtil::writeFileBytes(dir.file(L"config.json"),
                             R"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                             R"("languageAuto":false,"updateCheckFreq":3},"features":{}})");
    const std::wstring exe = dir.file(L"Korvane.exe");
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE));
    std::wstring cmd = L"\"" + exe + L"\" --auto-quit=true";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    auto exited = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; };
    struct Ender {
        PROCESS_INFORMATION& pi;
        ~Ender() {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    } ender{pi};

    // The capture window shows the frozen screen dimmed: the white background turns grey.
    auto pixel = [](int x, int y) {
        CaptureTest::Png shot = CaptureTest::screenshot(L"code-scan-shot.png");
        return shot.at(x, y) & 0xFFFFFF;
    };
    ASSERT_TRUE(waitFor([&] { return pixel(1500, 900) != 0xFFFFFF || exited(); }, 60)) << "no capture window";
    ASSERT_FALSE(exited());
    ASSERT_EQ(CaptureTest::xdotool("mousemove 250 250 mousedown 1 mousemove 600 500 mousemove 1100 700 mouseup 1"), 0);
    CaptureTest::xdotool("mousemove 1500 900");

    // One green chip centred on each code (its fill shows left of its glyph; the code itself is black and white).
    const int textX = (CodesWindow::kTextCode.left + CodesWindow::kTextCode.right) / 2;
    const int textY = (CodesWindow::kTextCode.top + CodesWindow::kTextCode.bottom) / 2;
    const int linkX = (CodesWindow::kLinkCode.left + CodesWindow::kLinkCode.right) / 2;
    const int linkY = (CodesWindow::kLinkCode.top + CodesWindow::kLinkCode.bottom) / 2;
    auto chipAt = [](const CaptureTest::Png& shot, int x, int y) {
        for (int dx = -16; dx <= -6; ++dx)
            if (Pixels::channelDistance(shot.at(x + dx, y) & 0xFFFFFF, 0x2FB24F) <= 24) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] {
        CaptureTest::Png shot = CaptureTest::screenshot(L"code-scan-shot.png");
        return chipAt(shot, textX, textY) && chipAt(shot, linkX, linkY);
    })) << "no chips";

    // A click on the chip opens the popup above it; a second click closes it.
    ASSERT_TRUE(clickAt(textX, textY));
    std::optional<RECT> popup;
    ASSERT_TRUE(waitFor([&] { return (popup = popupOf(pi.dwProcessId)).has_value(); })) << "no popup";
    EXPECT_LE(popup->bottom, textY - 18);
    EXPECT_NEAR((popup->left + popup->right) / 2.0, textX, 2);
    ASSERT_TRUE(clickAt(textX, textY));
    EXPECT_TRUE(waitFor([&] { return !popupOf(pi.dwProcessId); })) << "the popup stays";

    // The copy button: the text on the clipboard, and the capture (and with it the program) ends.
    ASSERT_TRUE(clickAt(textX, textY));
    ASSERT_TRUE(waitFor([&] { return (popup = popupOf(pi.dwProcessId)).has_value(); })) << "no popup";
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(500));  // the X server maps it
    ASSERT_TRUE(clickAt(popup->right - 8 - 15, popup->top + 8 + 15));
    ASSERT_TRUE(waitFor(exited)) << "the capture did not end";
    EXPECT_EQ(Nimb::getClipboardText(), kText);
}
