#pragma once
// The catalogue of downloadable offline language packs and what of them is installed.
#include <string>
#include <vector>

struct TranslateDirection {
    std::wstring pair;          // direction name and folder name under "models", e.g. "en-zh"
    std::wstring modelPath;     // relative paths of the gzip files in the model bucket
    std::wstring lexPath;
    std::wstring vocabPath;     // shared vocabulary; empty for split ones
    std::wstring srcVocabPath;  // split vocabularies; empty for a shared one
    std::wstring trgVocabPath;
};

struct TranslatePack {
    std::wstring id;
    std::vector<TranslateDirection> directions;
};

// The eight packs, built once on first use.
const std::vector<TranslatePack>& translatePackCatalog();
// The pack with this id; the first pack for an id that names none; null only for an empty catalogue.
const TranslatePack* findTranslatePack(const std::wstring& id);

// The engine library is a regular file larger than 8 MiB.
bool isOfflineEngineInstalled();
bool isTranslateDirectionInstalled(const std::wstring& pair);
bool isTranslatePackInstalled(const std::wstring& id);
// The engine and every direction between the two languages are installed.
bool isOfflinePairReady(const std::wstring& source, const std::wstring& target);
// Removes the pack's directions; with no other pack left installed, the whole translate folder.
void removeTranslatePack(const std::wstring& id);

// <translate folder>\models\<pair>
std::wstring translateDirectionDir(const std::wstring& pair);

// Bare names of the model files found in a direction folder; a later match replaces an earlier one.
struct DirectionFiles {
    std::wstring model, lexicon, vocab, srcVocab, trgVocab;
};
DirectionFiles scanDirectionFiles(const std::wstring& folder);
