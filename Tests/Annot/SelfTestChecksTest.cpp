// The self-test's annotation checks all pass and report under their names, in order.
#include <gtest/gtest.h>

#include "Annot/AnnotSelfTest.h"

namespace {

TEST(AnnotationSelfChecks, AllPassInOrder) {
    std::vector<std::wstring> names;
    runAnnotationSelfChecks([&](bool pass, const std::wstring& name) {
        EXPECT_TRUE(pass) << std::string(name.begin(), name.end());
        names.push_back(name);
    });
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[0], L"RoundBox::maxRadius(10x4) == 2");
    EXPECT_EQ(names[11], L"ShapeBase::packColor 全零 -> 0");
    EXPECT_EQ(names[12].rfind(L"钢笔曲线 切线迭代求解 κ∈[", 0), 0u);
    EXPECT_EQ(names[13].rfind(L"钢笔曲线 共线锚点保持直线 法向偏移 ", 0), 0u);
    EXPECT_EQ(names[14].rfind(L"钢笔曲线 预览移动 8px 定型段最大位移 ", 0), 0u);
}

}  // namespace
