#pragma once
// Small stateless helpers shared by the whole program: text conversion, decoding and trimming, clipboard text,
// raw resources, key-string splitting and key names of hotkey chords.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Nimb {

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
// Decodes a text file's bytes: UTF-16LE after FF FE, else UTF-8 (an EF BB BF mark is skipped).
std::wstring decodeText(const void* data, size_t length);
std::wstring readTextFileWhole(const std::wstring& path);

// Every unit lower-cased with towlower (ASCII letters under the C locale).
std::wstring toLower(std::wstring text);
// Letters folded as Windows compares paths and names (CharLowerBuff: every letter with a lower-case form).
std::wstring foldCase(std::wstring text);

// Sets of characters for trim: which characters count as blanks is each caller's choice.
inline constexpr std::wstring_view kSpace = L" ";
inline constexpr std::wstring_view kSpaceTab = L" \t";
inline constexpr std::wstring_view kSpaceTabNewline = L" \t\r\n";
// What the C locale's isspace accepts: blank, tab, LF, VT, FF and CR.
inline constexpr std::wstring_view kAsciiSpace = L" \t\n\v\f\r";
inline constexpr std::wstring_view kLineEnds = L"\r\n";
// Every character iswspace counts as white space (Unicode's spaces too).
bool isAnySpace(wchar_t c);

// The text without leading and trailing characters of the set (or for which isBlank holds).
std::wstring trim(std::wstring_view text, std::wstring_view blanks);
std::wstring trim(std::wstring_view text, bool (*isBlank)(wchar_t));
// The text without trailing characters of the set.
std::wstring trimEnd(std::wstring_view text, std::wstring_view blanks);

// Opens the clipboard for the owner, waiting up to about a second while another program holds it (clipboard
// managers and readers open it briefly, and a busy machine can keep them holding it for a while).
bool openClipboard(HWND owner = nullptr);
// Tests only: the pause between two of the 50 tries of opening, writing and reading the clipboard (20 ms).
extern unsigned clipboardOpenPauseMs;
// Empties the clipboard and lets put set its data (true when all of it is set), trying again within the same second
// while the clipboard cannot be opened or is taken over before the data is in. False when it never went in.
bool writeClipboard(const std::function<bool()>& put, HWND owner = nullptr);
bool setClipboardText(const std::wstring& text, HWND owner = nullptr);
// Opens the clipboard and lets take read it, within the same second while the clipboard cannot be opened or is taken
// over during the read; take then runs again from the start. False when no read went through.
bool readClipboard(const std::function<void()>& take, HWND owner = nullptr);
// The clipboard's text; empty when it holds none or cannot be read.
std::wstring getClipboardText();

// RT_RCDATA resource of the executable; (0, nullptr) when missing. The data live as long as the process.
std::pair<uint32_t, const void*> loadResourceData(const std::wstring& name);

std::vector<std::wstring> splitString(const std::wstring& text, wchar_t separator);
// The pieces between separators, empty ones left out.
std::vector<std::wstring> splitNonEmpty(const std::wstring& text, wchar_t separator);
// Virtual-key code of a lower-case key name of a chord ("a", "f5", "num 7", "pageup"), 0 when unknown.
unsigned vkFromKeyName(const std::wstring& name);

}  // namespace Nimb
