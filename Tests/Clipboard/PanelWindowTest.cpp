// The clipboard panel window under Wine: placement near the cursor, no activation, fading in and out, the
// painted frame in both themes, the empty-state texts, and the hover tip's placement.
#include "Clipboard/ClipText.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"
#include "Clipboard/PanelPen.h"
#include "Nimb/Canvas.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/Lang.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/Theme.h"
#include "Tool/ClipTipWindow.h"
#include "Tool/ToolbarChrome.h"

namespace {

RECT workArea() {
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// A plain window in front, as the window the user works in.
HWND frontHelper() {
    HWND helper = CreateWindowExW(0, L"STATIC", L"helper", WS_POPUP | WS_VISIBLE, 700, 500, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    SetForegroundWindow(helper);
    TestUtil::pumpUntil([&] { return GetForegroundWindow() == helper; }, std::chrono::seconds(5));
    return helper;
}

bool closeTo(uint32_t argb, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((argb >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

class PanelWindowTest : public PanelTest {
protected:
    WinClipboard* openWithHotkey(POINT cursor) {
        TestUtil::pumpUntil([&] {
            SetCursorPos(cursor.x, cursor.y);
            POINT p{};
            GetCursorPos(&p);
            return p.x == cursor.x && p.y == cursor.y;
        }, std::chrono::seconds(5));
        WinClipboard::toggle();
        WinClipboard* panel = clipboardPanel;
        if (panel) TestUtil::pumpUntil([&] { return panel->opacity >= 1.0f; }, std::chrono::seconds(10));
        return panel;
    }
    void paintNow(WinClipboard* panel) { RedrawWindow(panel->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
};

TEST_F(PanelWindowTest, OpensAtTheCursorWithoutTakingTheFocusAndFadesOut) {
    HWND helper = frontHelper();
    RECT work = workArea();
    WinClipboard* panel = openWithHotkey(POINT{work.left + 1, work.top + 1});
    ASSERT_TRUE(panel && panel->hwnd);
    wchar_t title[64]{};
    GetWindowTextW(panel->hwnd, title, 64);
    EXPECT_STREQ(title, L"Korvane 剪切板");
    RECT r{};
    GetWindowRect(panel->hwnd, &r);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 520);
    EXPECT_TRUE(IsWindowVisible(panel->hwnd));
    EXPECT_EQ(GetForegroundWindow(), helper);
    EXPECT_TRUE(WinClipboard::hookOwner == panel && WinClipboard::mouseHook && WinClipboard::keyboardHook);

    // The hotkey again fades it out; the object goes once the queued deletion ran.
    WinClipboard::toggle();
    EXPECT_FALSE(panel->fadingIn);
    EXPECT_TRUE(clipboardPanel == panel && panel->hwnd);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return clipboardPanel == nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(WinClipboard::hookOwner, nullptr);
    EXPECT_EQ(WinClipboard::mouseHook, nullptr);
    EXPECT_EQ(GetForegroundWindow(), helper);

    // At the bottom-right corner the panel's bottom-right corner lies on the work area's.
    panel = openWithHotkey(POINT{work.right - 1, work.bottom - 1});
    ASSERT_TRUE(panel && panel->hwnd);
    GetWindowRect(panel->hwnd, &r);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    // Closing during the fade-in closes at once.
    panel->fadingIn = true;
    panel->fadeClose(false);
    EXPECT_EQ(panel->hwnd, nullptr);
    EXPECT_TRUE(panel->dismiss.closing);
    WinClipboard::toggle();  // deletion pending: nothing
    EXPECT_EQ(clipboardPanel, panel);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return clipboardPanel == nullptr; }, std::chrono::seconds(10)));
    DestroyWindow(helper);
}

// The panel's first frame goes out with the hotkey, at the fade's first step; the second step follows on the timer.
TEST_F(PanelWindowTest, TheFirstFrameShowsWithTheHotkeyHalfFadedIn) {
    int frames = 0;
    SetCursorPos(600, 400);
    WinClipboard::toggle();
    WinClipboard* panel = clipboardPanel;
    ASSERT_TRUE(panel && panel->hwnd);
    panel->presentedEvent.add([&](RECT) { ++frames; });
    EXPECT_EQ(panel->opacity, 0.5f);
    EXPECT_EQ(panel->frameOpacity(), 0.5f);
    EXPECT_TRUE(panel->fadingIn);
    EXPECT_EQ(panel->framePixel(180, 300) >> 24, 0xFFu);  // drawn whole, opaque; the window shows it at half
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !panel->fadingIn; }, std::chrono::seconds(10)));
    EXPECT_EQ(panel->frameOpacity(), 1.0f);
    EXPECT_EQ(frames, 1);  // the step showed the same frame again
    panel->closeNow(false);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return clipboardPanel == nullptr; }, std::chrono::seconds(10)));
}

