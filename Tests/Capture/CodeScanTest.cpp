// The code scan of the capture selection and its result popup, on the real capture window over a window showing
// QR codes made by qrencode: chips after the background scan, the popup of a chip, copying, links, the explicit
// scan (Q), and the scheduling rules.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "Capture/CaptureTestSupport.h"
#include "Ocr/CodesWindow.h"
#include "Capture/CodeScan.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Core/TempSetting.h"
#include "Nimb/Lang.h"
#include "Nimb/TextBox.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/Util.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/ToolQrcode.h"
#include "Tool/ToolbarMetrics.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Support/TestUtil.h"

using namespace std::chrono_literals;

namespace {

bool inside(const D2D1_RECT_F& box, const RECT& r, float slack) {
    return box.left >= r.left - slack && box.top >= r.top - slack && box.right <= r.right + slack &&
           box.bottom <= r.bottom + slack;
}

POINT centre(const D2D1_RECT_F& r) {
    return POINT{LONG((r.left + r.right) / 2), LONG((r.top + r.bottom) / 2)};
}

// Waits until the popup shows at the point and, with the pointer moved there, gets the pointer (the X server has
// mapped it): a press sent before that lands on the capture window, which closes the popup.
bool popupShownAt(ToolQrcode* popup, POINT p) {
    const bool shown = TestUtil::pumpUntil(
        [&] { return IsWindowVisible(popup->hwnd) && GetAncestor(WindowFromPoint(p), GA_ROOT) == popup->hwnd; }, 10s);
    return shown && CaptureTest::pointAt(*popup, p.x, p.y);
}

bool click(POINT p) {
    return CaptureTest::xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1") == 0;
}

// A point of a node of the popup, in screen pixels.
POINT onNode(ToolQrcode* popup, Nimb::Node* node, float dx, float dy) {
    return POINT{popup->x + LONG(node->left + dx), popup->y + LONG(node->top + dy)};
}

class CodeScan : public TempSettingTest {
protected:
    // The window of codes stays for the suite (no test changes it); each test waits until the screen shows it again
    // after the capture window of the test before.
    static void SetUpTestSuite() {
        CaptureTest::ensureApp();
        codes = std::make_unique<CodesWindow>();
    }
    static void TearDownTestSuite() { codes.reset(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        Lang::load(L"en-US");
        CaptureTest::xdotool("mousemove 1800 1000");
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        ASSERT_TRUE(TestUtil::pumpUntil([] { return codes->shownOnScreen(); }, 20s)) << "the codes do not show";
    }
    void TearDown() override {
        if (WinCap::instance && WinCap::instance->hwnd) DestroyWindow(WinCap::instance->hwnd);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, 5s);
        TempSettingTest::TearDown();
    }
    // The capture window over both codes once its first scan has marked them.
    WinCap* openOverCodes() {
        WinCap* cap = CaptureTest::openWithSelection(RECT{250, 250, 1100, 700});
        if (!cap) return nullptr;
        TestUtil::pumpUntil([&] { return WinCap::instance == cap && cap->cutMask->codeBoxes.size() == 2; }, 20s);
        return WinCap::instance == cap && cap->cutMask->codeBoxes.size() == 2 ? cap : nullptr;
    }
    const CodeBox* box(WinCap* cap, const std::wstring& text) {
        for (const CodeBox& b : cap->cutMask->codeBoxes)
            if (b.text == text) return &b;
        return nullptr;
    }
    static inline std::unique_ptr<CodesWindow> codes;
};

}  // namespace

