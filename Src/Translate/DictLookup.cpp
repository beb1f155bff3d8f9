/*
 * Looks a word up at the online dictionary and turns its loosely shaped JSON into a DictEntry. A
 * look-up is answered from the cache if possible; otherwise a detached worker fetches and parses
 * the primary form, then the fallback form if nothing was found. The worker's result goes back
 * through the dispatcher queue, where it is cached and handed to the callback. The cache has no
 * lock, so the worker itself must not touch it. The parsing helpers take and return optionals, so
 * a chain of members can be read without a check at each step.
 */
#include "Translate/DictLookup.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "Core/AppContext.h"
#include "Core/ComponentSources.h"
#include "Core/Http.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Lang.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"
#include "Nimb/Runtime/DetachedThread.h"

using Rt::JsonArray;
using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

namespace {

constexpr const wchar_t* kUserAgent =
    L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
    L"Safari/537.36";
constexpr size_t kMaxPhrases = 8;
constexpr const wchar_t* kJoin = L"\xFF1B";  // full-width semicolon

// ---- reading the answer; a missing parent gives nothing at every step

std::optional<JsonObject> memberObject(const std::optional<JsonObject>& parent, const wchar_t* key) {
    if (!parent) return std::nullopt;
    const JsonValue* v = parent->find(key);
    if (!v) return std::nullopt;
    if (v->ValueType() == JsonValueType::Object) return v->GetObject();
    // An object may also arrive wrapped in an array, and then its first element is taken:
    // {"l":[{"i":"x"}]} reads the same as {"l":{"i":"x"}}.
    if (v->ValueType() == JsonValueType::Array) {
        JsonArray array = v->GetArray();
        if (array.Size() > 0 && array.GetAt(0).ValueType() == JsonValueType::Object) return array.GetObjectAt(0);
    }
    return std::nullopt;
}

// Stricter than memberObject: a lone object where a list is expected gives nothing and is not
// treated as a list of one.
std::optional<JsonArray> memberArray(const std::optional<JsonObject>& parent, const wchar_t* key) {
    if (!parent) return std::nullopt;
    const JsonValue* v = parent->find(key);
    if (v && v->ValueType() == JsonValueType::Array) return v->GetArray();
    return std::nullopt;
}

// The default stands in for a missing or non-string member only. A string that is present but
// empty comes back empty.
std::wstring memberText(const std::optional<JsonObject>& parent, const wchar_t* key, const std::wstring& def = {}) {
    if (!parent) return def;
    const JsonValue* v = parent->find(key);
    return v && v->ValueType() == JsonValueType::String ? v->GetString() : def;
}

// Skipping empty pieces keeps the separators single: "a", "" and "b" give a and b with one
// semicolon between them.
void joinedAppend(std::wstring& target, const std::wstring& piece) {
    if (piece.empty()) return;
    if (!target.empty()) target += kJoin;
    target += piece;
}

// Accepts a string or an array of strings, whose elements are joined. Other types give empty text,
// and elements that are not strings are skipped.
std::wstring valueText(const JsonValue& value) {
    if (value.ValueType() == JsonValueType::String) return value.GetString();
    std::wstring text;
    if (value.ValueType() == JsonValueType::Array)
        for (const JsonValue& element : value.GetArray())
            if (element.ValueType() == JsonValueType::String) joinedAppend(text, element.GetString());
    return text;
}

// parent.a.b.c: every member but the last as object, the last as text.
std::wstring chainText(std::optional<JsonObject> parent, std::initializer_list<const wchar_t*> path,
                       const std::wstring& def) {
    // The path must hold at least one key, since the last one is read unconditionally. For
    // {"headword", "l", "i"} the loop steps through "headword" and "l", and "i" is read as text.
    auto last = path.end() - 1;
    for (auto it = path.begin(); it != last; ++it) parent = memberObject(parent, *it);
    return memberText(parent, *last, def);
}

// Takes each sense's meaning from the nested form tr[].l.i, or from the plain "tran" text when
// that gives nothing. Senses without a meaning are dropped; a missing part of speech is kept as
// empty text.
void readSenses(const JsonObject& word, DictEntry& entry) {
    std::optional<JsonArray> trs = memberArray(word, L"trs");
    if (!trs) return;
    for (const JsonValue& element : *trs) {
        if (element.ValueType() != JsonValueType::Object) continue;
        JsonObject sense = element.GetObject();
        std::wstring pos = Nimb::trim(memberText(sense, L"pos"), Nimb::kSpaceTabNewline);
        std::wstring meaning;
        if (std::optional<JsonArray> tr = memberArray(sense, L"tr"))
            for (const JsonValue& item : *tr) {
                if (item.ValueType() != JsonValueType::Object) continue;
                std::optional<JsonObject> l = memberObject(item.GetObject(), L"l");
                if (l && l->find(L"i")) joinedAppend(meaning, valueText(*l->find(L"i")));
            }
        if (meaning.empty()) meaning = Nimb::trim(memberText(sense, L"tran"), Nimb::kSpaceTabNewline);
        if (meaning.empty()) continue;
        DictEntry::Pair pair{pos, meaning};
        // Both halves of the pair are compared, so the same meaning under another part of speech
        // remains a sense of its own.
        if (std::find(entry.senses.begin(), entry.senses.end(), pair) == entry.senses.end())
            entry.senses.push_back(std::move(pair));
    }
}

// Keeps a form only when it has both name and value. An element without "wf" yields an empty
// optional, which reads as two empty texts and is dropped by the same test.
void readForms(const JsonObject& word, DictEntry& entry) {
    std::optional<JsonArray> wfs = memberArray(word, L"wfs");
    if (!wfs) return;
    for (const JsonValue& element : *wfs) {
        if (element.ValueType() != JsonValueType::Object) continue;
        std::optional<JsonObject> form = memberObject(element.GetObject(), L"wf");
        std::wstring name = Nimb::trim(memberText(form, L"name"), Nimb::kSpaceTabNewline);
        std::wstring value = Nimb::trim(memberText(form, L"value"), Nimb::kSpaceTabNewline);
        if (!name.empty() && !value.empty()) entry.forms.emplace_back(name, value);
    }
}

void readPhrases(const std::optional<JsonObject>& root, DictEntry& entry) {
    // The key occurs twice: the outer "phrs" is an object and the inner one is its list.
    std::optional<JsonArray> list = memberArray(memberObject(root, L"phrs"), L"phrs");
    if (!list) return;
    for (const JsonValue& element : *list) {
        // The limit counts phrases kept, not elements seen, so entries without a headword do not
        // use it up.
        if (entry.phrases.size() >= kMaxPhrases) break;
        if (element.ValueType() != JsonValueType::Object) continue;
        std::optional<JsonObject> phrase = memberObject(element.GetObject(), L"phr");
        std::wstring headword = chainText(phrase, {L"headword", L"l", L"i"}, L"");
        std::wstring translation;
        std::optional<JsonArray> trs = memberArray(phrase, L"trs");
        // Only the first translation is read. When there is none, the phrase is still kept with an
        // empty translation.
        if (trs && trs->Size() > 0 && trs->GetAt(0).ValueType() == JsonValueType::Object)
            translation = chainText(trs->GetObjectAt(0), {L"tr", L"l", L"i"}, L"");
        if (!headword.empty()) entry.phrases.emplace_back(headword, translation);
    }
}

std::wstring dictUrl(const std::wstring& path, const std::wstring& word) {
    // The encoded word is widened byte by byte below, which is correct only while the encoding is
    // plain ASCII.
    std::string encoded = urlEncode(word);
    return serviceHost(L"dict") + path + std::wstring(encoded.begin(), encoded.end());
}

// Runs on the dispatcher queue. The entry is stored before the callback is called, so a callback
// that looks the same word up again already hits the cache. A failed look-up is not stored and is
// fetched anew next time.
void finishLookup(const std::wstring& key, const DictEntry& entry, const DictCallback& callback) {
    if (entry.found) dictCache()[key] = entry;
    if (callback) callback(entry);
}

}  // namespace

