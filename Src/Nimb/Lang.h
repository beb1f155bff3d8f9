#pragma once
// Every text the user sees is looked up by a dotted key ("tray.capture", "imageEdit.tool.pen") in the
// process-wide language object. zh-CN and en-US are built in; further languages come from packs named
// "<Display name>.<code>.json" in the folder "Lang".
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Nimb/Runtime/Json.h"

class Lang {
public:
    static Lang* instance;

    std::optional<Rt::JsonObject> current;   // searched first
    std::optional<Rt::JsonObject> fallback;  // searched when the current table has no text
    std::wstring code;                       // the loaded language's code ("zh-CN", "en-US", a pack's)

    // Loads a language into the global object: "zh-CN"/"en-US" from the resources, any other code from a pack.
    static void load(const std::wstring& code);
    // The loaded language's code; empty before any was loaded.
    static std::wstring currentCode() { return instance ? instance->code : std::wstring(); }
    // The built-in languages, then one (display name, code) pair per pack in folder order.
    static std::vector<std::pair<std::wstring, std::wstring>> listLanguages();

    // Shows the broken-pack warning; tests replace it.
    static std::function<void(const std::wstring& text, const std::wstring& caption)> showWarning;
};

std::wstring tr(const std::wstring& key);
// tr(key) with the first "%1" replaced by arg.
std::wstring trWithArg(const wchar_t* key, const std::wstring& arg);
// "zh-CN" on Chinese systems, "en-US" elsewhere.
std::wstring defaultLanguageCode();
// The language of a locale name ("zh-TW"): "zh-CN" for any Chinese one and for an unknown locale (""), else "en-US".
std::wstring languageCodeForLocale(const std::wstring& localeName);
// The language-pack folder: "Lang" beside the executable when present, else "Lang" in the data folder.
std::wstring langFolderPath();
std::vector<std::wstring> langFolderFiles();
// Splits "<Display>.<code>.json" into (display, code); nothing for other names.
std::optional<std::pair<std::wstring, std::wstring>> splitPackFileName(const std::wstring& fileName);
