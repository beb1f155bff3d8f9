// A window with Chinese and English text, an icon-font glyph, a button, a slider and an image, shown on the
// X display and photographed there with ImageMagick: what a user sees must match the window's own frame.
#include "ToolkitFixture.h"

#include "InputDriver.h"
#include "Support/Photograph.h"

#include "Nimb/Button.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Slider.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class ScreenshotTest : public ToolkitTest::WindowTest {};

using TestUtil::photograph;
using TestUtil::Png;
using TestUtil::readPng;
using TestUtil::unixPath;

// The frame the window drew is checked first, at a few known spots, and then compared with a
// photograph of the whole screen. A failure in the first half therefore points at drawing, one in
// the second at showing.
TEST_F(ScreenshotTest, TheScreenShowsTheWindowAsDrawn) {
    TestUtil::TempDir dir;
    // A small picture: a blue sky over green grass.
    std::string bmpBytes;
    {
        const int w = 96, h = 64;
        // The file size is both headers plus 96 * 64 * 4 = 24576 bytes of pixels. At 32 bits a
        // pixel each row is a multiple of four bytes, so the rows need no padding.
        BITMAPFILEHEADER fh{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + w * h * 4), 0, 0,
                            DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
        // The negative height stores the rows from top to bottom, so the rows written first, the
        // sky, are at the top of the picture.
        BITMAPINFOHEADER ih{sizeof ih, w, -h, 1, 32, BI_RGB};
        bmpBytes.append(reinterpret_cast<char*>(&fh), sizeof fh).append(reinterpret_cast<char*>(&ih), sizeof ih);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = y < h / 2 ? 0xFF3A7BD5u : 0xFF3CB043u;
                bmpBytes.append(reinterpret_cast<char*>(&c), 4);
            }
    }
    TestUtil::writeFileBytes(dir.file(L"picture.bmp"), bmpBytes);

    // These pointers do not own their nodes. The window's node tree does, so they are valid only
    // while win lives.
    Label *text = nullptr, *icon = nullptr;
    Button* button = nullptr;
    Slider* slider = nullptr;
    ImageBox* image = nullptr;
    // The topmost style keeps ordinary windows from covering this one, which would break the
    // comparison with the screen.
    auto win = open(560, 240, [&](TestWindow& w) {
        auto* root = w.root.get();
        root->setBackground(Color::opaque(0xF7F7F8));
        root->setPaddingAll(16);
        root->setAlignItems(Flex::AlignStart);
        text = root->add<Label>();
        text->setText(L"墨川 Korvane — 截图、贴图与录屏 Capture, pin and record");
        text->setFontSize(18);
        text->setTextColor(Color::opaque(0x1F2329));
        auto* row = root->add<Node>();
        row->setFlexDirection(Flex::Row);
        row->setAlignItems(Flex::AlignCenter);
        row->setMarginTop(16);
        icon = row->add<Label>();
        icon->setFontFamily(L"font_family");
        // This code point is in the private use area, so it has a shape only in the icon font set
        // above.
        icon->setText(L"\xE612");
        icon->setFontSize(32);
        icon->setTextColor(Color::opaque(0xE5484D));
        icon->setMarginRight(16);
        button = row->add<Button>();
        button->setSize(110, 36);
        button->setCornerRadius(6);
        button->setBackground(Color::opaque(0x2B6DE5));
        button->setTextColor(Color::opaque(0xFFFFFF));
        button->setHoverBackground(Color::opaque(0x1E56C0));
        button->setHoverTextColor(Color::opaque(0xFFFFFF));
        button->label->setText(L"确定 OK");
        button->label->setFontSize(15);
        button->setMarginRight(16);
        slider = row->add<Slider>();
        slider->setMarginRight(16);
        image = row->add<ImageBox>();
        image->setSize(96, 64);
    }, 200, 150, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    // The value and the picture arrive after the window was built, so a new layout and paint must
    // follow before any pixel is read.
    slider->setValue(60);
    image->loadFile(dir.file(L"picture.bmp"), 0, 0);
    win->requestLayout();
    paint(*win);

    // The parts are laid out and drawn.
    EXPECT_GT(text->width, 300);
    EXPECT_GT(icon->width, 10);
    // Half way down the 36 pixel high button its left edge is straight, so a spot 4 pixels in is
    // plain fill in spite of the corner radius of 6.
    EXPECT_EQ(win->framePixel(int(button->left) + 4, int(button->top) + 18), 0xFF2B6DE5u);
    // Ten pixels down is well within the upper 32 rows of the picture, which are sky.
    EXPECT_EQ(win->framePixel(int(image->left) + 10, int(image->top) + 10), 0xFF3A7BD5u);
    // Only pixels in the exact text colour count. Smoothed edges blend with the background and are
    // left out, so the count stays below the glyph's visible area.
    int iconInk = 0;
    for (int y = int(icon->top); y < int(icon->top + icon->height); ++y)
        for (int x = int(icon->left); x < int(icon->left + icon->width); ++x)
            if (win->framePixel(x, y) == 0xFFE5484Du) ++iconInk;
    EXPECT_GT(iconInk, 40);

    std::wstring shot = TestUtil::moduleDir() + L"\\NimbScreenshot.png";
    // The wait below only looks for the file's existence, so a picture left by an earlier run
    // would be taken for the new one.
    DeleteFileW(shot.c_str());
    std::string target = unixPath(shot);
    ASSERT_FALSE(target.empty());
    // The picture is written under a temporary name and then renamed, so the awaited name appears
    // only once the file is complete. If the capture fails, the rename is skipped and the wait
    // runs out after 30 seconds.
    ASSERT_TRUE(InputDriver::startUnix("import -window root '" + target + ".tmp.png' && mv '" + target + ".tmp.png' '" + target +
                        "'"));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetFileAttributesW(shot.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                    std::chrono::seconds(30)));
    Png png = readPng(shot);
    ASSERT_GT(png.width, 0u);

    // Every pixel of the window's frame is on the screen where the window is.
    RECT r{};
    // The window rectangle is in screen coordinates, so frame pixel (x, y) is looked up in the
    // photograph at (left + x, top + y).
    GetWindowRect(win->hwnd, &r);
    int differing = 0, compared = 0;
    // Every third pixel in both directions is compared, 187 * 80 = 14960 samples for a window of
    // 560 by 240.
    for (int y = 0; y < r.bottom - r.top; y += 3)
        for (int x = 0; x < r.right - r.left; x += 3) {
            ++compared;
            // The mask drops the alpha byte and compares colour only.
            if ((png.at(r.left + x, r.top + y) & 0xFFFFFF) != (win->framePixel(x, y) & 0xFFFFFF)) ++differing;
        }
    EXPECT_EQ(differing, 0) << "of " << compared;
}