std::map<std::wstring, DictEntry>& dictCache() {
    static std::map<std::wstring, DictEntry> cache;
    return cache;
}

DictTexts DictTexts::current() { return {tr(L"setting.dictEmpty"), tr(L"setting.dictNotFound"), tr(L"setting.dictFailed")}; }

DictEntry parseDictResponse(const std::string& body, const std::wstring& query) {
    return parseDictResponse(body, query, DictTexts::current());
}

// Builds the entry in a fixed order: the quick translation and echoed word first, then the
// dictionary part, then the phrases. The translation made from senses and the found flag come last
// because they depend on what was read before. It reads no shared state beyond its arguments, so a
// worker can call it with messages taken earlier.
DictEntry parseDictResponse(const std::string& body, const std::wstring& query, const DictTexts& texts) {
    DictEntry entry;
    entry.word = query;
    JsonObject parsed;
    // TryParse reports a malformed body through its return value, so no exception has to be caught
    // on the worker.
    if (!JsonObject::TryParse(utf8BodyToText(body), parsed)) {
        entry.error = texts.empty;
        return entry;
    }
    std::optional<JsonObject> root = parsed;
    if (std::optional<JsonObject> fanyi = memberObject(root, L"fanyi")) {
        entry.translation = memberText(fanyi, L"tran");
        std::wstring input = memberText(fanyi, L"input");
        // An empty echo must not wipe out the query already stored as the word.
        if (!input.empty()) entry.word = input;
    }
    if (std::optional<JsonObject> ec = memberObject(root, L"ec")) {
        std::optional<JsonArray> words = memberArray(ec, L"word");
        if (words && words->Size() > 0 && words->GetAt(0).ValueType() == JsonValueType::Object) {
            JsonObject word = words->GetObjectAt(0);
            // Reached only when both the query and the echo were empty.
            if (entry.word.empty()) entry.word = chainText(word, {L"return-phrase", L"l", L"i"}, query);
            entry.ukPhone = memberText(word, L"ukphone");
            entry.usPhone = memberText(word, L"usphone");
            readSenses(word, entry);
            readForms(word, entry);
        }
        if (std::optional<JsonArray> exams = memberArray(ec, L"exam_type"))
            for (const JsonValue& exam : *exams)
                if (exam.ValueType() == JsonValueType::String) entry.examTypes.push_back(exam.GetString());
    }
    readPhrases(root, entry);
    // Without a quick translation, one is made from the first two senses: ("n.", "book") and
    // ("v.", "reserve") give "n. book" and "v. reserve" joined by the separator. A sense with no
    // part of speech adds its meaning alone.
    if (entry.translation.empty())
        for (size_t k = 0; k < entry.senses.size() && k < 2; ++k) {
            const auto& [pos, meaning] = entry.senses[k];
            joinedAppend(entry.translation, pos.empty() ? meaning : pos + L" " + meaning);
        }
    // Phonetics, word forms or exam types alone do not make an entry found.
    entry.found = !entry.translation.empty() || !entry.senses.empty() || !entry.phrases.empty();
    if (!entry.found) entry.error = texts.notFound;
    return entry;
}