TEST(CodeScanRules, LinkTextsChipsAndPopupPlacement) {
    struct LinkCase {
        const wchar_t* text;
        bool link;
    } links[] = {{L"HTTPS://EXAMPLE.INVALID", true}, {L"Http://x", true}, {L"https://", true}, {L"http://", true},
                 {L"http:/x", false},                {L"ftp://x", false}, {L"https:/", false}, {L" https://x", false},
                 {L"", false}};
    for (const LinkCase& c : links) EXPECT_EQ(isLinkText(c.text), c.link) << Nimb::toUtf8(c.text);

    // Chips: a 36 x scale square centred on the code, 2 x scale inside the client area.
    struct ChipCase {
        D2D1_RECT_F box;
        float scale, left, top;
    } chips[] = {{{100, 100, 200, 160}, 1, 132, 112},
                 {{0, 0, 10, 10}, 1.5f, 3, 3},
                 {{1900, 1060, 1920, 1080}, 1, 1920 - 38, 1080 - 38},
                 {{1900, 1060, 1920, 1080}, 2, 1920 - 76, 1080 - 76}};
    for (const ChipCase& c : chips) {
        D2D1_RECT_F chip = codeChipRect(c.box, c.scale, 1920, 1080);
        EXPECT_FLOAT_EQ(chip.left, c.left);
        EXPECT_FLOAT_EQ(chip.top, c.top);
        EXPECT_FLOAT_EQ(chip.right - chip.left, 36 * c.scale);
        EXPECT_FLOAT_EQ(chip.bottom - chip.top, 36 * c.scale);
    }

    // The popup at 150 %: 420 x 129 pixels; above the anchor, below it near the top; 4 x scale inside the owner
    // at the sides with the caret at least 16 x scale from the body's corners.
    const float a = 1.5f;
    EXPECT_FLOAT_EQ(ToolQrcode::kBodyWidth * a, 420);
    EXPECT_FLOAT_EQ((ToolQrcode::kBodyHeight + ToolQrcode::kCaretHeight) * a, 129);
    struct PopupCase {
        D2D1_RECT_F anchor;
        float x, y, caretX;
        bool above;
    } popups[] = {
        {{900, 500, 936, 536}, 918 - 210, 500 - 7.5f - 129, 210, true},
        {{900, 100, 936, 136}, 918 - 210, 136 + 7.5f, 210, false},  // no room above
        {{2, 400, 38, 436}, 6, 400 - 7.5f - 129, 24, true},          // left edge: caret kept from the corner
        {{30, 400, 66, 436}, 6, 400 - 7.5f - 129, 42, true},         // left edge: caret at the anchor
        {{1900, 400, 1918, 436}, 1920 - 420 - 6, 400 - 7.5f - 129, 420 - 24, true},
        {{600, 0, 602, 2}, 601 - 210, 2 + 7.5f, 210, false},
    };
    for (const PopupCase& c : popups) {
        CodePopupPlacement p = placeCodePopup(c.anchor, a, 1920);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.anchor.left << "," << c.anchor.top;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.anchor.left << "," << c.anchor.top;
        EXPECT_FLOAT_EQ(p.caretX, c.caretX) << c.anchor.left << "," << c.anchor.top;
        EXPECT_EQ(p.above, c.above) << c.anchor.left << "," << c.anchor.top;
    }
}

