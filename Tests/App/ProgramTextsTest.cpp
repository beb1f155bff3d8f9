// Korvane.exe itself, in English and in Chinese: the texts of the tray menu, of the history page's tabs, of the
// About page's footer and of the collage board's count fields show whole on screen, each as wide as it measures in the font it is drawn in, the spaces of
// the footer included, and an entry's text and its chord apart.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/TrayMenuWindow.h"
#include "Core/SingleInstance.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Support/Pixels.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TextInk.h"

using namespace ProcessTest;
using TextInk::Span;

namespace {

std::wstring config(const std::wstring& language) {
    return LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":")" + language +
           LR"(","languageAuto":false,"updateCheckFreq":3},)"
           LR"("shortcutKey":{"capture_fullscreen":"Ctrl+Shift+A","open_history":"Ctrl+Alt+H"}})";
}

// The chords the tray menu shows with that configuration.
std::wstring chordOf(const wchar_t* command) {
    static const std::map<std::wstring, std::wstring> chords{{L"capture", L"F1"},
                                                             {L"capture_fullscreen", L"Ctrl+Shift+A"},
                                                             {L"record", L"F2"},
                                                             {L"fullscreen_canvas", L"F3"},
                                                             {L"open_history", L"Ctrl+Alt+H"}};
    auto it = command ? chords.find(command) : chords.end();
    return it == chords.end() ? L"" : it->second;
}

// A text's width in the default UI font at the size, as a label of the toolkit takes it (whole pixels at 96 DPI).
// (The graphics device is made again here: a run inside the desktop releases it.)
int labelWidth(const std::wstring& text, float size) {
    EXPECT_TRUE(Nimb::GraphicsDevice::instance()->d2dContext) << "the test process could not make a Direct3D device";
    return int(std::ceil(Nimb::textWidth(text, size)));
}

// The width of the ink of a text drawn whole on one line in the default UI font at the size: the columns where the
// glyphs cover at least a quarter of a pixel.
int inkWidth(const std::wstring& text, float size) {
    EXPECT_TRUE(Nimb::GraphicsDevice::instance()->d2dContext) << "the test process could not make a Direct3D device";
    auto layout = Nimb::createTextLayout(text, size, 1e6f, 1e6f);
    if (!layout) return 0;
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    const int w = labelWidth(text, size) + 8, h = int(std::ceil(size * 2));
    const std::vector<uint8_t> pixels = Pixels::render(w, h, [&](ID2D1DeviceContext* dc) {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> black;
        dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), &black);
        dc->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        dc->DrawTextLayout(D2D1::Point2F(4, 0), layout.Get(), black.Get());
    });
    int left = w, right = -1;
    for (int y = 0; y < h && !pixels.empty(); ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[(size_t(y) * w + x) * 4 + 3] >= 64) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right >= left ? right - left + 1 : 0;
}

// The language's texts while the object lives.
class Texts {
public:
    explicit Texts(const std::wstring& code) : previous_(Lang::instance) {
        Lang::instance = nullptr;
        Lang::load(code);
    }
    ~Texts() {
        delete Lang::instance;
        Lang::instance = previous_;
    }

private:
    Lang* previous_;
};

class ProgramTexts : public ProgramInDesktop, public testing::WithParamInterface<const wchar_t*> {
protected:
    void SetUp() override {
        ProgramInDesktop::SetUp();
        ASSERT_TRUE(Nimb::GraphicsDevice::instance()->d2dContext) << "the test process could not make a Direct3D device";
    }
    RECT clientOnScreen(HWND window) {
        RECT r{};
        desktop.inside([&] {
            GetClientRect(window, &r);
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        });
        return r;
    }
};

// The rows [top, bottom) of the lowest line of text between the columns, within 200 rows of the image's bottom:
// rows where pixels change from the row above, skipping those where most of the width changes (a card's border);
// the line ends above four rows without a change.
std::optional<std::pair<int, int>> lowestTextLine(const LoadedImage& shot, int left, int right) {
    auto edges = [&](int y) {
        int n = 0;
        for (int x = left; x < right; ++x)
            if (TextInk::distance(TextInk::rgbAt(shot, x, y), TextInk::rgbAt(shot, x, y - 1)) > 40) ++n;
        return n;
    };
    int bottom = -1, top = -1;
    for (int y = shot.height - 2; y > shot.height - 200 && y > 1; --y) {
        const int n = edges(y);
        if (bottom < 0) {
            if (n > 0 && n < (right - left) / 2) bottom = top = y;
        } else if (n > 0) {
            top = y;
        } else if (top - y >= 4) {
            return std::pair{top - 1, bottom + 1};
        }
    }
    return std::nullopt;
}

}  // namespace