std::string dictGet(const std::wstring& url) {
    std::unique_ptr<HttpClient> client = createHttpClient(kUserAgent);
    HttpHeaders headers{{L"Referer", serviceHost(L"dict") + L"/"}, {L"Accept", L"application/json,text/plain,*/*"}};
    HttpResponse response = httpRequest(*client, L"GET", url, nullptr, L"", headers);
    return response.ok ? response.body : std::string();
}

void DictLookup::lookup(const std::wstring& word, DictCallback callback) {
    // The shared pointer is copied into the worker and keeps the queue alive until the answer has
    // been posted. Without a queue there is no thread to answer on, so the callback is not called.
    std::shared_ptr<Rt::DispatcherQueue> queue = AppContext::instance ? AppContext::instance->dispatcherQueue : nullptr;
    if (!queue) return;
    std::wstring w = Nimb::trim(word, Nimb::kSpaceTabNewline);
    if (w.empty()) {
        DictEntry entry;
        entry.error = tr(L"setting.dictNotFound");
        // Even an answer known at once goes through the queue, so callers see the same order of
        // events as for a fetched word.
        queue->TryEnqueue([entry, callback] {
            if (callback) callback(entry);
        });
        return;
    }
    // Only the cache key is lower-cased. "Apple" is requested as typed but stored under "apple",
    // so a later "APPLE" finds it.
    std::wstring key = w;
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    auto cached = dictCache().find(key);
    if (cached != dictCache().end()) {
        // The entry is copied into the task, which therefore does not depend on the map staying
        // unchanged until it runs.
        queue->TryEnqueue([entry = cached->second, callback] {
            if (callback) callback(entry);
        });
        return;
    }
    // The worker reads neither the configuration nor the language table: both are taken here.
    Rt::runDetached([queue, w, key, callback, texts = DictTexts::current(), settings = WorkerSettings::take()] {
        // Declared first so that it stays in force for both requests.
        WorkerSettingsScope scope(settings);
        DictEntry entry;
        std::string body = dictGet(dictUrl(L"/jsonapi_s?doctype=json&jsonversion=4&q=", w));
        if (!body.empty()) entry = parseDictResponse(body, w, texts);
        // Taken when the first request failed, its body did not parse or it held nothing usable.
        if (!entry.found) {
            std::string body2 = dictGet(dictUrl(L"/jsonapi?q=", w));
            DictEntry second = body2.empty() ? DictEntry() : parseDictResponse(body2, w, texts);
            // The second answer replaces the first only if it found something; otherwise the first
            // answer's word and message stay.
            if (second.found) entry = std::move(second);
            // The error is still empty here only if the first request brought no body. The failure
            // message is then used, even if the second body was parsed and gave a message of its
            // own.
            if (!entry.found && entry.error.empty()) entry.error = texts.failed;
        }
        queue->TryEnqueue([key, entry, callback] { finishLookup(key, entry, callback); });
    });
}
