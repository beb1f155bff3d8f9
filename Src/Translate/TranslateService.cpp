/*
 * Turns a list of lines into one translated text of the same line count, on a worker thread. A
 * batch settles its languages, marks the lines that need work, sends neighbouring lines in groups
 * and puts the answers back by index. Each online attempt runs on a further thread while the batch
 * worker blocks for its answer; the offline engine is called on the batch worker itself. The
 * provider list is shared by all groups of a batch and reordered by success. Settings travel with
 * each new thread as a snapshot.
 */
#include "Translate/TranslateService.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "Core/Setting.h"
#include "Core/WorkerSettings.h"
#include "Nimb/Util.h"
#include "Translate/LanguageCodes.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/OnlineProviders.h"
#include "Translate/TranslatePacks.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace {

constexpr size_t kMaxGroupLines = 20;
// Counts wchar_t units of the lines themselves; the "\n" joints are not included.
constexpr size_t kMaxGroupUnits = 4000;
constexpr const wchar_t* kUnknownError = L"未知错误";

// Compared in lower case by resolveProvider, so new entries must be written in lower case.
const wchar_t* const kRetiredProviders[] = {L"ai",       L"custom", L"qwen-flash", L"qwen-plus",
                                            L"deepseek-v4-flash", L"yandex", L"bing",   L"deepl"};

struct LineState {
    bool needsTranslation = true;
    std::wstring lang;  // the source language used for the line
};

// Joins the half-open range [from, to), which matches the i and j of a group.
std::wstring joinLines(const std::vector<std::wstring>& lines, size_t from, size_t to) {
    std::wstring text;
    for (size_t k = from; k < to; ++k) {
        if (k > from) text += L'\n';
        text += lines[k];
    }
    return text;
}

// Pieces at every "\n", one trailing "\r" removed from each; the piece after a final "\n" counts.
std::vector<std::wstring> splitLines(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        // The piece count is one more than the number of "\n", so "a\r\nb" gives two pieces, "a\n"
        // gives "a" and an empty one, and empty text gives one empty piece. translateBatch relies
        // on this count to match answers to lines.
        size_t end = text.find(L'\n', start);
        std::wstring piece = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!piece.empty() && piece.back() == L'\r') piece.pop_back();
        pieces.push_back(std::move(piece));
        if (end == std::wstring::npos) return pieces;
        start = end + 1;
    }
}

bool fileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> providerList(const std::wstring& first, const std::wstring& source,
                                       const std::wstring& target) {
    // With the engine and the route installed, an offline choice stands alone, so the text is not
    // passed to an online provider even when the engine fails.
    if (first == TranslateProvider::kOffline && isOfflinePairReady(source, target)) return {first};
    std::vector<std::wstring> list{first};
    // Skips ids already listed, so the chosen provider is not tried twice. A first of "google"
    // gives google, youdao, baidu, index, microsoft, and offline last if the engine file exists.
    auto add = [&](const wchar_t* id) {
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    };
    for (const wchar_t* id : {TranslateProvider::kYoudao, TranslateProvider::kBaidu, TranslateProvider::kIndex,
                              TranslateProvider::kMicrosoft, TranslateProvider::kGoogle})
        add(id);
    if (fileExists(offlineEngineDllPath())) add(TranslateProvider::kOffline);
    return list;
}

// The batch's languages: an automatic source, or one the text plainly is not in, is detected from the whole text;
// a target the text already is in becomes English (for Chinese) or Chinese.
void settleBatchLanguages(TranslateRequest& req, const std::wstring& full, bool autoSource) {
    // When detection finds nothing the source keeps its value, which may still be "auto" or empty.
    // A stated source is overruled only with at least 8 counted characters and a match below 15 %,
    // so a short text cannot overturn the caller's choice.
    if (autoSource) {
        std::wstring detected = detectLanguage(full);
        if (!detected.empty()) req.source = detected;
    } else if (countScripts(full).total() >= 8 && languageMatchRatio(req.source, full) < 0.15f) {
        std::wstring detected = detectLanguage(full);
        if (!detected.empty()) req.source = detected;
    }
    // The codes must be equal as strings and 85 % of the text must match. Source and target both
    // "en" then give the target "zh-CN"; both "zh-CN" give "en".
    if (!req.source.empty() && req.source != L"auto" && req.source == req.target &&
        languageMatchRatio(req.target, full) >= 0.85f)
        req.target = isChineseCode(req.target) ? L"en" : L"zh-CN";
}

