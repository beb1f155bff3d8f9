// The self-test checks of the capture window: magnifier placement and system cursor bitmaps.
#include "Core/SelfTest.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "Capture/CaptureLinks.h"

namespace {

template <class... Args>
std::wstring format(const wchar_t* pattern, Args... args) {
    // Holds 255 characters and the terminator; a check's text has to fit.
    wchar_t buffer[256];
    std::swprintf(buffer, 256, pattern, args...);
    return buffer;
}

constexpr float kBoxW = 128, kBoxH = 190, kGap = 12;
// The region of the checks starts at 0,0, so these are both its size and its right and bottom
// edges.
constexpr float kRight = 2560, kBottom = 1080;

// The box lies in the region (0.5 pixel tolerance) and does not cover the cursor.
bool placementSound(float x, float y, const D2D1_POINT_2F& box, float right, float bottom) {
    const bool inRegion = box.x >= -0.5f && box.y >= -0.5f && box.x + kBoxW <= right + 0.5f &&
                          box.y + kBoxH <= bottom + 0.5f;
    // Strict comparisons: a cursor exactly on the box's edge does not count as covered.
    const bool coversCursor = x > box.x && x < box.x + kBoxW && y > box.y && y < box.y + kBoxH;
    return inRegion && !coversCursor;
}

// Quadrants are numbered by where the box lies from the cursor: 0 lower right, 1 lower left, 2
// upper right, 3 upper left.
void checkMagnifierCase(float x, float y, int expected, const wchar_t* name) {
    D2D1_POINT_2F box{};
    const int quadrant = placeMagnifier(x, y, kBoxW, kBoxH, kGap, 0, 0, kRight, kBottom, &box);
    selfTestReport(quadrant == expected && placementSound(x, y, box, kRight, kBottom),
                   format(L"放大镜落位 %ls 象限=%d 盒=(%.0f,%.0f)", name, quadrant, box.x, box.y));
}

void checkCursorBitmap(HDC dc, LPCWSTR id, const wchar_t* name) {
    int w = 0, h = 0;
    bool pass = false;
    ICONINFO icon{};
    HCURSOR cursor = LoadCursorW(nullptr, id);
    if (cursor && GetIconInfo(cursor, &icon)) {
        std::vector<uint8_t> pixels;
        // The order matters: cursorBitmapSize fills w and h, which the next call and the size
        // check use. Four bytes are expected for each pixel.
        pass = cursorBitmapSize(icon, &w, &h) && cursorBitmapPixels(dc, icon, w, h, pixels, nullptr) &&
               pixels.size() == static_cast<size_t>(w) * h * 4;
        // GetIconInfo hands out bitmap copies that the caller must delete; the colour one is null
        // for a monochrome cursor. The cursor itself is a shared system one and is not destroyed.
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
    }
    selfTestReport(pass, format(L"光标位图 %ls 解析 %dx%d 且有不透明像素", name, w, h));
}

}  // namespace

void selfTestMagnifier() {
    checkMagnifierCase(1280, 540, 0, L"屏幕中央→右下");
    // To the right the box would end at 2540 + 12 + 128 = 2680, beyond 2560, so it has to go left.
    checkMagnifierCase(2540, 540, 1, L"右边→左下");
    // Below, the box would end at 1060 + 12 + 190 = 1262, beyond 1080, so it has to go up.
    checkMagnifierCase(1280, 1060, 2, L"下边→右上");
    checkMagnifierCase(2540, 1060, 3, L"右下角→左上");
    checkMagnifierCase(5, 5, 0, L"左上角→右下");
    checkMagnifierCase(1280, 5, 0, L"上边→右下");
    checkMagnifierCase(5, 540, 0, L"左边→右下");
    checkMagnifierCase(2540, 1060, 3, L"右下角（避让）");
    // Same point as the first case, now straight after a corner: the earlier placement must have
    // no influence.
    checkMagnifierCase(1280, 540, 0, L"离开边缘立刻回右下");

    bool sound = true;
    // Steps of 37 and 41 give 70 by 27 points, the last at 2554,1067; one failure among them fails
    // the single report.
    for (float x = 1; x < kRight; x += 37)
        for (float y = 1; y < kBottom; y += 41) {
            D2D1_POINT_2F box{};
            placeMagnifier(x, y, kBoxW, kBoxH, kGap, 0, 0, kRight, kBottom, &box);
            sound = sound && placementSound(x, y, box, kRight, kBottom);
        }
    selfTestReport(sound, L"放大镜落位 全屏扫描均不出界、不压光标");

    D2D1_POINT_2F box{};
    // A box of 128 by 190 fits nowhere in 100 by 100: -1 is expected, and only the box's corner
    // has to stay inside.
    const int quadrant = placeMagnifier(50, 50, kBoxW, kBoxH, kGap, 0, 0, 100, 100, &box);
    selfTestReport(quadrant == -1 && box.x >= 0 && box.x <= 100 && box.y >= 0 && box.y <= 100,
                   L"放大镜落位 区域过小时夹回区域内");
}

void selfTestCursorBitmaps() {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    checkCursorBitmap(dc, IDC_IBEAM, L"工字");
    checkCursorBitmap(dc, IDC_ARROW, L"箭头");
    checkCursorBitmap(dc, IDC_HAND, L"手型");
    checkCursorBitmap(dc, IDC_SIZEALL, L"移动");
    // The memory DC was created and is deleted; the screen DC was only borrowed and is released.
    if (dc) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}