TEST_F(PanelWindowTest, PaintsTheSeededListInBothThemes) {
    std::wstring image = png(L"pic.png", 64, 48, 0xFF3060C0);
    std::wstring a = png(L"one.png", 4, 4), b = png(L"two.png", 4, 4);
    Item picture;
    picture.id = L"img";
    picture.type = L"image";
    picture.filePath = image;
    picture.width = 64;
    picture.height = 48;
    picture.createdAt = now + 120000;
    store().saveClipboardItems({picture, textItem(L"c", L"#fff", now + 60000), textItem(L"t", L"a text", now - 3),
                                 filesItem(L"f", {a, b}, now - 4)});
    std::wstring video = makeFile(shotDir() + L"\\rec.mp4");
    ASSERT_FALSE(setting->addRecordingHistoryItem(video, 1920, 1080, L"record", 75, {}).empty());

    for (int appTheme : {1, 2}) {
        setting->setFeatureInt(L"appTheme", appTheme);
        WinClipboard* panel = openWithHotkey(POINT{400, 400});
        ASSERT_TRUE(panel && panel->hwnd);
        paintNow(panel);
        EXPECT_EQ(panel->list.shownCount, 5);
        EXPECT_EQ(trWithArg(L"clip.totalCount", std::to_wstring(panel->list.shownCount)), L"5 items");
        std::vector<std::wstring> labels;
        for (auto& tab : panel->tabs.items)
            if (!tab.hidden) labels.push_back(tab.label);
        EXPECT_EQ(labels, (std::vector<std::wstring>{L"All", L"Screenshots", L"Text", L"Image", L"File"}));
        EXPECT_EQ(panel->areas.tabRects.size(), 5u);
        // Face colour of the theme beside the title.
        uint32_t face = appTheme == 1 ? 0xFFFFFF : 0x262626;
        EXPECT_TRUE(closeTo(panel->framePixel(250, 36), face, 2)) << std::hex << panel->framePixel(250, 36);
        // Row heights: the colour row 114, the recording 205.
        for (size_t k = 0; k < panel->list.visibleRows.size(); ++k) {
            const ClipRow& row = panel->list.rows[panel->list.visibleRows[k]];
            if (row.isColor) EXPECT_FLOAT_EQ(panel->list.rowHeights[k], 114);
            if (row.kind == L"record") EXPECT_FLOAT_EQ(panel->list.rowHeights[k], 205);
        }
        EXPECT_EQ(panel->areas.entryTexts, (std::vector<std::wstring>{L"#FFFFFF", L"rgb(255, 255, 255)"}));
        // The image row shows its thumbnail: 64 x 48 at the content box.
        int imageRow = -1;
        for (size_t i = 0; i < panel->areas.rowRectRows.size(); ++i)
            if (panel->list.rows[panel->list.visibleRows[panel->areas.rowRectRows[i]]].item.id == L"img")
                imageRow = int(i);
        ASSERT_GE(imageRow, 0);
        const D2D1_RECT_F& ir = panel->areas.rowRects[imageRow];
        int tx = int(ir.left + 10 + 32), ty = int(ir.top + 32 + 24);
        EXPECT_TRUE(closeTo(panel->framePixel(tx, ty), 0x3060C0, 8)) << std::hex << panel->framePixel(tx, ty);
        // The colour swatch is white on the card.
        int colorRow = -1;
        for (size_t i = 0; i < panel->areas.rowRectRows.size(); ++i)
            if (panel->list.rows[panel->list.visibleRows[panel->areas.rowRectRows[i]]].isColor) colorRow = int(i);
        ASSERT_GE(colorRow, 0);
        const D2D1_RECT_F& cr = panel->areas.rowRects[colorRow];
        EXPECT_TRUE(closeTo(panel->framePixel(int(cr.left + 28), int(cr.top + 54)), 0xFFFFFF, 2))
            << std::hex << panel->framePixel(int(cr.left + 28), int(cr.top + 54)) << " " << cr.left << "," << cr.top;
        panel->closeNow(false);
        ASSERT_TRUE(TestUtil::pumpUntil([] { return clipboardPanel == nullptr; }, std::chrono::seconds(10)));
    }
}