// Per line: whether it needs translating, and from which language. Lines already in the target language stay as
// they are and are counted in `alreadyDone`.
std::vector<LineState> lineStates(const std::vector<std::wstring>& lines, const TranslateRequest& req,
                                  bool autoSource, size_t& alreadyDone) {
    std::vector<LineState> states(lines.size());
    const bool cjkTarget = !req.target.empty() && (isChineseCode(req.target) || req.target == L"ja" || req.target == L"ko");
    for (size_t i = 0; i < lines.size(); ++i) {
        LineState& state = states[i];
        if (cjkTarget) {
            std::wstring d = detectLanguage(lines[i]);
            // For a Chinese target any Chinese variant counts as already done, so such lines are
            // not converted between scripts. Japanese and Korean targets need the exact code.
            if (!d.empty() && ((isChineseCode(req.target) && isChineseCode(d)) || d == req.target)) {
                state.needsTranslation = false;
                ++alreadyDone;
                continue;
            }
        }
        state.lang = req.source;
        // With a stated source the lines keep that one language and can share groups; only an
        // automatic source is refined line by line.
        if (autoSource) {
            int cjk = countScripts(lines[i]).cjk;
            std::wstring d = detectLanguage(lines[i]);
            if (!d.empty()) {
                state.lang = d;
                if (cjk == 0 && d == req.target) {
                    state.needsTranslation = false;
                    ++alreadyDone;
                    continue;
                }
            }
            // A line holding CJK characters but judged to be in the target language is sent as
            // Chinese, since equal source and target would leave nothing to translate.
            if (cjk >= 1 && state.lang == req.target) state.lang = L"zh-CN";
        }
    }
    return states;
}

// The end of the group of lines sent together from line i: the following lines to translate from the same
// language, at most kMaxGroupLines of them and kMaxGroupUnits characters (a first line may be longer).
size_t groupEnd(const std::vector<std::wstring>& lines, const std::vector<LineState>& states, size_t i) {
    size_t j = i, running = 0;
    // The first line is admitted whatever its length, so a line that needs translation gives at
    // least i + 1 and the caller's loop advances. Lines of 3000, 900 and 200 units make a group of
    // two: 3900 fits, 4100 does not.
    while (j < lines.size() && states[j].needsTranslation && states[j].lang == states[i].lang &&
           j - i < kMaxGroupLines && (j == i || running + lines[j].size() <= kMaxGroupUnits)) {
        running += lines[j].size();
        ++j;
    }
    return j;
}

// The lines joined by "\n"; line breaks inside a line become spaces.
std::wstring joinOutputLines(const std::vector<std::wstring>& out) {
    std::wstring text;
    for (size_t k = 0; k < out.size(); ++k) {
        std::wstring line = out[k];
        // Keeps line n of the result matched to line n of the input even when a provider returns
        // breaks inside one line.
        std::replace(line.begin(), line.end(), L'\r', L' ');
        std::replace(line.begin(), line.end(), L'\n', L' ');
        if (k > 0) text += L'\n';
        text += line;
    }
    return text;
}

}  // namespace

std::wstring TranslateService::resolveProvider(const std::wstring& provider) {
    std::wstring p = provider;
    if (p.empty()) {
        // A worker thread reads its settings snapshot; the live settings are asked only where no
        // snapshot is present. "youdao" remains when neither names a provider.
        if (const WorkerSettings* settings = workerSettings()) p = settings->translateProvider;
        else if (Setting::instance) p = Setting::instance->getFeatureString(L"translateProvider", L"youdao");
    }
    if (p.empty()) p = TranslateProvider::kYoudao;
    std::wstring lower = Nimb::toLower(p);
    for (const wchar_t* retired : kRetiredProviders)
        if (lower == retired) return TranslateProvider::kYoudao;
    return p;
}

void TranslateService::translate(std::vector<std::wstring> lines, const TranslateRequest& request,
                                 TranslateCallback done) {
    if (lines.empty()) {
        TranslateResult result;
        result.ok = true;
        result.provider = resolveProvider(request.provider);
        if (done) done(result);
        return;
    }
    auto* task = new BatchTask{std::move(lines), request, std::move(done)};
    // The capture is evaluated on the calling thread, so the batch works with the settings as they
    // were at the call. Ownership of the task passes to translateBatch.
    Rt::runDetached([task, settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        translateBatch(task);
    });
}