// A settings page built from the kit, with an open drop-down, beside a window asking a question.
TEST_F(ScreenshotTest, ASettingsPageFromTheKit) {
    TestUtil::ToolkitHost& host = TestUtil::toolkitHost();
    // A queue belongs to the thread that creates it, so an existing one is kept and a new one is
    // made only where the host has none.
    if (!host.queue) host.queue = Rt::DispatcherQueue::CreateOnCurrentThread();
    Lang::load(L"zh-CN");
    host.hasSettings = true;

    SettingUi::RowRef plainRow;
    Button *on = nullptr, *off = nullptr, *ddl = nullptr;
    SettingUi::SegmentedPillsRef pills;
    std::unique_ptr<SettingUi::HoverTip> bubble;
    auto win = open(560, 470, [&](TestWindow& w) {
        // The bubble needs the window, so it is made in here, and it must be the tip host before
        // the rows are built because tip marks are added while a row is being made.
        bubble = std::make_unique<SettingUi::HoverTip>(&w);
        SettingUi::setTipHost(bubble.get());
        auto* root = w.root.get();
        root->setBackground(SettingUi::rgba(theme.windowBackground));
        root->setPaddingAll(20);
        root->setAlignItems(Flex::AlignStretch);
        SettingUi::sectionHeader(root, L"常规设置", L"托盘、提示与外观", L"");
        plainRow = SettingUi::settingRow(root, L"托盘图标", L"", 24);
        on = plainRow.control->add<Button>();
        SettingUi::setToggle(on, true);
        off = SettingUi::toggleRow(root, L"开机自启", L"登录系统后自动启动本程序", false, nullptr);
        auto pillRow = SettingUi::settingRow(root, L"主题", L"", 32);
        pills = SettingUi::segmentedPills(pillRow.control, {L"跟随系统", L"浅色", L"深色"}, 1, nullptr);
        // The single option is also the selected one, which decides what the open list contains
        // further down.
        ddl = SettingUi::selectRow(root, L"滚动后执行", L"", {L"透明度"}, 0, nullptr);
        auto* buttons = root->add<Node>();
        buttons->setFlexDirection(Flex::Row);
        SettingUi::outlineBtn(buttons, L"恢复默认", nullptr)->setMarginRight(8);
        SettingUi::primaryButton(buttons, L"保存", nullptr);
    }, 60, 60, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    paint(*win);
    EXPECT_FLOAT_EQ(plainRow.row->height, 44);
    // The switch sits in the row's control slot, so the row is two parents up. Its description
    // makes it 52 high where the plain row has 44.
    EXPECT_FLOAT_EQ(off->parent->parent->height, 52);
    // A switch is 44 wide with a knob of 20. Switched on, the knob covers 22..42, so x 4 is bare
    // track and x 33 is knob. Switched off, it covers 2..22, so x 30 is track.
    EXPECT_EQ(win->framePixel(int(on->left) + 4, int(on->top) + 12), 0xFF0FDC78u);
    // Theme colours keep alpha in the lowest byte, while frame pixels keep it in the highest.
    // Shifting by 8 leaves the colour, and the opaque alpha is put back on top.
    EXPECT_EQ(win->framePixel(int(off->left) + 30, int(off->top) + 12), 0xFF000000u | (theme.toggleOff >> 8));
    EXPECT_EQ(win->framePixel(int(on->left) + 33, int(on->top) + 12), 0xFFFFFFFFu);  // knob on the right
    EXPECT_EQ(pills.state->selected, 1);
    Button* selectedPill = pills.buttons[1];
    EXPECT_EQ(win->framePixel(int(selectedPill->left) + 4, int(selectedPill->top) + 16),
              0xFF000000u | (theme.primaryFill >> 8));

    // The drop-down of one choice opens over its button: the header with the caption, then "无".
    SendMessageW(win->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(int(ddl->left + 20), int(ddl->top + 10)));
    // The holder can be empty or its window still hidden right after the press, so both are polled
    // while messages are pumped.
    ASSERT_TRUE(TestUtil::pumpUntil([] {
        auto& holder = SettingUi::dropDownHolder();
        return holder && IsWindowVisible(holder->hwnd);
    }));
    // The holder keeps ownership, so this pointer must not be used after destroyPopup.
    SettingUi::Popup* list = SettingUi::dropDownHolder().get();
    RedrawWindow(list->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    auto entries = list->content->content->children[0]->children[1].get();
    // The option 透明度 is already selected and is not listed again. The one entry is the
    // placeholder.
    ASSERT_EQ(entries->children.size(), 1u);
    EXPECT_EQ(static_cast<Button*>(entries->children[0].get())->text(), L"无");

    // A second window asking a question.
    auto asker = open(420, 300, [&](TestWindow& w) { w.root->setBackground(Color::opaque(0x3A7BD5)); }, 660, 60,
                      WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    SettingUi::ModalOptions options;
    options.kind = 1;
    options.message = L"确定要恢复默认设置吗？";
    options.cancelText = tr(L"setting.cancel");
    SettingUi::Modal* card = SettingUi::Modal::show(asker.get(), std::move(options));
    ASSERT_NE(card, nullptr);
    paint(*asker);
    // No confirm text was given in the options, so this caption was filled in by the dialog, in
    // the loaded language.
    EXPECT_EQ(card->options.confirmText, L"确认");
    EXPECT_EQ(card->options.cancelText, L"取消");
    // The page and the list are drawn again so that the photograph is compared with their latest
    // frames.
    paint(*win);
    RedrawWindow(list->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    std::wstring shot = TestUtil::moduleDir() + L"\\SettingsScreenshot.png";
    ASSERT_TRUE(photograph(shot));
    Png png = readPng(shot);
    ASSERT_GT(png.width, 0u);
    // The page window is on the screen as drawn, outside the open list.
    RECT r{}, lr{};
    GetWindowRect(win->hwnd, &r);
    GetWindowRect(list->hwnd, &lr);
    int differing = 0, compared = 0;
    for (int y = 0; y < r.bottom - r.top; y += 3)
        for (int x = 0; x < r.right - r.left; x += 3) {
            POINT p{r.left + x, r.top + y};
            // The open list covers part of the page, so the screen shows the list's pixels there
            // and not the page's.
            if (PtInRect(&lr, p)) continue;
            ++compared;
            if ((png.at(p.x, p.y) & 0xFFFFFF) != (win->framePixel(x, y) & 0xFFFFFF)) ++differing;
        }
    EXPECT_EQ(differing, 0) << "of " << compared;
    // The list panel shows below its header on the screen.
    EXPECT_EQ(png.at(lr.right - 20, lr.bottom - 3) & 0xFFFFFF, theme.popupPanel >> 8);
    // Three pixels below the top edge is still the header, which has the hover colour instead of
    // the panel colour.
    EXPECT_EQ(png.at(lr.right - 20, lr.top + 3) & 0xFFFFFF, theme.popupHover >> 8);

    card->finish(false, false);
    SettingUi::destroyPopup();
    // Pumps for 50 ms so that messages left over from closing the card and the list are handled
    // before the windows go.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // The tip host is a plain pointer to the bubble and has to be cleared before the bubble is
    // destroyed.
    SettingUi::setTipHost(nullptr);
    bubble.reset();
    host.hasSettings = false;
    // The language and the settings flag are shared with other tests, so both are put back.
    Lang::load(L"en-US");
}
