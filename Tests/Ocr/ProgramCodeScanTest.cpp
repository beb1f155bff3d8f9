// Korvane.exe itself over a window showing two QR codes (made by qrencode): a dragged selection gets a chip on each
// code after the background scan; a click on a chip or Q opens the code popup, which shows on screen; a second
// click or Esc closes it, and the popup's copy button puts the text on the clipboard and ends the capture.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "Support/ScreenTestSupport.h"
#include "CodesWindow.h"
#include "Nimb/Util.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"

namespace {

// The visible code popup of the process: a top-level window of 280 x 86 pixels.
std::optional<RECT> popupOf(DWORD pid) {
    std::optional<HWND> popup = CaptureTest::processWindow(
        pid, [](const RECT& r) { return r.right - r.left == 280 && r.bottom - r.top == 86; });
    RECT r{};
    if (!popup || !GetWindowRect(*popup, &r)) return std::nullopt;
    return r;
}

bool waitFor(const std::function<bool()>& done, int seconds = 30) {
    return TestUtil::pumpUntil(done, std::chrono::seconds(seconds));
}

bool clickAt(int x, int y) {
    return CaptureTest::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1") == 0;
}

// A green chip centred on the code at (x, y) (its fill shows left of its glyph; the code itself is black and white).
bool chipAt(const CaptureTest::Png& shot, int x, int y) {
    for (int dx = -16; dx <= -6; ++dx)
        if (Pixels::channelDistance(shot.at(x + dx, y) & 0xFFFFFF, 0x2FB24F) <= 24) return true;
    return false;
}

// The share of pixels that differ between two screenshots in the rectangle (the popup's light fill over the white
// page differs by a little only).
double changedShare(const CaptureTest::Png& a, const CaptureTest::Png& b, const RECT& r) {
    int changed = 0, all = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++all)
            if (Pixels::channelDistance(a.at(x, y) & 0xFFFFFF, b.at(x, y) & 0xFFFFFF) > 6) ++changed;
    return all ? double(changed) / all : 0;
}

// Korvane.exe started with --auto-quit=true over the window with the two codes (the clipboard emptied first): the
// capture window comes up over the frozen screen, and ends the program when it closes.
class ProgramCodeScan : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTest::xdotool("mousemove 1800 1000");
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        TestUtil::writeFileBytes(dir.file(L"config.json"),
                                 R"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                                 R"("languageAuto":false,"updateCheckFreq":3},"features":{}})");
        const std::wstring exe = dir.file(L"Korvane.exe");
        ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\Korvane.exe").c_str(), exe.c_str(), FALSE));
        std::wstring cmd = L"\"" + exe + L"\" --auto-quit=true";
        STARTUPINFOW si{sizeof si};
        ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        // The capture window over the frozen screen (dimmed, or the window under the pointer proposed at once).
        ASSERT_TRUE(waitFor([&] { return CaptureTest::captureShown(pi.dwProcessId) || exited(); }, 60))
            << "no capture window";
        ASSERT_FALSE(exited());
        // Input goes to the X window under the pointer: the drag waits until the capture window is in front and on
        // screen (the codes window proposed in the accent frame, or the screen dimmed).
        EXPECT_TRUE(waitFor([&] {
            DWORD pid = 0;
            GetWindowThreadProcessId(GetForegroundWindow(), &pid);
            return pid == pi.dwProcessId;
        })) << "the capture window is not in front";
        ASSERT_TRUE(waitFor([] {
            const CaptureTest::Png s = shot();
            return s.width == 1920 && (Pixels::channelDistance(s.at(1, 140) & 0xFFFFFF, 0x34C759) <= 8 ||
                   (s.at(1500, 900) & 0xFFFFFF) != 0xFFFFFF);
        })) << "the capture window is not on screen";
    }
    void TearDown() override {
        if (!pi.hProcess) return;
        if (!exited()) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    bool exited() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }
    static CaptureTest::Png shot() { return CaptureTest::screenshot(L"code-scan-shot.png"); }
    // Drags the selection over both codes, the pointer left over the selection's dimmed surroundings.
    static void selectBothCodes() {
        ASSERT_EQ(CaptureTest::xdotool("mousemove 250 250 mousedown 1 mousemove 600 500 mousemove 1100 700 mouseup 1"),
                  0);
        CaptureTest::xdotool("mousemove 1500 900");
        // The selection shows: the page inside it white, outside it dimmed.
        ASSERT_TRUE(waitFor([] {
            const CaptureTest::Png s = shot();
            return s.width == 1920 && (s.at(1500, 900) & 0xFFFFFF) != 0xFFFFFF && (s.at(260, 600) & 0xFFFFFF) == 0xFFFFFF;
        })) << "the selection does not show";
    }

    CodesWindow codes;
    TestUtil::TempDir dir;
    PROCESS_INFORMATION pi{};
};

}  // namespace

