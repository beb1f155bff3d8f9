// The self-test's checks of the annotation geometry pass and are logged under their names, in order, both
// through the runner and in a run of the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "Core/SelfTest.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

namespace {

const wchar_t* const kShapeChecks[] = {
    L"RoundBox::maxRadius(10x4) == 2",
    L"RoundBox::clamp 半径不超过短边一半",
    L"RoundBox::isSquare 全零为直角",
    L"RoundBox::isSquare 非零不为直角",
    L"LinkGeom::edgeOnRect 0° 交于右中点",
    L"LinkGeom::edgeOnEllipse 0° 交于右端点",
    L"LinkGeom::insideRect 内部为真",
    L"LinkGeom::insideRect 外部为假",
    L"LinkGeom::insideEllipse 内部为真",
    L"LinkGeom::insideEllipse 外部为假",
    L"ShapeBase::packColor 1/0.5/0/0.25 -> 0xFF800040",
    L"ShapeBase::packColor 全零 -> 0",
};

// The log's lines for the annotation checks, as they must read.
std::wstring expectedPattern() {
    std::wstring out;
    for (auto name : kShapeChecks) {
        std::wstring escaped = std::regex_replace(std::wstring(name), std::wregex(LR"([.^$|()\[\]{}*+?\\])"), L"\\$&");
        out += L"\\[PASS\\] " + escaped + L"\\r\\n";
    }
    out +=
        L"\\[PASS\\] 钢笔曲线 切线迭代求解 κ∈\\[0\\.\\d{5},0\\.00\\d{3}\\] 端 κ -?\\d\\.\\d{5}/-?\\d\\.\\d{5} "
        L"偏离外接圆 \\d{1,2}\\.\\d\\dpx\\r\\n";
    out += L"\\[PASS\\] 钢笔曲线 共线锚点保持直线 法向偏移 0\\.0\\d\\dpx\\r\\n";
    out += L"\\[PASS\\] 钢笔曲线 预览移动 8px 定型段最大位移 0\\.\\d\\dpx\\r\\n";
    return out;
}

TEST(AnnotationSelfChecks, PassUnderTheirNames) {
    TestUtil::TempDir dir;
    ASSERT_EQ(runSelfTestGroups(dir.file(L"annot.log"), {selfTestShapes, selfTestPenCurves}), 0);
    std::wstring log = Nimb::fromUtf8(TestUtil::readFileBytes(dir.file(L"annot.log")).substr(3));
    EXPECT_TRUE(std::regex_match(log, std::wregex(expectedPattern() + L"\\r\\n失败项：0\\r\\n"))) << wideToUtf8(log);
}

TEST(AnnotationSelfChecks, ProgramLogsThem) {
    TestUtil::TempDir dir;
    EXPECT_EQ(TestUtil::runCopyOfKorvane(dir.path(), L"--selftest"), 0u);
    std::wstring log = Nimb::fromUtf8(TestUtil::readFileBytes(dir.file(L"Korvane-selftest.log")).substr(3));
    // The annotation checks come first.
    EXPECT_TRUE(std::regex_search(log, std::wregex(L"^" + expectedPattern()))) << wideToUtf8(log);
}

}  // namespace
