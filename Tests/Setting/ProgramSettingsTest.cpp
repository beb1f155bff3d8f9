// The settings centre of Korvane.exe as a person meets it through the X server: it shows only with its first frame
// drawn, and its language is chosen on the Appearance page, both ways, with what config.json holds read by jq.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "Core/SingleInstance.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"

using namespace ProcessTest;

namespace {

const wchar_t kConfig[] = LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                          LR"("languageAuto":false,"updateCheckFreq":3}})";

// Pixels of the image within 24 of the colour (0xRRGGBB) in every channel.
int countNear(const LoadedImage& image, uint32_t rgb) {
    int n = 0;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint8_t* p = &image.pixels[i];
        if (std::abs(int(p[2]) - int((rgb >> 16) & 0xFF)) <= 24 && std::abs(int(p[1]) - int((rgb >> 8) & 0xFF)) <= 24 &&
            std::abs(int(p[0]) - int(rgb & 0xFF)) <= 24)
            ++n;
    }
    return n;
}

class ProgramSettings : public testing::Test {
protected:
    Desktop& desktop = sharedDesktop();

    void SetUp() override {
        ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
        ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    }
    // The visible toolkit window of the process with that title.
    std::optional<WindowInfo> waitShown(DWORD pid, const std::wstring& title, DWORD ms = 60000) {
        std::optional<WindowInfo> found;
        waitFor([&] { return (found = desktop.find(pid, L"Nimb", &title)) && found->visible; }, ms);
        return found && found->visible ? found : std::nullopt;
    }
    // A second start asks the running one for its settings centre.
    void openCentre(const ExeCopy& copy, DWORD firstPid) {
        ASSERT_TRUE(waitFor([&] { return desktop.find(firstPid, L"KorvaneInstance").has_value(); }, 60000));
        Process second(copy.exe(), L"", desktop.name());
        ASSERT_EQ(second.waitExit(60000), std::optional<DWORD>(0));
    }
    std::optional<DWORD> quit(Process& process) {
        auto instance = desktop.find(process.pid(), L"KorvaneInstance");
        if (!instance || !desktop.post(instance->hwnd, 0x800C)) return std::nullopt;
        return process.waitExit(30000);
    }
    // Until the part of the window (window coordinates) is almost all of the dark fill of a chosen pill.
    bool waitDark(const RECT& window, RECT part) {
        OffsetRect(&part, window.left, window.top);
        const int area = (part.right - part.left) * (part.bottom - part.top);
        return waitFor([&] { return countNear(desktop.screenshot(part), 0x18181B) > area * 9 / 10; }, 30000);
    }
    // The other visible toolkit window of the process (a drop-down list), once it shows.
    std::optional<WindowInfo> waitPopup(DWORD pid, HWND besides) {
        std::optional<WindowInfo> popup;
        waitFor([&] {
            for (const auto& w : desktop.windows(pid))
                if (w.cls == L"Nimb" && w.visible && w.hwnd != besides) popup = w;
            return popup.has_value();
        }, 20000);
        return popup;
    }
};

}  // namespace

TEST_F(ProgramSettings, TheCentreShowsOnlyWithItsFirstFrameDrawn) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    openCentre(copy, korvane.pid());
    // The first picture of the screen once the window is visible: its grey sidebar and white page, nothing black.
    std::optional<WindowInfo> centre = waitShown(korvane.pid(), L"Korvane Settings");
    ASSERT_TRUE(centre) << "no settings centre";
    RECT client{};
    desktop.inside([&] {
        GetClientRect(centre->hwnd, &client);
        MapWindowPoints(centre->hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    });
    LoadedImage shot = desktop.screenshot(client);
    const int pixels = shot.width * shot.height;
    ASSERT_GT(pixels, 400 * 300);
    EXPECT_LT(countNear(shot, 0x000000), pixels / 50) << "the centre showed black";
    EXPECT_GT(countNear(shot, 0xF3F3F3), pixels / 8);
    EXPECT_GT(countNear(shot, 0xFFFFFF), pixels / 3);
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

TEST_F(ProgramSettings, TheLanguageIsChosenBothWaysOnTheAppearancePage) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    openCentre(copy, korvane.pid());
    const std::string config = "iconv -f UTF-16 -t UTF-8 '" + unixPath(copy.folder() + L"\\config.json") +
                               "' | jq -c '[.common.language, .common.languageAuto]'";
    // Window coordinates of the centre (880 x 600 with its frame): the Appearance entry, the dark pill of the
    // toolbar tab, the App tab (after the first tab, whose text is wider in English), the language list. The
    // drop-down (142 x 110) shows the choice, then the two entries that are not chosen: the other language last.
    const struct {
        const wchar_t* from;
        const wchar_t* to;
        int appTab, appTabEnd;  // the tab's centre, and a point of its fill right of its text
        const char* stored;
    } steps[] = {
        {L"Korvane Settings", L"Korvane 设置中心", 478, 498, "[\"zh-CN\",false]\n"},
        {L"Korvane 设置中心", L"Korvane Settings", 388, 408, "[\"en-US\",false]\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Nimb::toUtf8(step.to));
        std::optional<WindowInfo> centre = waitShown(korvane.pid(), step.from);
        ASSERT_TRUE(centre) << "no settings centre titled " << Nimb::toUtf8(step.from);
        const RECT& r = centre->rect;
        ASSERT_TRUE(desktop.click(r.left + 97, r.top + 247, 1));
        ASSERT_TRUE(waitDark(r, RECT{228, 66, 234, 78})) << "the Appearance page did not show";
        ASSERT_TRUE(desktop.click(r.left + step.appTab, r.top + 72, 1));
        ASSERT_TRUE(waitDark(r, RECT{step.appTabEnd - 4, 66, step.appTabEnd + 4, 78})) << "the App tab did not open";
        ASSERT_TRUE(desktop.click(r.left + 762, r.top + 126, 1));
        std::optional<WindowInfo> list = waitPopup(korvane.pid(), centre->hwnd);
        ASSERT_TRUE(list) << "the language list did not open";
        ASSERT_TRUE(desktop.click(list->rect.left + 37, list->rect.top + 87, 1));

        // The centre is built again in the chosen language; config.json holds its code.
        EXPECT_TRUE(waitShown(korvane.pid(), step.to)) << "the centre did not change its language";
        EXPECT_EQ(runShell(config).value_or(""), step.stored);
    }
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}