TEST_F(ProgramCodeScan, ChipsPopupAndCopyButton) {
    selectBothCodes();

    // One green chip centred on each code (its fill shows left of its glyph; the code itself is black and white).
    const int textX = (CodesWindow::kTextCode.left + CodesWindow::kTextCode.right) / 2;
    const int textY = (CodesWindow::kTextCode.top + CodesWindow::kTextCode.bottom) / 2;
    const int linkX = (CodesWindow::kLinkCode.left + CodesWindow::kLinkCode.right) / 2;
    const int linkY = (CodesWindow::kLinkCode.top + CodesWindow::kLinkCode.bottom) / 2;
    CaptureTest::Png before;
    EXPECT_TRUE(waitFor([&] {
        before = shot();
        return chipAt(before, textX, textY) && chipAt(before, linkX, linkY);
    })) << "no chips";

    // A click on the chip opens the popup above it, on screen; a second click closes it.
    ASSERT_TRUE(clickAt(textX, textY));
    std::optional<RECT> popup;
    ASSERT_TRUE(waitFor([&] { return (popup = popupOf(pi.dwProcessId)).has_value(); })) << "no popup";
    EXPECT_LE(popup->bottom, textY - 18);
    EXPECT_NEAR((popup->left + popup->right) / 2.0, textX, 2);
    EXPECT_TRUE(waitFor([&] { return changedShare(before, shot(), *popup) > 0.5; })) << "the popup is not on screen";
    ASSERT_TRUE(clickAt(textX, textY));
    EXPECT_TRUE(waitFor([&] { return !popupOf(pi.dwProcessId); })) << "the popup stays";

    // The copy button: the text on the clipboard, and the capture (and with it the program) ends.
    ASSERT_TRUE(clickAt(textX, textY));
    ASSERT_TRUE(waitFor([&] { return (popup = popupOf(pi.dwProcessId)).has_value(); })) << "no popup";
    ASSERT_TRUE(waitFor([&] { return changedShare(before, shot(), *popup) > 0.5; })) << "the popup is not on screen";
    ASSERT_TRUE(clickAt(popup->right - 8 - 15, popup->top + 8 + 15));
    ASSERT_TRUE(waitFor([&] { return exited(); })) << "the capture did not end";
    EXPECT_EQ(Nimb::getClipboardText(), kText);
}

// Q scans the selection at once and opens the popup at the larger code, on screen, while the capture window keeps
// the keyboard: Esc closes the popup, a second Esc the capture window.
TEST_F(ProgramCodeScan, QShowsThePopupAndEscClosesItThenTheCapture) {
    selectBothCodes();
    const int linkX = (CodesWindow::kLinkCode.left + CodesWindow::kLinkCode.right) / 2;
    const int linkY = (CodesWindow::kLinkCode.top + CodesWindow::kLinkCode.bottom) / 2;
    CaptureTest::Png before;
    ASSERT_TRUE(waitFor([&] { return chipAt(before = shot(), linkX, linkY); })) << "no chip";
    ASSERT_EQ(CaptureTest::xdotool("key q"), 0);
    std::optional<RECT> popup;
    ASSERT_TRUE(waitFor([&] { return (popup = popupOf(pi.dwProcessId)).has_value(); })) << "no popup";
    EXPECT_NEAR((popup->left + popup->right) / 2.0, linkX, 2) << "not at the larger code";
    EXPECT_TRUE(waitFor([&] { return changedShare(before, shot(), *popup) > 0.5; })) << "the popup is not on screen";

    ASSERT_EQ(CaptureTest::xdotool("key Escape"), 0);
    EXPECT_TRUE(waitFor([&] { return !popupOf(pi.dwProcessId); })) << "Esc left the popup open";
    EXPECT_TRUE(waitFor([&] { return changedShare(before, shot(), *popup) < 0.05; })) << "the popup's pixels stay";
    EXPECT_FALSE(exited()) << "the first Esc closed the capture window";
    ASSERT_EQ(CaptureTest::xdotool("key Escape"), 0);
    EXPECT_TRUE(waitFor([&] { return exited(); })) << "the second Esc did not close the capture";
}