TEST_F(CodeScan, ChipsMarkTheCodesAndOpenTheirPopup) {
    WinCap* cap = openOverCodes();
    ASSERT_TRUE(cap) << "the codes were not found";
    const CodeBox* text = box(cap, kText);
    const CodeBox* link = box(cap, kLink);
    ASSERT_TRUE(text && link);
    EXPECT_TRUE(inside(text->codeRect, CodesWindow::kTextCode, 2));
    EXPECT_TRUE(inside(link->codeRect, CodesWindow::kLinkCode, 2));
    for (const CodeBox* b : {text, link}) {
        EXPECT_FLOAT_EQ(b->buttonRect.right - b->buttonRect.left, 36 * cap->scale);
        EXPECT_NEAR((b->buttonRect.left + b->buttonRect.right) / 2, (b->codeRect.left + b->codeRect.right) / 2, 0.01);
        EXPECT_NEAR((b->buttonRect.top + b->buttonRect.bottom) / 2, (b->codeRect.top + b->codeRect.bottom) / 2, 0.01);
    }

    // A click on a chip opens the popup above it with the code's text; a second click closes it.
    const D2D1_RECT_F chip = text->buttonRect;
    ASSERT_TRUE(click(centre(chip)));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup != nullptr; }, 10s));
    ToolQrcode* popup = cap->recognition->codePopup.get();
    EXPECT_EQ(popup->text, kText);
    EXPECT_EQ(popup->textBox->text(), kText);
    EXPECT_FALSE(popup->isLink);
    EXPECT_TRUE(popup->above);
    EXPECT_TRUE(popup->copyButton);
    RECT r{};
    GetWindowRect(popup->hwnd, &r);
    EXPECT_EQ(r.right - r.left, 280);
    EXPECT_EQ(r.bottom - r.top, 86);
    EXPECT_LE(r.bottom, LONG(chip.top));
    EXPECT_NEAR(r.left + popup->caretX, (chip.left + chip.right) / 2, 1);
    EXPECT_EQ(GetWindow(popup->hwnd, GW_OWNER), cap->hwnd);
    EXPECT_EQ(cap->recognition->hoveredCode, cap->cutMask->hoveredCodeBox);
    ASSERT_TRUE(click(centre(chip)));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup == nullptr; }, 10s));

    // The copy button puts the text on the clipboard and closes the capture window.
    ASSERT_TRUE(click(centre(chip)));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup != nullptr; }, 10s));
    popup = cap->recognition->codePopup.get();
    Nimb::Button* copy = popup->copyButton;
    const POINT onCopy = onNode(popup, copy, copy->width / 2, copy->height / 2);
    ASSERT_TRUE(popupShownAt(popup, onCopy));
    ASSERT_TRUE(click(onCopy));
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, 10s));
    EXPECT_EQ(Nimb::getClipboardText(), kText);
}

TEST_F(CodeScan, ALinkOpensOnAClickOfItsTextNotAfterADrag) {
    WinCap* cap = openOverCodes();
    ASSERT_TRUE(cap) << "the codes were not found";
    const D2D1_RECT_F chip = box(cap, kLink)->buttonRect;
    ASSERT_TRUE(click(centre(chip)));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup != nullptr; }, 10s));
    ToolQrcode* popup = cap->recognition->codePopup.get();
    EXPECT_TRUE(popup->isLink);
    EXPECT_TRUE(GetWindowLongPtrW(popup->hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    const POINT onText = onNode(popup, popup->textBox, 6, 8);
    ASSERT_TRUE(popupShownAt(popup, onText));

    // Selecting part of the text by dragging opens nothing (the popup's own messages: only its handling is asked).
    const LPARAM from = MAKELPARAM(onText.x - popup->x, onText.y - popup->y);
    const LPARAM to = MAKELPARAM(onText.x - popup->x + 40, onText.y - popup->y);
    SendMessageW(popup->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, from);
    SendMessageW(popup->hwnd, WM_MOUSEMOVE, MK_LBUTTON, to);
    SendMessageW(popup->hwnd, WM_LBUTTONUP, 0, to);
    TestUtil::pumpUntil([] { return false; }, 500ms);
    ASSERT_EQ(WinCap::instance, cap);
    ASSERT_TRUE(cap->recognition->codePopup);

    // Over the text the link is marked; a click copies it and closes the capture window.
    CaptureTest::xdotool("mousemove " + std::to_string(onText.x) + " " + std::to_string(onText.y + 1));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup && cap->recognition->codePopup->hovered; }, 10s));
    EXPECT_EQ(popup->textBox->textColor, Nimb::Color::opaque(0x597EF7));
    // A move off the text takes the mark away, and coming back puts it on again.
    const POINT offText = onNode(popup, popup->textBox, 2, popup->textBox->height - 3);
    CaptureTest::xdotool("mousemove " + std::to_string(offText.x) + " " + std::to_string(offText.y));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup && !cap->recognition->codePopup->hovered; }, 10s));
    EXPECT_EQ(popup->textBox->textColor, popup->textColor);
    CaptureTest::xdotool("mousemove " + std::to_string(onText.x) + " " + std::to_string(onText.y + 1));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup && cap->recognition->codePopup->hovered; }, 10s));
    // So does the pointer leaving the popup. Under Wine this popup gets no WM_MOUSELEAVE when the pointer moves on to
    // the capture window below it (a plain window does), so once the capture window has the pointer and what was
    // posted before has run, the leave is posted as the system posts it.
    ASSERT_TRUE(CaptureTest::pointAt(*cap, 1500, 1000)) << "the capture window never got the pointer";
    ASSERT_TRUE(TestUtil::runQueued());
    if (cap->recognition->codePopup && cap->recognition->codePopup->hovered) PostMessageW(popup->hwnd, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup && !cap->recognition->codePopup->hovered; }, 10s));
    EXPECT_EQ(popup->textBox->textColor, popup->textColor);
    CaptureTest::xdotool("mousemove " + std::to_string(onText.x) + " " + std::to_string(onText.y + 1));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup && cap->recognition->codePopup->hovered; }, 10s));
    // The click as the popup's own messages too: under Wine an X click on this no-activation popup sometimes does
    // not reach it once another program of the test run has ended (alone the X click works).
    const LPARAM at = MAKELPARAM(onText.x - popup->x, onText.y - popup->y + 1);
    SendMessageW(popup->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(popup->hwnd, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, 10s));
    EXPECT_EQ(Nimb::getClipboardText(), kLink);
}

