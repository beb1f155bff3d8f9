// The system engine: its failure under Wine and the conversion of the platform's lines.
#include <gtest/gtest.h>

#include "Ocr/SystemOcr.h"
#include "Ocr/WinRtOcr.h"

TEST(SystemOcrTest, WithoutThePlatformEngineTheFailureIsRetryable) {
    std::vector<uint8_t> image(40 * 20 * 4, 255);
    OcrResult r = recognizeSystemOcr(40, 20, image.data());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.engine, 4);
    EXPECT_TRUE(r.retryable);
    // In words, never a bare code (Wine has no system engine class, and no message for its code).
    EXPECT_EQ(r.error, L"Class not registered");

    OcrResult empty = recognizeSystemOcr(40, 0, image.data());
    EXPECT_EQ(empty.error, L"图片为空");
    EXPECT_FALSE(empty.retryable);
}

TEST(SystemOcrTest, LinesComeBackPaddedInTheCallersPixels) {
    // A 600 x 200 capture recognised at twice its size.
    std::vector<SystemOcrLine> lines = {
        {L"two words", {{100, 40, 200, 60}, {320, 40, 100, 60}}},
        {L"", {{0, 0, 50, 50}}},                // no text: skipped, not counted
        {L"no words", {}},                      // box from the number of lines so far
        {L"corner", {{0, 0, 10, 10}}},          // clamped at the image's edge
        {L"dot", {{1198, 398, 1, 1}}},          // at least 2 x 2
    };
    OcrResult r = buildSystemOcrResult(lines, 600, 200, 0.5f);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.engine, 4);
    EXPECT_EQ(r.text, L"two words\nno words\ncorner\ndot");
    ASSERT_EQ(r.lines.size(), 4u);
    struct Box {
        float x, y, w, h;
    };
    const Box expected[] = {{45.5f, 15.5f, 169, 39}, {0, 22, 600, 20}, {0, 0, 6.5f, 6.5f}, {598.925f, 198.925f, 2, 2}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(r.lines[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(r.lines[i].y, expected[i].y);
        EXPECT_FLOAT_EQ(r.lines[i].w, expected[i].w);
        EXPECT_FLOAT_EQ(r.lines[i].h, expected[i].h);
        EXPECT_EQ(r.lines[i].displayText, r.lines[i].text);
        EXPECT_FALSE(r.lines[i].rotated);
    }

    OcrResult none = buildSystemOcrResult({{L"", {}}}, 600, 200, 0.5f);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, L"未识别到文字");
    EXPECT_FALSE(none.retryable);
}

TEST(SystemOcrTest, OnlySingleSpacesBetweenIdeographsAreDropped) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"中 文", L"中文"},
        {L"中\x3000文", L"中文"},
        {L"a b", L"a b"},
        {L"中  文", L"中  文"},
        {L"中 a", L"中 a"},
        {L" 中", L" 中"},
        {L"中 ", L"中 "},
        {L"识 别 文 字", L"识别文字"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizeOcrSpaces(in), out) << in;
}

TEST(SystemOcrTest, PlatformErrorsAreTextsNeverBareCodes) {
    struct Case {
        HRESULT code;
        const wchar_t* text;
    } cases[] = {
        {REGDB_E_CLASSNOTREG, L"Class not registered"},
        {E_NOTIMPL, nullptr},  // the system's own message
        {HRESULT(0x8765ABCD), L"系统 OCR 识别失败（0x8765ABCD）"},
    };
    for (const Case& c : cases) {
        const std::wstring text = platformErrorText(c.code);
        if (c.text) EXPECT_EQ(text, c.text);
        EXPECT_NE(text.find_first_not_of(L"0123456789abcdefABCDEFx()（） "), std::wstring::npos) << c.code;
        EXPECT_NE(text.find_first_of(L"abcdefghijklmnopqrstuvwxyz系"), std::wstring::npos) << c.code;
    }
}
