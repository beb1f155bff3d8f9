#pragma once
// The records of one translation: what a caller asks for and what a provider or the service answers.
#include <array>
#include <string>

struct TranslateRequest {
    std::wstring text;             // one line, or a group of lines joined by "\n"
    std::wstring source = L"auto"; // "auto" or empty: detect
    std::wstring target = L"zh-CN";
    std::wstring provider;         // a provider id; empty: the configured provider
    std::wstring tone;             // Microsoft tone, filled only for "microsoft"
};

struct TranslateResult {
    bool ok = false;
    bool partial = false;   // a batch where some lines were translated and some failed
    std::wstring text;
    std::wstring detected;  // source language the provider reported; empty for a batch
    std::wstring provider;  // id of the provider that produced the text
    std::wstring error;     // failure text; for a batch the first failure
};

namespace TranslateProvider {
inline constexpr const wchar_t* kYoudao = L"youdao";
inline constexpr const wchar_t* kBaidu = L"baidu";
inline constexpr const wchar_t* kIndex = L"index";
inline constexpr const wchar_t* kMicrosoft = L"microsoft";
inline constexpr const wchar_t* kGoogle = L"google";
inline constexpr const wchar_t* kOffline = L"offline";

struct Entry {
    const wchar_t* id;
    const char* labelKey;  // language key of the settings centre's label
};
// In the order the settings centre offers them.
inline constexpr std::array<Entry, 6> kAll = {{{kYoudao, "setting.fnTransYoudao"},
                                               {kBaidu, "setting.fnTransBaidu"},
                                               {kIndex, "setting.fnTransIndex"},
                                               {kMicrosoft, "setting.fnTransMs"},
                                               {kGoogle, "setting.fnTransGoogle"},
                                               {kOffline, "setting.fnTransOffline"}}};
}  // namespace TranslateProvider