TEST_F(CodeScan, TheExplicitScanOpensAtTheLargestCodeOrSaysThereIsNone) {
    WinCap* cap = openOverCodes();
    ASSERT_TRUE(cap) << "the codes were not found";
    ASSERT_TRUE(cap->handleCommand(L"cmd_scan_qrcode"));
    ASSERT_TRUE(cap->recognition->codePopup);
    EXPECT_EQ(cap->recognition->codePopup->text, kLink);  // the larger of the two
    EXPECT_TRUE(inside(cap->recognition->codePopup->anchor, CodesWindow::kLinkCode, 2));
    EXPECT_EQ(cap->recognition->hoveredCode, -1);

    // Moving the selection drops the popup.
    cap->cutMask->selection.left += 1;
    cap->recognition->dropStaleCodeResult();
    EXPECT_FALSE(cap->recognition->codePopup);

    // Without codes: the dimmed "No QR code found" above the selection's centre, no copy button; Esc closes it.
    cap->cutMask->selection = D2D1::RectF(1200, 700, 1500, 900);
    ASSERT_TRUE(cap->handleCommand(L"cmd_scan_qrcode"));
    ASSERT_TRUE(cap->recognition->codePopup);
    ToolQrcode* popup = cap->recognition->codePopup.get();
    EXPECT_TRUE(popup->text.empty());
    EXPECT_EQ(popup->textBox->text(), L"No QR code found");
    EXPECT_EQ(packedRgba(popup->textBox->textColor), packedRgba(toolbarColors.dimmedText));
    EXPECT_FALSE(popup->copyButton);
    RECT r{};
    GetWindowRect(popup->hwnd, &r);
    EXPECT_EQ((r.left + r.right) / 2, 1350);
    EXPECT_LE(r.bottom, 800);
    SendMessageW(popup->hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codePopup == nullptr; }, 5s));
    EXPECT_EQ(WinCap::instance, cap);

    // Near the top the popup goes below its anchor, and its text box and button move down 6 DIP.
    cap->recognition->showCodeResult(D2D1::RectF(600, 10, 636, 46), L"near the top", false);
    popup = cap->recognition->codePopup.get();
    ASSERT_TRUE(popup && popup->copyButton);
    EXPECT_FALSE(popup->above);
    GetWindowRect(popup->hwnd, &r);
    EXPECT_EQ(r.top, 46 + 5);
    EXPECT_FLOAT_EQ(popup->textBox->top, 18 * popup->scale);
    EXPECT_FLOAT_EQ(popup->copyButton->top, 14 * popup->scale);
}