// A list of texts and colours is composed on the CPU, within antialiasing of what Direct2D draws; a picture in the list
// hands the frame to Direct2D.
TEST_F(PanelWindowTest, TextAndColourRowsAreComposedOnTheCpuAsDirect2DDrawsThem) {
    store().saveClipboardItems({textItem(L"c", L"#34c759", now), textItem(L"t", L"a note to paste later", now - 3),
                                textItem(L"u", L"another line of text", now - 4)});
    WinClipboard* panel = openWithHotkey(POINT{400, 400});
    ASSERT_TRUE(panel && panel->hwnd);
    paintNow(panel);
    ASSERT_TRUE(panel->paintsOnCpu());
    EXPECT_TRUE(dynamic_cast<Nimb::PixelBrush*>(panel->canvas->visual->brush().get()));
    const int w = 360, h = 520;
    std::vector<uint32_t> cpu;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cpu.push_back(panel->framePixel(x, y));

    Nimb::setDrawsOnCpu(panel, false);
    ASSERT_FALSE(panel->paintsOnCpu());
    panel->requestLayout();
    paintNow(panel);
    EXPECT_FALSE(dynamic_cast<Nimb::PixelBrush*>(panel->canvas->visual->brush().get()));
    int apart = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!closeTo(panel->framePixel(x, y), cpu[size_t(y) * w + x], 48)) ++apart;
    // Glyph edges and the antialiased outlines may differ, not the panel's areas.
    EXPECT_LT(apart, w * h / 100) << "pixels apart";
    for (POINT p : {POINT{250, 36}, POINT{180, 300}, POINT{30, 20}})
        EXPECT_TRUE(closeTo(panel->framePixel(p.x, p.y), cpu[size_t(p.y) * w + p.x], 2)) << p.x << "," << p.y;
    panel->closeNow(false);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return clipboardPanel == nullptr; }, std::chrono::seconds(10)));

    // A picture row: Direct2D draws it all.
    Item picture;
    picture.id = L"img";
    picture.type = L"image";
    picture.filePath = png(L"pic.png", 64, 48, 0xFF3060C0);
    picture.width = 64;
    picture.height = 48;
    picture.createdAt = now + 1000;
    store().saveClipboardItems({picture});
    panel = openWithHotkey(POINT{400, 400});
    ASSERT_TRUE(panel && panel->hwnd);
    paintNow(panel);
    EXPECT_FALSE(panel->paintsOnCpu());
    EXPECT_FALSE(dynamic_cast<Nimb::PixelBrush*>(panel->canvas->visual->brush().get()));
}

