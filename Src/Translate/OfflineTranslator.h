#pragma once
// The program's side of the offline translation engine bergamot.dll: finding it, loading it for a chain of
// directions, translating through it and freeing it.
#include <mutex>
#include <string>
#include <vector>

#include "Translate/TranslateRecords.h"

// <component folder>\translate: the engine library, its neighbours and "models\<direction>".
std::wstring translateDir();
// <translate folder>\bergamot.dll
std::wstring offlineEngineDllPath();
// Translates request.text from request.source to request.target through the installed directions; blocking.
TranslateResult translateOffline(const TranslateRequest& request);
// Guards the loaded engine; a translation holds it from loading to converting the result.
std::recursive_mutex& offlineEngineMutex();
// The engine loaded for key (the directions joined with ","), loading it from the configurations when another
// or none is loaded; null with *error set on failure. The caller holds offlineEngineMutex.
void* acquireOfflineEngine(const std::wstring& key, const std::vector<std::string>& configPaths, std::wstring* error);
// Frees the engine and the library. The caller holds offlineEngineMutex.
void releaseOfflineEngine();
// Frees the engine and its library; safe when nothing is loaded.
void unloadOfflineTranslator();
