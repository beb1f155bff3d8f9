#pragma once
// Language codes ("zh-CN", "en", "ja" ... and "auto") and the scripts a text is written in. No state: thread-safe.
#include <cstdint>
#include <string>
#include <vector>

struct ScriptCounts {
    int32_t kana = 0;
    int32_t hangul = 0;
    int32_t cjk = 0;
    int32_t cyrillic = 0;
    int32_t latin = 0;
    int32_t total() const { return kana + hangul + cjk + cyrillic + latin; }
};

// "zh", "zh-CN", "ZH-tw" ...: at least two characters starting with z and h in either case.
bool isChineseCode(const std::wstring& code);
// Counts the kana, Hangul, CJK ideographs, Cyrillic and ASCII letters; surrogate pairs count as nothing.
ScriptCounts countScripts(const std::wstring& text);
// A guess of the text's language: "ja", "ko", "ru", "en" or "zh-CN"; empty when no letter is counted.
std::wstring detectLanguage(const std::wstring& text);
// The share (0..1) of the counted characters that belong to the language's script.
float languageMatchRatio(const std::wstring& code, const std::wstring& text);
// The code the offline models use: "zh", "zh_hant", or the code in lower case.
std::wstring offlineLanguageCode(const std::wstring& code);
// The model directions ("zh-en", "en-ja" ...) that take source to target, through English when neither is English;
// empty when a code is empty or both name the same language.
std::vector<std::wstring> offlinePairRoute(const std::wstring& source, const std::wstring& target);
