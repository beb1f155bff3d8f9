// The self-test's stitching checks pass and are logged under their names, in order, both through the runner and in
// a run of the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Core/SelfTest.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

namespace {

// Both tests join these labels in array order and match them byte for byte, so a reordered check
// or a changed number inside a label (a height, a count of failed steps) fails them just as a
// failed check does.
const wchar_t* const kStitchLines[] = {
    L"长截图拼接 大步小步混合：画布高度 1953（应为 1953）",
    L"长截图拼接 大步小步混合：画面与页面逐行一致（1953 行）",
    L"长截图拼接 每步位移都估对（误差 <= 1 行）",
    L"长截图拼接 固定栏：画布高度 1972（应为 1972）",
    L"长截图拼接 固定栏：画面与页面逐行一致（1972 行）",
    L"长截图拼接 顶部固定栏保留在长图开头",
    L"长截图拼接 来回滚动：画布高度 1520（应为 1520）",
    L"长截图拼接 来回滚动：画面与页面逐行一致（1520 行）",
    L"长截图拼接 运动模糊帧仍能估对位移",
    L"长截图拼接 停稳帧刷新底部条带（首个不一致行 -1）",
    L"长截图拼接 固定背景下只靠滚动内容定位",
    L"长截图拼接 画面没动时不增长",
    L"长截图拼接 跳太远的一帧不写入",
    L"长截图拼接 帧间噪声下仍能定位（失败 0 步）",
    L"长截图拼接 慢滚 1~3 行（失败 0 步）",
    L"长截图拼接 只有局部动画时不增长",
    L"长截图拼接 从中间往上滚：画布 1520 行（应为 1520），首个不一致行 -1",
    L"长截图拼接 固定背景长串滚动：3470 行（应为 3470），失手 0 步，首个重复/错位行 -1",
};

std::string stitchBlock() {
    std::wstring out;
    for (auto line : kStitchLines) out += std::wstring(L"[PASS] ") + line + L"\r\n";
    return Nimb::toUtf8(out);
}

TEST(StitchSelfChecks, PassUnderTheirNames) {
    TestUtil::TempDir dir;
    ASSERT_EQ(runSelfTestGroups(dir.file(L"stitch.log"), {selfTestLongStitch}), 0);
    // The first three bytes, as many as a UTF-8 byte order mark takes, are left out. The rest must
    // be equal, so an extra line or a nonzero count in the closing summary fails here.
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"stitch.log")).substr(3),
              stitchBlock() + Nimb::toUtf8(L"\r\n失败项：0\r\n"));
}

TEST(StitchSelfChecks, ProgramLogsThem) {
    TestUtil::TempDir dir;
    EXPECT_EQ(TestUtil::runCopyOfKorvane(dir.path(), L"--selftest"), 0u);
    const std::string log = TestUtil::readFileBytes(dir.file(L"Korvane-selftest.log"));
    // Found as one unbroken piece: other output may stand before or after the block, but not
    // between its lines.
    EXPECT_NE(log.find(stitchBlock()), std::string::npos) << log;
    EXPECT_EQ(log.find("[FAIL]"), std::string::npos);
}

}  // namespace
