#pragma once
// One asynchronous call that translates lines through the online providers or the offline engine: it settles
// the languages, groups lines, falls back from provider to provider and from groups to single lines, and
// reports exactly one result. The service keeps no state of its own.
#include <functional>
#include <string>
#include <vector>

#include "Translate/TranslateRecords.h"

using TranslateCallback = std::function<void(const TranslateResult&)>;

class TranslateService {
public:
    // The lines, a copy of the request and the callback of one batch; owned by the batch worker.
    struct BatchTask {
        std::vector<std::wstring> lines;
        TranslateRequest request;
        TranslateCallback done;
    };
    // A copy of the request and the callback of one provider attempt; owned by the provider thread.
    struct ProviderTask {
        TranslateRequest request;
        TranslateCallback done;
    };

    // Returns at once; done runs once on a worker thread (on the calling thread for no lines).
    static void translate(std::vector<std::wstring> lines, const TranslateRequest& request, TranslateCallback done);
    static void translateBatch(BatchTask* task);
    // Tries the providers in order; the first that succeeds moves to the front of the list.
    static TranslateResult translateWithFallback(const TranslateRequest& request, std::vector<std::wstring>& providers);
    // One blocking attempt with the request's provider.
    static TranslateResult translateOnce(const TranslateRequest& request);
    // Runs the request's provider on a thread of its own, which calls done once.
    static void translateAsync(const TranslateRequest& request, TranslateCallback done);
    static void runProvider(ProviderTask* task);
    // The configured provider for an empty id, "youdao" for a retired one, else the id itself.
    static std::wstring resolveProvider(const std::wstring& provider);
};
