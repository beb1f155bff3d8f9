/*
 * Constant wide strings for the About page: four addresses are handed to the shell, while the
 * channel number is shown as label text.
 */
#pragma once
// The project's pages that the About page opens.

inline constexpr const wchar_t* kRepoUrl = L"https://github.com/korvane/korvane";
inline constexpr const wchar_t* kIssuesUrl = L"https://github.com/korvane/korvane/issues";
inline constexpr const wchar_t* kReleasesUrl = L"https://github.com/korvane/korvane/releases";
inline constexpr const wchar_t* kCommunityUrl = L"https://pd.qq.com/s/korvane";
inline constexpr const wchar_t* kCommunityChannel = L"korvane2026";