// The tray menu is as wide as its longest entry needs: "Fullscreen Capture" and its chord Ctrl+Shift+A both whole,
// apart, within the entry's padding.
TEST_P(ProgramTexts, TrayMenuEntriesShowTheirTextAndChordWhole) {
    Texts texts(GetParam());
    ExeCopy copy(config(GetParam()));
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    RECT bar{};
    ASSERT_TRUE(waitFor([&] { return (bar = desktop.taskbar()).right > 0; }));
    std::optional<WindowInfo> menu = openTrayMenu(desktop, korvane.pid(), POINT{bar.right - 10, bar.top + 10});
    ASSERT_TRUE(menu) << "no tray menu";
    const RECT r = menu->rect;
    const int width = r.right - r.left;
    // The pointer leaves the icon for the menu's top padding, so that the icon's tooltip does not come over the menu.
    ASSERT_TRUE(desktop.moveMouse(r.left + width / 2, r.top + 2));
    // Entry rows: the body's border and padding first, then 28 per entry and 11 per separator.
    std::vector<std::pair<int, TrayMenuEntry>> rows;
    int y = 1 + 4;
    for (const TrayMenuEntry& entry : trayMenuEntries(true)) {
        if (entry.id) rows.push_back({y + 14, entry});
        y += entry.id ? 28 : 11;
    }
    // The menu is read once it shows its frame: ink on its first and last rows, and two screenshots alike. (The
    // window counts as shown a moment before the X server shows it, and until then the icon's tooltip may still lie
    // where the last row comes.)
    auto rowInk = [&](const LoadedImage& s, int centre) {
        return !TextInk::spans(s, centre - 7, centre + 7, 2, width - 2, 8).empty();
    };
    LoadedImage shot, previous;
    ASSERT_TRUE(waitFor([&] {
        previous = std::exchange(shot, desktop.screenshot(r));
        return shot.width == width && rowInk(shot, rows.front().first) && rowInk(shot, rows.back().first) &&
               shot.pixels == previous.pixels;
    })) << "the menu was not drawn";
    const int inner = 1 + 4 + 12;  // border, entry margin, entry padding
    for (const auto& [centre, entry] : rows) {
        const std::wstring label = tr(entry.key), chord = chordOf(entry.command);
        SCOPED_TRACE(Nimb::toUtf8(label + L" " + chord));
        const std::vector<Span> spans = TextInk::spans(shot, centre - 7, centre + 7, 2, width - 2, 8);
        ASSERT_EQ(spans.size(), chord.empty() ? 1u : 2u) << "the text and the chord run together";
        EXPECT_NEAR(spans[0].left, inner, 2);
        EXPECT_NEAR(spans[0].width(), inkWidth(label, 12), 3);
        if (!chord.empty()) {
            EXPECT_NEAR(spans[1].width(), inkWidth(chord, 12), 3);
            EXPECT_GE(spans[1].left - spans[0].right, 12);
        }
        EXPECT_LE(spans.back().right, width - inner + 2);
    }
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

// The history page's six tab pills each show their whole label ("Screenshots", "Recordings", "Clipboard", not
// "Screensh"), and the About page's footer keeps the spaces of its credit line, drawn one letter at a time.
TEST_P(ProgramTexts, HistoryTabsAndAboutFooterShowTheirTextsWhole) {
    Texts texts(GetParam());
    ExeCopy copy(config(GetParam()));
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    ASSERT_TRUE(waitForHotkeyTaken(MOD_CONTROL | MOD_ALT, 'H')) << "Ctrl+Alt+H was never registered";
    ASSERT_TRUE(desktop.keys("key ctrl+alt+h"));
    const std::wstring title = tr(L"setting.title");
    const std::optional<WindowInfo> window = waitShown(korvane.pid(), title);
    ASSERT_TRUE(window) << "no settings window";
    const RECT client = clientOnScreen(window->hwnd);

    // The tabs, right of the 200-DIP sidebar: the selected one ("All") is a dark pill; the labels are read on the
    // rows through its middle.
    LoadedImage shot;
    int pillTop = -1, pillBottom = -1;
    std::vector<Span> tabs;
    // The pills come first, their labels may follow in a later frame: read until all six show.
    ASSERT_TRUE(waitFor([&] {
        shot = desktop.screenshot(client);
        pillTop = pillBottom = -1;
        for (int y = 0; y < std::min(shot.height, 150); ++y) {
            int run = 0, longest = 0;
            for (int x = 200; x < std::min(shot.width, 520); ++x) {
                run = TextInk::distance(TextInk::rgbAt(shot, x, y), 0) < 70 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest >= 30) {
                if (pillTop < 0) pillTop = y;
                pillBottom = y;
            }
        }
        if (pillTop < 0 || pillBottom - pillTop <= 20 || pillBottom - pillTop >= 40) return false;  // a black frame
        const int middle = (pillTop + pillBottom) / 2;
        tabs = TextInk::spans(shot, middle - 7, middle + 7, 200, shot.width - 60, 12);
        // The selected pill's antialiased round end may reach into the band: a column or two, never a label.
        std::erase_if(tabs, [](const Span& s) { return s.width() <= 2; });
        return tabs.size() >= 6;
    })) << "no tab pills with six labels (" << tabs.size() << " labels)";
    const wchar_t* tabKeys[] = {L"setting.historyTabAll",   L"setting.historyTabShots", L"setting.historyTabRecord",
                                L"setting.historyTabOther", L"setting.historyTabPin",   L"setting.historyTabClipboard"};
    ASSERT_EQ(tabs.size(), 6u);
    for (size_t i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(Nimb::toUtf8(tr(tabKeys[i])));
        EXPECT_NEAR(tabs[i].width(), inkWidth(tr(tabKeys[i]), 13), 3);
    }

    // The About page (the last sidebar entry: 18 padding, a 44 + 24 header, entries 36 high and 4 apart). Its footer
    // row: the copyright, the credit line, "·", the changelog link and its glyph, then far right the community link.
    ASSERT_TRUE(desktop.click(client.left + 98, client.top + 18 + 44 + 24 + 7 * 40 + 18, 1));
    // From the copyright to the changelog glyph, read from the footer's row until it has the width the texts take
    // (the page comes in over a few frames).
    const std::wstring credit = L"Made with care by the Korvane team";
    int expected = labelWidth(L"Korvane \x00A9 2026 \x00B7", 11.5f) + 4;
    for (wchar_t c : credit) expected += labelWidth(std::wstring(1, c), 11.5f);
    expected += 8 + labelWidth(L"\x00B7", 11.5f) + 8 + labelWidth(tr(L"about.changelog"), 11.5f) + 4;
    int measured = -1;
    waitFor([&] {
        shot = desktop.screenshot(client);
        const std::optional<std::pair<int, int>> line = lowestTextLine(shot, 210, shot.width / 2);
        if (!line) return false;
        const std::vector<Span> footer = TextInk::spans(shot, line->first, line->second, 210, shot.width - 10, 40);
        if (footer.size() != 2 || footer[1].left <= shot.width / 2) return false;
        const std::vector<Span> parts = TextInk::spans(shot, line->first, line->second, footer[0].left,
                                                       footer[0].right, 4);
        measured = parts.back().left - footer[0].left;
        return std::abs(measured - expected) <= 5;
    });
    ASSERT_GE(measured, 0) << "no footer";
    EXPECT_NEAR(measured, expected, 5) << "from the copyright to the changelog glyph";

    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

// The image editor opens on an empty collage board; its two count fields (96 pixels of input fill side by side,
// 10 apart) show their captions whole ("Columns", not "Columr") and the box's text to the right of them.
TEST_P(ProgramTexts, CollageCountFieldsShowTheirCaptionsWhole) {
    Texts texts(GetParam());
    ExeCopy copy(config(GetParam()));
    Process korvane(copy.exe(), L"--enter=edit", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring title = tr(L"imageEdit.title");
    const std::optional<WindowInfo> window = waitShown(korvane.pid(), title);
    ASSERT_TRUE(window) << "no image editor";
    const RECT client = clientOnScreen(window->hwnd);
    constexpr uint32_t kInputFill = 0xFAFAFA;
    // The top of the two fields: the first row, within the right 260 columns, with two runs of the fill 90 to 96
    // pixels long (the corners take a few), the second starting 106 after the first.
    auto fieldsTop = [&](const LoadedImage& shot, int& left) {
        for (int y = 0; y < shot.height; ++y) {
            std::vector<Span> runs;
            for (int x = std::max(0, shot.width - 260); x < shot.width; ++x) {
                if (TextInk::rgbAt(shot, x, y) != kInputFill) continue;
                if (!runs.empty() && runs.back().right == x) ++runs.back().right;
                else runs.push_back({x, x + 1});
            }
            std::erase_if(runs, [](const Span& r) { return r.width() < 90 || r.width() > 96; });
            for (size_t i = 0; i + 1 < runs.size(); ++i)
                if (std::abs(runs[i + 1].left - runs[i].left - 106) <= 2) {
                    left = runs[i].left - (96 - runs[i].width()) / 2;
                    return y;
                }
        }
        return -1;
    };
    LoadedImage shot;
    int top = -1, left = -1;
    ASSERT_TRUE(waitFor([&] {
        shot = desktop.screenshot(client);
        return (top = fieldsTop(shot, left)) >= 0;
    })) << "no count fields";
    const std::wstring captions[] = {tr(L"imageEdit.rows"), tr(L"imageEdit.cols")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(Nimb::toUtf8(captions[i]));
        const int x = left + i * 106;
        const std::vector<Span> ink = TextInk::spans(shot, top + 5, top + 23, x + 2, x + 94, 4);
        ASSERT_GE(ink.size(), 2u) << "the caption and the box's text run together";
        EXPECT_NEAR(ink[0].width(), inkWidth(captions[i], 12), 3);
        EXPECT_GE(ink[1].left - ink[0].right, 3);
    }
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Languages, ProgramTexts, testing::Values(L"en-US", L"zh-CN"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             return std::wstring(info.param) == L"en-US" ? "English" : "Chinese";
                         });
