/*
 * Writes the YAML configuration for one translation direction, where only the model, the two
 * vocabularies and the lexicon vary. The names pass through narrowAscii first, so the file is pure
 * ASCII.
 */
#include "Translate/TranslateConfigFile.h"

#include <filesystem>
#include <fstream>

std::string narrowAscii(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    // Works unit by unit, so a character outside the basic plane becomes two question marks.
    for (wchar_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

bool writeTranslateConfig(const std::wstring& path, const std::wstring& model, const std::wstring& srcVocab,
                          const std::wstring& trgVocab, const std::wstring& lexicon) {
    // Binary mode keeps Windows from turning LF into CR LF; an older file is replaced.
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "relative-paths: true\n"
        << "models:\n"
        << "- " << narrowAscii(model) << "\n"
        << "vocabs:\n"
        << "- " << narrowAscii(srcVocab) << "\n"
        << "- " << narrowAscii(trgVocab) << "\n"
        << "shortlist:\n"
        << "- " << narrowAscii(lexicon) << "\n"
        << "- false\n"
        << "beam-size: 1\n"
        << "normalize: 1.0\n"
        << "word-penalty: 0\n"
        << "max-length-break: 128\n"
        << "mini-batch-words: 1024\n"
        << "workspace: 128\n"
        << "max-length-factor: 2.0\n"
        << "skip-cost: true\n"
        << "cpu-threads: 0\n"
        << "quiet: true\n"
        << "quiet-translation: true\n"
        << "gemm-precision: int8shiftAlphaAll\n"
        << "alignment: soft\n";
    // Closing flushes the buffer, so a write error such as a full disk may show only now; the
    // stream is tested afterwards.
    out.close();
    return bool(out);
}
