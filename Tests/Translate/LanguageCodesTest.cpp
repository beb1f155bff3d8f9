// Script counts, source-language guesses, match ratios and the offline direction routes.
#include <gtest/gtest.h>

#include "Translate/LanguageCodes.h"

// Without kana, the script with the most letters decides: "Hello 世界" has five Latin letters
// against two ideographs and gives en, while "你好世界 ok" has four against two and gives zh-CN. Text
// without a counted letter gives an empty code.
TEST(LanguageCodesTest, DetectLanguageFollowsTheScriptCounts) {
    const struct {
        const wchar_t* text;
        const wchar_t* language;
    } cases[] = {
        {L"こんにちは世界", L"ja"},
        {L"\x4E2D\x6587\x6587\x672C\x30A2", L"ja"},  // any kana wins
        {L"\xC548\xB155 world", L"ko"},
        {L"Hello 世界", L"en"},
        {L"你好世界 ok", L"zh-CN"},
        {L"Привет, world", L"ru"},
        {L"Пр world", L"en"},  // two Cyrillic letters against five Latin ones
        {L"Ünïcödé", L"en"},   // accented letters are not counted
        {L"12345, ...!", L""},
        {L"", L""},
        {L"\xD83D\xDE00\xD83D\xDC4D", L""},  // emoji only
        {L"\xD841\xDC00\x4E2D", L"zh-CN"},   // a supplementary ideograph counts as nothing
    };
    for (const auto& c : cases) EXPECT_EQ(detectLanguage(c.text), c.language) << testing::PrintToString(c.text);
}

// Only counted letters enter the ratio, not spaces, digits or punctuation. "Мир ok" has three
// Cyrillic and two Latin letters: 3/5 for ru and 2/5 for fr. Japanese accepts kana and ideographs,
// so "こん世界ab" gives 4/6. Text without letters gives 0 for en and ja, with no division by zero.
TEST(LanguageCodesTest, MatchRatioIsTheShareOfTheLanguagesScript) {
    const struct {
        const wchar_t* code;
        const wchar_t* text;
        float ratio;
    } cases[] = {
        {L"ja", L"世界", 1.0f},
        {L"zh-CN", L"カタカナ", 0.0f},
        {L"ZH-tw", L"世界ab", 0.5f},
        {L"ja", L"こん世界ab", 4.0f / 6},
        {L"ko", L"\xC548 ab", 1.0f / 3},
        {L"ru", L"Мир ok", 0.6f},
        {L"fr", L"Мир ok", 0.4f},
        {L"auto", L"abc", 1.0f},
        {L"en", L"123 !", 0.0f},
        {L"ja", L"", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(languageMatchRatio(c.code, c.text), c.ratio) << testing::PrintToString(c.code) << " "
                                                                    << testing::PrintToString(c.text);
}

TEST(LanguageCodesTest, OfflineCodesAndRoutes) {
    EXPECT_TRUE(isChineseCode(L"ZH-tw"));
    EXPECT_TRUE(isChineseCode(L"zh"));
    EXPECT_FALSE(isChineseCode(L"z"));
    EXPECT_FALSE(isChineseCode(L"ja"));
    EXPECT_EQ(offlineLanguageCode(L"zh-Hant"), L"zh_hant");
    EXPECT_EQ(offlineLanguageCode(L"zh-hant"), L"zh-hant");  // the mapping is exact, the rest only lower-cased
    EXPECT_EQ(offlineLanguageCode(L"EN"), L"en");

    using Route = std::vector<std::wstring>;
    // Routes pass through English: a pair without it takes two steps, a pair with it one. An empty
    // route means there is nothing to translate, either because both codes are the same language
    // offline, as with zh and zh-CN, or because the source is empty. "auto" is not resolved here
    // and simply becomes part of the direction's name.
    const struct {
        const wchar_t* source;
        const wchar_t* target;
        Route route;
    } cases[] = {
        {L"zh-TW", L"ja", {L"zh_hant-en", L"en-ja"}},
        {L"zh", L"zh-CN", {}},
        {L"en", L"en", {}},
        {L"", L"en", {}},
        {L"EN", L"ru", {L"en-ru"}},
        {L"ja", L"en", {L"ja-en"}},
        {L"auto", L"zh-CN", {L"auto-en", L"en-zh"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offlinePairRoute(c.source, c.target), c.route) << testing::PrintToString(c.source) << " to "
                                                                 << testing::PrintToString(c.target);
}