// A text longer than a row's three lines shows those three, the last ending in the trimming sign ("…": three dots of
// at most 3 x 3 pixels on its right), and nothing below them; on the CPU as with Direct2D.
TEST_F(PanelWindowTest, ALongTextRowEndsInTheTrimmingSignOnItsThirdLine) {
    std::wstring longText;
    for (int i = 0; i < 12; ++i) longText += L"a long line of copied text ";
    store().saveClipboardItems({textItem(L"t", longText, now)});
    WinClipboard* panel = openWithHotkey(POINT{400, 400});
    ASSERT_TRUE(panel && panel->hwnd);
    for (bool onCpu : {true, false}) {
        SCOPED_TRACE(onCpu ? "on the CPU" : "with Direct2D");
        Nimb::setDrawsOnCpu(panel, onCpu);
        panel->requestLayout();
        paintNow(panel);
        ASSERT_EQ(panel->paintsOnCpu(), onCpu);
        ASSERT_EQ(panel->areas.rowRects.size(), 1u);
        // The text box: 3 lines of 18 pixels from 32 below the row's top, 10 in from its sides; the tag line's chips
        // start 26 above the row's bottom.
        const D2D1_RECT_F row = panel->areas.rowRects[0];
        const int left = int(row.left) + 10, right = int(row.right) - 10, top = int(row.top) + 32,
                  tagTop = int(row.bottom) - 26;
        auto green = [&](int x, int y) { return int((panel->framePixel(x, y) >> 8) & 0xFF); };
        int below = 0;
        for (int y = top + 54; y < tagTop; ++y)
            for (int x = left; x <= right; ++x) below += green(x, y) < 0x40;
        EXPECT_EQ(below, 0) << "text drawn below the third line";
        // The third line's ink, column by column from the right: the last three runs of inked columns are dots.
        std::vector<std::pair<int, int>> runs;  // width and height of the ink of each run, the rightmost first
        for (int x = right; x >= left && runs.size() < 3;) {
            int lowest = -1, highest = -1;
            auto inkRows = [&](int col) {
                bool any = false;
                for (int y = top + 36; y < top + 54; ++y)
                    if (green(col, y) < 0x90) {
                        if (highest < 0) highest = y;
                        lowest = y;
                        any = true;
                    }
                return any;
            };
            if (!inkRows(x)) {
                --x;
                continue;
            }
            int width = 0;
            while (x >= left && inkRows(x)) ++width, --x;
            runs.emplace_back(width, lowest - highest + 1);
        }
        ASSERT_EQ(runs.size(), 3u) << "the third line has no ink";
        for (auto [width, height] : runs) EXPECT_TRUE(width <= 3 && height <= 3) << width << "x" << height;
    }
}

// The pen's rounded fills and outlines on the CPU give each pixel the exact area that the shape covers, also where it
// rasterises a run of rows only once: at fractional edges, a radius past half the height, none, and a translucent
// colour over another.
TEST(PanelPen, RoundedFillsCoverTheExactArea) {
    struct Case {
        D2D1_RECT_F rect;
        float radius;
        bool stroke;
    };
    const Case cases[] = {
        {D2D1::RectF(0.5f, 0.5f, 59.5f, 79.5f), 12, false},  {D2D1::RectF(3.25f, 2.75f, 50.6f, 70.3f), 8, false},
        {D2D1::RectF(4, 4, 56, 20), 30, false},               {D2D1::RectF(2, 3, 40, 76), 0, false},
        {D2D1::RectF(0.5f, 0.5f, 59.5f, 79.5f), 12, true},   {D2D1::RectF(5.3f, 6.6f, 44.4f, 70.1f), 7, true},
    };
    const int w = 60, h = 80;
    const uint32_t under = 0x2050A0FF, over = 0xE6E3E366;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << " r " << c.radius << " stroke "
                                        << c.stroke);
        PanelPen pen(w, h);
        pen.fillRound(D2D1::RectF(0, 0, float(w), float(h)), 0, under);
        if (c.stroke) pen.strokeRound(c.rect, c.radius, over, 1.5f);
        else pen.fillRound(c.rect, c.radius, over);

        // The same by the exact coverage of the whole shape at once.
        std::vector<float> coverage;
        if (c.stroke) {
            const float t = 0.75f;
            const auto outer = ToolbarChrome::roundRectOutline(
                D2D1::RectF(c.rect.left - t, c.rect.top - t, c.rect.right + t, c.rect.bottom + t), c.radius + t);
            const auto inner = ToolbarChrome::roundRectOutline(
                D2D1::RectF(c.rect.left + t, c.rect.top + t, c.rect.right - t, c.rect.bottom - t), c.radius - t);
            coverage = Nimb::polygonCoverage({&outer}, w, h);
            const std::vector<float> hole = Nimb::polygonCoverage({&inner}, w, h);
            for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = std::max(coverage[i] - hole[i], 0.0f);
        } else {
            const auto outline = ToolbarChrome::roundRectOutline(c.rect, c.radius);
            coverage = Nimb::polygonCoverage({&outline}, w, h);
        }
        int apart = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint32_t expected = 0;
            Nimb::blendCoverage(expected, Nimb::Color::fromRgba(under), 1);
            Nimb::blendCoverage(expected, Nimb::Color::fromRgba(over), coverage[i]);
            apart += !closeTo(pen.pixels()[i], expected, 1);
        }
        EXPECT_EQ(apart, 0);
    }
}