TEST_F(CodeScan, SchedulingGenerationsAndShapes) {
    WinCap* cap = openOverCodes();
    ASSERT_TRUE(cap) << "the codes were not found";
    CutMask& mask = *cap->cutMask;

    // An unchanged selection (within half a pixel) is not scanned again.
    const uint64_t settled = cap->recognition->codeScanGeneration;
    mask.selection.right += 0.4f;
    cap->recognition->scheduleCodeScan(false);
    EXPECT_EQ(cap->recognition->codeScanGeneration, settled);
    EXPECT_EQ(mask.codeBoxes.size(), 2u);

    // Two deferred schedules start one scan, 140 ms after the second; the chips go at once.
    mask.selection = D2D1::RectF(250, 250, 1000, 650);
    cap->recognition->scheduleCodeScan(false);
    EXPECT_TRUE(mask.codeBoxes.empty());
    Sleep(60);  // no message is handled meanwhile: a timer not armed again would fire 80 ms after the second
    mask.selection = D2D1::RectF(250, 250, 1100, 700);
    cap->recognition->scheduleCodeScan(false);
    const auto second = std::chrono::steady_clock::now();
    EXPECT_EQ(cap->recognition->codeScanGeneration, settled + 2);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->recognition->codeScanGeneration != settled + 2; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - second, 135ms);
    EXPECT_EQ(cap->recognition->codeScanGeneration, settled + 3);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return mask.codeBoxes.size() == 2; }, 20s));
    EXPECT_EQ(cap->recognition->codeScanGeneration, settled + 3) << "a second scan started";

    // A result of an older generation is dropped; a current one is taken without its repeated texts.
    CodeBox one;
    one.text = L"one";
    one.buttonRect = D2D1::RectF(10, 10, 46, 46);
    CodeBox again = one;
    again.buttonRect = D2D1::RectF(100, 10, 136, 46);
    applyCodeScanResult(cap->hwnd, cap->recognition->codeScanGeneration - 1, {one});
    EXPECT_EQ(mask.codeBoxes.size(), 2u);
    mask.hoveredCodeBox = 1;
    applyCodeScanResult(cap->hwnd, cap->recognition->codeScanGeneration, {one, again});
    ASSERT_EQ(mask.codeBoxes.size(), 1u);
    EXPECT_FLOAT_EQ(mask.codeBoxes[0].buttonRect.left, 10);
    EXPECT_EQ(mask.hoveredCodeBox, -1);
    applyCodeScanResult(HWND(1), cap->recognition->codeScanGeneration, {one, one});
    EXPECT_EQ(mask.codeBoxes.size(), 1u);

    // A shape on the selection removes the chips and the popup and stops scanning.
    cap->recognition->showCodeChip(0);
    ASSERT_TRUE(cap->recognition->codePopup);
    cap->ensureAnnotation();
    auto rect = std::make_unique<ShapeRect>(cap);
    rect->setBox(D2D1::RectF(400, 400, 500, 500));
    cap->shapeStore->append(std::move(rect));
    cap->onShapesChanged();
    EXPECT_TRUE(mask.codeBoxes.empty());
    EXPECT_FALSE(cap->recognition->codePopup);
    const uint64_t stopped = cap->recognition->codeScanGeneration;
    mask.selection = D2D1::RectF(260, 260, 1100, 700);
    cap->recognition->scheduleCodeScan(true);
    cap->recognition->startCodeScan();
    TestUtil::pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(mask.codeBoxes.empty());
    EXPECT_GT(cap->recognition->codeScanGeneration, stopped);  // a cancel, never a start
    EXPECT_FLOAT_EQ(cap->recognition->codeScanRect.left, -1);
}