void TranslateService::translateBatch(BatchTask* task) {
    std::unique_ptr<BatchTask> owned(task);
    const std::vector<std::wstring>& lines = task->lines;
    const std::wstring full = joinLines(lines, 0, lines.size());
    TranslateRequest req = task->request;
    const bool autoSource = req.source.empty() || req.source == L"auto";
    // Must precede providerList, which asks whether the offline route exists for the settled
    // source and target.
    settleBatchLanguages(req, full, autoSource);

    const std::wstring first = resolveProvider(task->request.provider);
    std::vector<std::wstring> providers = providerList(first, req.source, req.target);

    TranslateResult batch;
    batch.ok = true;
    batch.provider = first;
    size_t translatedCount = 0;
    std::wstring firstError;

    // Lines already in the target language start the success count, so a batch made up only of
    // such lines ends as ok.
    const std::vector<LineState> states = lineStates(lines, req, autoSource, translatedCount);
    std::vector<std::wstring> out(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        if (!states[i].needsTranslation) out[i] = lines[i];

    // A failed line keeps its original text, so the output has no gaps, and only the first error
    // is kept.
    auto translateSingle = [&](size_t k) {
        TranslateRequest single = req;
        single.source = states[k].lang;
        single.text = lines[k];
        TranslateResult r = translateWithFallback(single, providers);
        if (r.ok) {
            out[k] = r.text;
            batch.provider = r.provider;
            ++translatedCount;
        } else {
            out[k] = lines[k];
            if (firstError.empty()) firstError = r.error.empty() ? kUnknownError : r.error;
        }
    };

    // Lines go in groups; a group whose answer does not come back with as many lines goes again line by line.
    for (size_t i = 0; i < lines.size();) {
        if (!states[i].needsTranslation) {
            ++i;
            continue;
        }
        const size_t j = groupEnd(lines, states, i);
        const size_t count = j - i;
        // A lone line skips the group attempt, which would send the same text twice on failure.
        if (count >= 2) {
            TranslateRequest group = req;
            group.source = states[i].lang;
            group.text = joinLines(lines, i, j);
            TranslateResult r = translateWithFallback(group, providers);
            if (r.ok) {
                std::vector<std::wstring> pieces = splitLines(r.text);
                // A provider may merge or split lines. Four lines answered with three pieces
                // cannot be assigned, so the whole answer is dropped and each line is sent alone.
                // A failed group records no error; its single lines do.
                if (pieces.size() == count) {
                    for (size_t k = 0; k < count; ++k) out[i + k] = std::move(pieces[k]);
                    translatedCount += count;
                    batch.provider = r.provider;
                    i = j;
                    continue;
                }
            }
        }
        for (size_t k = i; k < j; ++k) translateSingle(k);
        i = j;
    }

    batch.text += joinOutputLines(out);
    // With three lines, two translated and one failed give ok and partial with the error set; none
    // translated gives ok false. The text is filled in either way, with originals where
    // translation failed.
    if (translatedCount == 0) {
        batch.ok = false;
        batch.error = firstError;
    } else if (!firstError.empty()) {
        batch.partial = true;
        batch.error = firstError;
    }
    if (task->done) task->done(batch);
}

TranslateResult TranslateService::translateWithFallback(const TranslateRequest& request,
                                                        std::vector<std::wstring>& providers) {
    // A blank line succeeds without contacting a provider, so it does not count as a failure.
    if (request.text.empty()) {
        TranslateResult result;
        result.ok = true;
        result.provider = resolveProvider(request.provider);
        return result;
    }
    TranslateResult last;
    for (size_t i = 0; i < providers.size(); ++i) {
        TranslateRequest attempt = request;
        attempt.provider = providers[i];
        TranslateResult result = translateOnce(attempt);
        if (result.ok) {
            // Moves the winner to the front and keeps the order of the rest: with i = 2, [youdao,
            // baidu, index] becomes [index, youdao, baidu]. Later requests of the batch thus start
            // with the provider that worked.
            std::rotate(providers.begin(), providers.begin() + i, providers.begin() + i + 1);
            return result;
        }
        last = std::move(result);
    }
    return last;
}

TranslateResult TranslateService::translateOnce(const TranslateRequest& request) {
    if (resolveProvider(request.provider) == TranslateProvider::kOffline) return translateOffline(request);
    // std::function needs a copyable callable and std::promise can only be moved, hence the shared
    // pointer. The callback must run exactly once: a second set_value throws, and without a first
    // one get() does not return a result.
    auto promise = std::make_shared<std::promise<TranslateResult>>();
    std::future<TranslateResult> future = promise->get_future();
    translateAsync(request, [promise](const TranslateResult& result) { promise->set_value(result); });
    return future.get();
}

void TranslateService::translateAsync(const TranslateRequest& request, TranslateCallback done) {
    auto* task = new ProviderTask{request, std::move(done)};
    Rt::runDetached([task, settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        runProvider(task);
    });
}

void TranslateService::runProvider(ProviderTask* task) {
    std::unique_ptr<ProviderTask> owned(task);
    const std::wstring& id = task->request.provider;
    TranslateResult result;
    if (id == TranslateProvider::kGoogle)
        result = googleTranslate(task->request);
    else if (id == TranslateProvider::kYoudao)
        result = youdaoTranslate(task->request);
    else if (id == TranslateProvider::kBaidu)
        result = baiduTranslate(task->request);
    else if (id == TranslateProvider::kIndex)
        result = indexTranslate(task->request);
    else
        result = microsoftTranslate(task->request);
    if (task->done) task->done(result);
}
