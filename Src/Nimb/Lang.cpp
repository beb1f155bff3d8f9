/*
 * Finds interface texts by dotted key in JSON tables held by one language object, which load
 * creates on its first call. load fills current from a resource or a pack file, and for a pack
 * code also fills fallback; tr searches the two in that order. The other functions locate the pack
 * folder, take pack names apart and derive a default code from the user's locale.
 */
#include "Nimb/Lang.h"

#include <windows.h>

#include "Nimb/Files.h"
#include "Nimb/Host.h"
#include "Nimb/Util.h"

Lang* Lang::instance = nullptr;

std::function<void(const std::wstring&, const std::wstring&)> Lang::showWarning =
    [](const std::wstring& text, const std::wstring& caption) {
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    };

namespace {

std::optional<Rt::JsonObject> parseResource(const std::wstring& name) {
    auto [size, data] = Nimb::loadResourceData(name);
    std::wstring text = Nimb::decodeText(data, size);
    Rt::JsonObject table;
    if (text.empty() || !Rt::JsonObject::TryParse(text, table)) return std::nullopt;
    return table;
}

// Walks one object per part and reads the last part as a string: "imageEdit.tool.pen" enters
// imageEdit, then tool, then takes pen. A missing member or a wrong type gives an empty text,
// which tr treats like an empty translation and moves on. parts must not be empty.
std::wstring lookupDotted(const std::optional<Rt::JsonObject>& table, const std::vector<std::wstring>& parts) {
    if (!table) return {};
    Rt::JsonObject node = *table;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto member = node.find(parts[i]);
        if (!member || member->ValueType() != Rt::JsonValueType::Object) return {};
        node = member->GetObject();
    }
    auto leaf = node.find(parts.back());
    if (!leaf || leaf->ValueType() != Rt::JsonValueType::String) return {};
    return leaf->GetString();
}

}  // namespace

std::wstring tr(const std::wstring& key) {
    auto parts = Nimb::splitString(key, L'.');
    // A key without a dot, or a call before the first load, comes back unchanged, so an
    // untranslated text shows as its key.
    if (parts.size() < 2 || !Lang::instance) return key;
    auto text = lookupDotted(Lang::instance->current, parts);
    if (!text.empty()) return text;
    if (Lang::instance->fallback) {
        text = lookupDotted(Lang::instance->fallback, parts);
        if (!text.empty()) return text;
    }
    return key;
}

std::wstring trWithArg(const wchar_t* key, const std::wstring& arg) {
    std::wstring text = tr(key);
    size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, arg);
    return text;
}

void Lang::load(const std::wstring& code) {
    if (!instance) instance = new Lang();
    instance->code = code;
    // Built-in codes replace only current; fallback stays as an earlier load left it. If the
    // resource cannot be parsed, current becomes empty.
    if (code == L"zh-CN" || code == L"en-US") {
        instance->current = parseResource(code);
        return;
    }
    instance->fallback = parseResource(L"EN-US");
    // A pack is chosen by the code part of its name only: "pt" must not pick "Português.pt-BR.json".
    for (auto& path : langFolderFiles()) {
        auto split = splitPackFileName(fileNameOf(path));
        // The comparison is exact, case included, and the first matching pack ends the search even
        // when it cannot be parsed.
        if (!split || split->second != code) continue;
        Rt::JsonObject pack;
        if (Rt::JsonObject::TryParse(Nimb::readTextFileWhole(path), pack)) {
            instance->current = pack;
        } else {
            showWarning(L"lang pare error：" + path + L"\n use English", L"Korvane");
            instance->current = instance->fallback;
        }
        return;
    }
    // No pack has this code: the English table serves as current, while instance->code keeps the
    // requested code.
    instance->current = instance->fallback;
}

std::optional<std::pair<std::wstring, std::wstring>> splitPackFileName(const std::wstring& fileName) {
    auto parts = Nimb::splitString(fileName, L'.');
    // "Português.pt-BR.json" gives ("Português", "pt-BR"); "pt.json" and "A.B.pt.json" are
    // rejected for their part count. The earlier tests also ensure that fileName has a last
    // character to read.
    if (parts.size() != 3 || parts[2] != L"json" || fileName.back() == L'.') return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

std::vector<std::pair<std::wstring, std::wstring>> Lang::listLanguages() {
    std::vector<std::pair<std::wstring, std::wstring>> list = {{L"简体中文", L"zh-CN"}, {L"English", L"en-US"}};
    for (auto& path : langFolderFiles())
        if (auto split = splitPackFileName(fileNameOf(path))) list.push_back(*split);
    return list;
}

std::wstring languageCodeForLocale(const std::wstring& localeName) {
    if (localeName.empty()) return L"zh-CN";
    bool zh = localeName.size() >= 2 && (localeName[0] == L'z' || localeName[0] == L'Z') &&
              (localeName[1] == L'h' || localeName[1] == L'H');
    return zh ? L"zh-CN" : L"en-US";
}

std::wstring defaultLanguageCode() {
    wchar_t name[85] = {};
    // A failed query leaves an empty name, which languageCodeForLocale turns into "zh-CN".
    if (!GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SNAME, name, 85)) name[0] = 0;
    return languageCodeForLocale(name);
}

// Only the folder beside the executable is checked for existence; the data folder's path is
// returned untested, and is empty when no data folder is known.
std::wstring langFolderPath() {
    std::wstring beside = moduleFolder() + L"\\Lang";
    if (folderExists(beside)) return beside;
    std::wstring data;
    if (!Nimb::hostDataDir(data)) data = roamingDataDir();
    return data.empty() ? std::wstring() : data + L"\\Lang";
}

std::vector<std::wstring> langFolderFiles() {
    std::vector<std::wstring> files;
    std::wstring folder = langFolderPath();
    if (folder.empty()) return files;
    WIN32_FIND_DATAW fd;
    // A folder that does not exist fails here and gives an empty list. Subfolders and unrelated
    // files are listed too; callers filter them through splitPackFileName.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") files.push_back(folder + L"\\" + name);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return files;
}
