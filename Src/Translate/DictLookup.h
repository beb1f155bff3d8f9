#pragma once
// Word look-up in the online dictionary: the parsed entry, the request and the process-wide cache of found
// entries. Results reach the caller on the UI thread through the application's dispatcher queue.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Translate/ProviderText.h"

struct DictEntry {
    using Pair = std::pair<std::wstring, std::wstring>;
    std::wstring word;         // the looked-up word, or the service's echo of it
    std::wstring translation;  // the quick translation, else the first two senses
    std::wstring usPhone;
    std::wstring ukPhone;
    std::vector<std::wstring> examTypes;
    std::vector<Pair> senses;   // (part of speech, meaning), distinct, in service order
    std::vector<Pair> forms;    // (name, value)
    std::vector<Pair> phrases;  // (phrase, translation), at most 8
    std::wstring error;         // already localised; empty when found
    bool found = false;
};

using DictCallback = std::function<void(const DictEntry&)>;

class DictLookup {
public:
    // Called on the UI thread; returns at once. The callback runs later on the UI thread (never without an
    // application object); found entries are cached for the rest of the run.
    static void lookup(const std::wstring& word, DictCallback callback);
};

// The cache of found entries by the trimmed word with A-Z lower-cased. Used on the UI thread only.
std::map<std::wstring, DictEntry>& dictCache();
// The look-up's messages in the current language, taken on the UI thread for a worker.
struct DictTexts {
    std::wstring empty, notFound, failed;
    static DictTexts current();
};
// Parses one answer of the service (primary or fallback form) for the query, with the messages given or those of
// the current language (UI thread only).
DictEntry parseDictResponse(const std::string& body, const std::wstring& query);
DictEntry parseDictResponse(const std::string& body, const std::wstring& query, const DictTexts& texts);
// One GET with the dictionary's headers; the body when the answer is a success, else empty.
std::string dictGet(const std::wstring& url);
