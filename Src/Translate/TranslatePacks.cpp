/*
 * Builds the fixed catalogue of language packs once and answers, by looking at the disk, which of
 * them are complete. Each pack holds two directions, and each direction is a folder whose files
 * are recognised by prefix and suffix. The installed checks build on one another, from direction
 * to pack and from direction to language route. Their answers are not cached, so each query reads
 * the folders again.
 */
#include "Translate/TranslatePacks.h"

#include <windows.h>

#include <filesystem>

#include "Core/ComponentSources.h"
#include "Translate/LanguageCodes.h"
#include "Translate/OfflineTranslator.h"
#include "Nimb/Files.h"

namespace fs = std::filesystem;

namespace {

// Compared with a strict greater-than, so a file of exactly 8388608 bytes still counts as not
// installed.
constexpr uintmax_t kMinEngineBytes = 8388608;

// Fills only one vocabulary form, the shared path or the two split ones; the paths left empty tell
// the forms apart.
TranslateDirection makeDirection(const std::wstring& pair, const std::wstring& tag, bool sharedVocab,
                                 const ComponentSources& sources) {
    auto run = sources.translateModelRuns.find(pair);
    // A run name adds one folder level: with run "r1", en-zh gives models/en-zh/r1/exported. A
    // missing or empty run gives models/en-zh/exported, without a doubled slash.
    std::wstring folder = L"models/" + pair +
                          (run != sources.translateModelRuns.end() && !run->second.empty() ? L"/" + run->second : L"") +
                          L"/exported";
    TranslateDirection d;
    d.pair = pair;
    d.modelPath = folder + L"/model." + tag + L".intgemm.alphas.bin.gz";
    d.lexPath = folder + L"/lex.50.50." + tag + L".s2t.bin.gz";
    if (sharedVocab) {
        d.vocabPath = folder + L"/vocab." + tag + L".spm.gz";
    } else {
        d.srcVocabPath = folder + L"/srcvocab." + tag + L".spm.gz";
        d.trgVocabPath = folder + L"/trgvocab." + tag + L".spm.gz";
    }
    return d;
}

std::vector<TranslatePack> buildCatalog() {
    struct Row {
        const wchar_t* pair;
        const wchar_t* tag;
        bool shared;
    };
    struct PackRows {
        const wchar_t* id;
        Row rows[2];
    };
    // The first row is also the fallback of findTranslatePack for an unknown id. The vocabulary
    // flag belongs to the direction, not to the pack: zh-en is shared while en-zh is split.
    static const PackRows table[] = {
        {L"zh-en", {{L"zh-en", L"zhen", true}, {L"en-zh", L"enzh", false}}},
        {L"zh-Hant", {{L"zh_hant-en", L"zh_hanten", false}, {L"en-zh_hant", L"enzh_hant", false}}},
        {L"ru", {{L"ru-en", L"ruen", true}, {L"en-ru", L"enru", true}}},
        {L"ko", {{L"ko-en", L"koen", true}, {L"en-ko", L"enko", true}}},
        {L"ja", {{L"ja-en", L"jaen", true}, {L"en-ja", L"enja", false}}},
        {L"fr", {{L"fr-en", L"fren", true}, {L"en-fr", L"enfr", true}}},
        {L"es", {{L"es-en", L"esen", true}, {L"en-es", L"enes", true}}},
        {L"de", {{L"de-en", L"deen", true}, {L"en-de", L"ende", true}}},
    };
    ComponentSources sources = componentSources();
    std::vector<TranslatePack> packs;
    for (const PackRows& p : table) {
        TranslatePack pack{p.id, {}};
        for (const Row& r : p.rows) pack.directions.push_back(makeDirection(r.pair, r.tag, r.shared, sources));
        packs.push_back(std::move(pack));
    }
    return packs;
}

bool hasAffixes(const std::wstring& name, const wchar_t* prefix, const wchar_t* suffix) {
    std::wstring p = prefix, s = suffix;
    // The length test keeps prefix and suffix from overlapping and the subtraction from wrapping.
    // "model.bin" has 9 characters against 6 + 4, so it is not taken for a model.
    return name.size() >= p.size() + s.size() && name.compare(0, p.size(), p) == 0 &&
           name.compare(name.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

const std::vector<TranslatePack>& translatePackCatalog() {
    // Initialised once even when several threads arrive together, and not changed afterwards, so
    // pointers from findTranslatePack stay valid while the program runs.
    static const std::vector<TranslatePack> catalog = buildCatalog();
    return catalog;
}

const TranslatePack* findTranslatePack(const std::wstring& id) {
    const std::vector<TranslatePack>& catalog = translatePackCatalog();
    for (const TranslatePack& pack : catalog)
        if (pack.id == id) return &pack;
    return catalog.empty() ? nullptr : &catalog.front();
}

std::wstring translateDirectionDir(const std::wstring& pair) { return translateDir() + L"\\models\\" + pair; }

DirectionFiles scanDirectionFiles(const std::wstring& folder) {
    DirectionFiles files;
    std::error_code ec;
    // With the error_code overloads a missing folder does not throw: the loop never starts and the
    // names stay empty. An error midway ends the scan with what was found so far. A file still
    // ending in .gz matches no suffix.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        std::wstring name = it->path().filename().wstring();
        if (hasAffixes(name, L"model.", L".bin")) files.model = name;
        else if (hasAffixes(name, L"lex.", L".bin")) files.lexicon = name;
        else if (hasAffixes(name, L"vocab.", L".spm")) files.vocab = name;
        else if (hasAffixes(name, L"srcvocab.", L".spm")) files.srcVocab = name;
        else if (hasAffixes(name, L"trgvocab.", L".spm")) files.trgVocab = name;
    }
    return files;
}

bool isOfflineEngineInstalled() {
    std::error_code ec;
    fs::path dll = offlineEngineDllPath();
    if (!fs::is_regular_file(dll, ec)) return false;
    uintmax_t size = fs::file_size(dll, ec);
    return !ec && size > kMinEngineBytes;
}

bool isTranslateDirectionInstalled(const std::wstring& pair) {
    std::wstring folder = translateDirectionDir(pair);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    DirectionFiles files = scanDirectionFiles(folder);
    // One half of a split vocabulary is not enough; either the shared file or both split files
    // must be there.
    bool vocabularies = !files.vocab.empty() || (!files.srcVocab.empty() && !files.trgVocab.empty());
    return !files.model.empty() && !files.lexicon.empty() && vocabularies &&
           fs::exists(folder + L"\\config.intgemm8bitalpha.yml", ec);
}

bool isTranslatePackInstalled(const std::wstring& id) {
    const TranslatePack* pack = findTranslatePack(id);
    if (!pack || pack->directions.empty()) return false;
    for (const TranslateDirection& d : pack->directions)
        if (!isTranslateDirectionInstalled(d.pair)) return false;
    return true;
}

bool isOfflinePairReady(const std::wstring& source, const std::wstring& target) {
    if (!isOfflineEngineInstalled()) return false;
    std::vector<std::wstring> route = offlinePairRoute(source, target);
    if (route.empty()) return false;
    for (const std::wstring& pair : route)
        if (!isTranslateDirectionInstalled(pair)) return false;
    return true;
}

void removeTranslatePack(const std::wstring& id) {
    const TranslatePack* pack = findTranslatePack(id);
    if (!pack) return;
    // Comes before the deletions because Windows refuses to delete a library that is still loaded.
    unloadOfflineTranslator();
    for (const TranslateDirection& d : pack->directions) deleteTree(translateDirectionDir(d.pair));
    // Compares with pack->id, not id, since an unknown id has been resolved to the first pack.
    // Only a complete other pack keeps the translate folder.
    for (const TranslatePack& other : translatePackCatalog())
        if (other.id != pack->id && isTranslatePackInstalled(other.id)) return;
    deleteTree(translateDir());
}
