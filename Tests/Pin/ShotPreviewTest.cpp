// The hover preview beside its anchor: its size for images, texts and file lists, the side it takes and the text
// it cuts to fit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimb/Node.h"
#include "Pin/ShotPreviewWindow.h"
#include "Support/TestApp.h"
#include "Support/TestUtil.h"

namespace {

RECT workArea() {
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

SIZE windowSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

class ShotPreview : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp::ensure();
        TestUtil::addIconFont();
    }
    TestUtil::TempDir root;
};

}  // namespace

TEST_F(ShotPreview, SizesAndSides) {
    RECT work = workArea();
    ShotPreviewWindow preview(1, 24);
    // 900 pixels of room on the left, less on the right.
    RECT anchor{work.left + 924, work.top + 100, work.right - 500, work.top + 200};
    preview.showImagePreview(L"Z:\\no\\such\\picture.png", 4000, 3000, anchor);
    ASSERT_TRUE(preview.isShown());
    SIZE size = windowSize(preview.hwnd);
    EXPECT_EQ(size.cx, 900);
    EXPECT_EQ(size.cy, 675);
    RECT r{};
    GetWindowRect(preview.hwnd, &r);
    EXPECT_EQ(r.right, anchor.left - 24);
    preview.showImagePreview(L"Z:\\no\\such\\small.png", 200, 100, anchor);
    size = windowSize(preview.hwnd);
    EXPECT_EQ(size.cx, 200);
    EXPECT_EQ(size.cy, 100);

    // Equal room on both sides: to the right.
    int mid = (work.left + work.right) / 2;
    RECT centred{mid - 100, work.top + 300, mid + 100, work.top + 340};
    preview.showTextPreview(L"word", centred);
    size = windowSize(preview.hwnd);
    EXPECT_EQ(size.cx, 120);
    EXPECT_EQ(size.cy, 100);
    GetWindowRect(preview.hwnd, &r);
    EXPECT_EQ(r.left, centred.right + 24);

    std::vector<std::wstring> files;
    for (int i = 0; i < 5; ++i) files.push_back(root.file(L"f" + std::to_wstring(i) + L".txt"));
    preview.showFilesPreview(files, centred);
    EXPECT_EQ(preview.fileList->children.size(), 5u);
    EXPECT_EQ(windowSize(preview.hwnd).cy, 30 * 5 + 16);
    preview.hide();
    EXPECT_FALSE(preview.isShown());

    // A long text is cut to what fits and ends with an ellipsis; line breaks show as spaces.
    std::wstring longText;
    for (int i = 0; i < 3000; ++i) longText += L"line " + std::to_wstring(i) + L"\n";
    std::wstring fitted = fitTextToBox(longText, 300, 200, 13, 1, DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
    ASSERT_FALSE(fitted.empty());
    EXPECT_EQ(fitted.back(), L'\u2026');
    EXPECT_EQ(fitted.find(L'\n'), std::wstring::npos);
    EXPECT_LT(fitted.size(), longText.size());
}
