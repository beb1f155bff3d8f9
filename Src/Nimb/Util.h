#pragma once
// Small stateless helpers shared by the whole program: text conversion and decoding, clipboard text,
// raw resources, key-string splitting and key names of hotkey chords.
#include <cstdint>
#include <string>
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

bool setClipboardText(const std::wstring& text);
std::wstring getClipboardText();

// RT_RCDATA resource of the executable; (0, nullptr) when missing. The data live as long as the process.
std::pair<uint32_t, const void*> loadResourceData(const std::wstring& name);

std::vector<std::wstring> splitString(const std::wstring& text, wchar_t separator);
// The pieces between separators, empty ones left out.
std::vector<std::wstring> splitNonEmpty(const std::wstring& text, wchar_t separator);
// Virtual-key code of a lower-case key name of a chord ("a", "f5", "num 7", "pageup"), 0 when unknown.
unsigned vkFromKeyName(const std::wstring& name);

}  // namespace Nimb
