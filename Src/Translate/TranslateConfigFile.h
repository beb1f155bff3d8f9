#pragma once
// The engine configuration "config.intgemm8bitalpha.yml" of one translation direction.
#include <string>

// Each UTF-16 unit below 128 as it is, every other unit as '?'.
std::string narrowAscii(const std::wstring& text);
// The configuration naming the bare file names of the direction's folder, LF line ends; false when the file
// cannot be written.
bool writeTranslateConfig(const std::wstring& path, const std::wstring& model, const std::wstring& srcVocab,
                          const std::wstring& trgVocab, const std::wstring& lexicon);
