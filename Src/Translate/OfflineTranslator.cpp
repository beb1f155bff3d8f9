/*
 * Runs translations through bergamot.dll, loaded at run time and kept in one process-wide slot for
 * the latest chain of directions. translateOffline settles what needs no engine first (library
 * present, route found, a configuration for each direction), then locks, obtains the engine for
 * that route and translates. The slot is reused while the route's key stays the same and replaced
 * when it changes. Failures come back as text in the result's error field.
 */
#include "Translate/OfflineTranslator.h"

#include <windows.h>
#include <objbase.h>

#include <filesystem>

#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Nimb/Util.h"
#include "Translate/LanguageCodes.h"

namespace {

using InitializeFn = void*(__cdecl*)(const char* const* configPaths, size_t count);
using TranslateFn = char*(__cdecl*)(void* engine, const char* text, int flags);
using FreeFn = void(__cdecl*)(void* engine);

// Either wholly empty or wholly filled: it is assigned only after the library, its three entry
// points and the handle have all been obtained.
struct OfflineEngine {
    HMODULE module = nullptr;
    TranslateFn translate = nullptr;
    FreeFn free = nullptr;
    void* handle = nullptr;
    std::wstring loadedKey;
};

OfflineEngine engine;

template <class Fn>
Fn entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::wstring translateDir() { return pluginDir() + L"\\translate"; }

std::wstring offlineEngineDllPath() { return translateDir() + L"\\bergamot.dll"; }

std::recursive_mutex& offlineEngineMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void releaseOfflineEngine() {
    // The handle goes first, because the function that frees it lives in the library being
    // unloaded. Resetting the slot makes a second call do nothing.
    if (engine.free && engine.handle) engine.free(engine.handle);
    if (engine.module) FreeLibrary(engine.module);
    engine = OfflineEngine{};
}

void* acquireOfflineEngine(const std::wstring& key, const std::vector<std::string>& configPaths, std::wstring* error) {
    if (engine.handle && engine.loadedKey == key) return engine.handle;
    // The old engine goes before the new one loads, so the two never coexist; if loading then
    // fails, the slot stays empty and the next call tries again.
    releaseOfflineEngine();
    ComponentLoadGuard guard(offlineEngineDllPath());
    if (!guard.error().empty()) {
        if (error) *error = guard.error();
        return nullptr;
    }
    HMODULE module = guard.load();
    if (!module) {
        if (error) *error = L"无法加载 bergamot.dll";
        return nullptr;
    }
    auto translate = entry<TranslateFn>(module, "translator_translate");
    auto free = entry<FreeFn>(module, "translator_free");
    auto initialize = entry<InitializeFn>(module, "translator_initialize");
    if (!translate || !free || !initialize) {
        FreeLibrary(module);
        if (error) *error = L"bergamot.dll 导出不匹配（需要 translator_initialize / translator_translate / translator_free）";
        return nullptr;
    }
    // These pointers borrow from configPaths, which outlives the call to initialize.
    std::vector<const char*> paths;
    for (const std::string& path : configPaths) paths.push_back(path.c_str());
    void* handle = initialize(paths.data(), paths.size());
    if (!handle) {
        FreeLibrary(module);
        if (error) *error = L"离线翻译引擎初始化失败（模型或配置不完整）";
        return nullptr;
    }
    engine = OfflineEngine{module, translate, free, handle, key};
    return handle;
}

void unloadOfflineTranslator() {
    std::lock_guard<std::recursive_mutex> lock(offlineEngineMutex());
    releaseOfflineEngine();
}

TranslateResult translateOffline(const TranslateRequest& request) {
    TranslateResult result;
    result.provider = TranslateProvider::kOffline;
    if (GetFileAttributesW(offlineEngineDllPath().c_str()) == INVALID_FILE_ATTRIBUTES) {
        result.error = L"离线翻译未安装，请到「插件集成」下载离线翻译语言包";
        return result;
    }
    std::vector<std::wstring> route = offlinePairRoute(request.source, request.target);
    if (route.empty()) {
        result.error = L"离线翻译不支持该语言方向（源与目标相同或无法识别）";
        return result;
    }
    std::vector<std::string> configPaths;
    std::wstring key;
    for (const std::wstring& direction : route) {
        std::wstring config = translateDir() + L"\\models\\" + direction + L"\\config.intgemm8bitalpha.yml";
        // With an error code the check does not throw; a file that cannot be queried counts as
        // missing. This runs before the lock, so a missing pack leaves a loaded engine in place.
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(config, ignored)) {
            result.error = L"离线语言包缺少该方向（" + direction + L"），请在「插件集成」下载对应语言包";
            return result;
        }
        configPaths.push_back(Nimb::toUtf8(config));
        key += (key.empty() ? L"" : L",") + direction;
    }
    // Held until the function returns, since another thread asking for a different route would
    // free the handle in use.
    std::lock_guard<std::recursive_mutex> lock(offlineEngineMutex());
    std::wstring loadError;
    void* handle = acquireOfflineEngine(key, configPaths, &loadError);
    if (!handle) {
        result.error = loadError;
        return result;
    }
    if (char* translated = engine.translate(handle, Nimb::toUtf8(request.text).c_str(), 0)) {
        result.text = Nimb::fromUtf8(translated);
        result.ok = !result.text.empty();
        CoTaskMemFree(translated);
    }
    if (!result.ok && result.error.empty()) result.error = L"离线翻译无结果";
    return result;
}