// A text the panel drew before comes back from its record: the same pixels wherever it lands at the same fraction of
// a pixel, in another colour, cut to the clip; the same text in a narrower box is laid out anew (cut short).
TEST_F(PanelWindowTest, ATextDrawnAgainMatchesItsFirstDrawingInAnotherColourAndClip) {
    ASSERT_TRUE(Nimb::GraphicsDevice::getWithoutDevice());
    auto format = panelTextFormat(13, true);
    ASSERT_TRUE(format);
    const std::wstring text = L"Drawn again 7f3a: a note long enough to wrap onto a second line";
    const int w = 240, h = 90;
    const uint32_t black = 0x000000FF, green = 0x34C759CC;
    PanelPen first(w, h);
    drawPanelText(first, text, format.Get(), D2D1::RectF(10.25f, 5.5f, 190.25f, 45.5f), black, 0, 0, true, 18, 400);
    int ink = 0;
    for (uint32_t p : first.pixels()) ink += p != 0;
    ASSERT_GT(ink, 200);

    const int dx = 30, dy = 37;
    const RECT clip{50, 45, 180, 70};
    PanelPen again(w, h);
    again.pushClip(D2D1::RectF(float(clip.left), float(clip.top), float(clip.right), float(clip.bottom)));
    drawPanelText(again, text, format.Get(), D2D1::RectF(10.25f + dx, 5.5f + dy, 190.25f + dx, 45.5f + dy), green, 0,
                  0, true, 18, 400);
    again.popClip();
    int apart = 0, inside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t expected = 0;
            const bool clipped = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            if (clipped && x >= dx && y >= dy) {
                const uint32_t drawn = first.pixels()[size_t(y - dy) * w + (x - dx)];
                Nimb::blendCoverage(expected, Nimb::Color::fromRgba(green), float(drawn >> 24) / 255.0f);
                inside += drawn != 0;
            }
            apart += !closeTo(again.pixels()[size_t(y) * w + x], expected, 1) ||
                     std::abs(int(again.pixels()[size_t(y) * w + x] >> 24) - int(expected >> 24)) > 1;
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(apart, 0);

    // In a box of a third of the width the first line ends with the sign well before the wide box's ink does.
    auto rightmostInk = [&](const PanelPen& pen) {
        int right = -1;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < w; ++x)
                if (const_cast<PanelPen&>(pen).pixels()[size_t(y) * w + x]) right = std::max(right, x);
        return right;
    };
    PanelPen narrow(w, h);
    drawPanelText(narrow, text, format.Get(), D2D1::RectF(10.25f, 5.5f, 70.25f, 23.5f), black, 0, 0, false, 0, 400);
    EXPECT_LE(rightmostInk(narrow), 72);
    EXPECT_GT(rightmostInk(first), 120);
}

// A text's ink reaches past its layout box (a box lower than its line, descenders, a glyph left of its origin): the
// pen draws all of it, as the text drawn in a box with room to spare on every side shows.
TEST_F(PanelWindowTest, TextInkPastItsLayoutBoxIsDrawnWhole) {
    IDWriteFactory* factory = Nimb::GraphicsDevice::getWithoutDevice()->dwriteFactory.Get();
    struct Case {
        const wchar_t* text;
        float size, boxHeight;
        DWRITE_PARAGRAPH_ALIGNMENT align;
    };
    const Case cases[] = {
        {L"jumpy Quigley gj", 13, 18, DWRITE_PARAGRAPH_ALIGNMENT_NEAR},
        {L"Åg 剪切板 yj", 20, 6, DWRITE_PARAGRAPH_ALIGNMENT_CENTER},
        {L"fly jg", 24, 4, DWRITE_PARAGRAPH_ALIGNMENT_FAR},
    };
    const int w = 200, h = 100;
    const D2D1_POINT_2F at = D2D1::Point2F(40.25f, 40.5f);
    for (const Case& c : cases) {
        auto format = panelTextFormat(c.size, false);
        ASSERT_TRUE(format);
        Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
        ASSERT_HRESULT_SUCCEEDED(factory->CreateTextLayout(c.text, UINT32(wcslen(c.text)), format.Get(), 120, c.boxHeight,
                                                           &layout));
        layout->SetParagraphAlignment(c.align);
        PanelPen pen(w, h);
        pen.text(layout.Get(), at, 0x000000FF);
        const std::vector<uint8_t> roomy = Nimb::textCoverage(factory, layout.Get(), w, h, at.x, at.y);
        ASSERT_EQ(roomy.size(), size_t(w) * h);
        int ink = 0, missing = 0;
        for (size_t i = 0; i < roomy.size(); ++i) {
            ink += roomy[i] > 0;
            missing += roomy[i] > 0 && pen.pixels()[i] == 0;
        }
        EXPECT_GT(ink, 50) << int(&c - cases);
        EXPECT_EQ(missing, 0) << "case " << int(&c - cases) << ": of " << ink;
    }
}

TEST_F(PanelWindowTest, EmptyStateTexts) {
    WinClipboard* panel = openPanel();
    EXPECT_EQ(panel->emptyStateText(), tr(L"setting.noClipboardHistory"));
    store().clipboardFowUnreadable = true;
    EXPECT_EQ(panel->emptyStateText(), tr(L"setting.clipboardEncryptUnreadable"));
    store().clipboardFowUnreadable = false;
    for (int i = 0; i < int(panel->tabs.items.size()); ++i)
        if (panel->tabs.items[i].id == ClipTabId::Favorite) panel->tabs.current = i;
    EXPECT_EQ(panel->emptyStateText(), tr(L"clip.noFavorite"));
    panel->tabs.current = 0;
    panel->list.clipItems.push_back(textItem(L"x", L"x", now));
    panel->rebuildRows();
    panel->list.searchText = L"zzz";
    panel->layoutRows();
    EXPECT_EQ(panel->emptyStateText(), tr(L"clip.noMatch"));
}

TEST_F(PanelWindowTest, TipSitsBesideItsAnchorInsideTheWorkArea) {
    RECT work = workArea();
    ClipTipWindow* tip = ClipTipWindow::make(1);
    ASSERT_TRUE(tip);
    RECT r{};
    // A one-word tip at the top of the screen opens below with the caret on top.
    tip->showAt(L"Copy", RECT{300, work.top, 340, work.top + 20});
    GetWindowRect(tip->hwnd, &r);
    EXPECT_TRUE(IsWindowVisible(tip->hwnd));
    EXPECT_FALSE(tip->caretBelow);
    EXPECT_EQ(r.top, work.top + 24);
    EXPECT_LE(r.right - r.left, 324);
    EXPECT_EQ(GetWindowLongPtrW(tip->hwnd, GWL_EXSTYLE) & 0x080000A8, 0x080000A8);
    // Below the screen's middle it sits above its anchor with the caret below.
    tip->showAt(L"Copy", RECT{300, 600, 340, 620});
    GetWindowRect(tip->hwnd, &r);
    EXPECT_TRUE(tip->caretBelow);
    EXPECT_EQ(r.bottom, 596);
    // A long text wraps at 300 DIPs.
    std::wstring longText;
    for (int i = 0; i < 40; ++i) longText += L"word ";
    tip->showAt(longText, RECT{300, 600, 340, 620});
    GetWindowRect(tip->hwnd, &r);
    EXPECT_LE(r.right - r.left, 324);
    EXPECT_GT(r.bottom - r.top, 40);
    // At the right edge the tip ends 4 pixels inside the work area.
    tip->showAt(L"Delete", RECT{work.right - 20, 600, work.right, 620});
    GetWindowRect(tip->hwnd, &r);
    EXPECT_EQ(r.right, work.right - 4);
    tip->hide();
    EXPECT_FALSE(IsWindowVisible(tip->hwnd));
    delete tip;
}

}  // namespace
