#include "Setting/ConfigTransfer.h"

#include "Core/Setting.h"
#include "Core/TextFile.h"

namespace {

// Settings that belong to this installation rather than to a user's preferences.
constexpr const wchar_t* kInstallationKeys[] = {L"pluginDir", L"runAsAdmin"};

std::optional<Rt::JsonObject> commonOf(const Rt::JsonObject& doc) {
    const Rt::JsonValue* value = doc.find(L"common");
    if (!value || value->ValueType() != Rt::JsonValueType::Object) return std::nullopt;
    return value->GetObject();
}

const Rt::JsonValue* memberOf(const std::optional<Rt::JsonObject>& object, const wchar_t* key) {
    return object ? object->find(key) : nullptr;
}

bool sameMember(const Rt::JsonValue* a, const Rt::JsonValue* b) {
    if (!a || !b) return !a && !b;
    return a->Stringify() == b->Stringify();
}

}  // namespace

std::wstring importTextKeepingInstallation(const std::wstring& text, const Rt::JsonObject& imported,
                                           const Rt::JsonObject& current) {
    std::optional<Rt::JsonObject> ours = commonOf(current);
    std::optional<Rt::JsonObject> theirs = commonOf(imported);
    bool agrees = true;
    for (const wchar_t* key : kInstallationKeys)
        agrees = agrees && sameMember(memberOf(ours, key), memberOf(theirs, key));
    if (agrees) return text;

    Rt::JsonObject doc = Rt::JsonObject::Parse(imported.Stringify());  // a copy: the caller's document stays
    std::optional<Rt::JsonObject> common = commonOf(doc);
    if (!common) {
        common = Rt::JsonObject();
        doc.Insert(L"common", *common);
    }
    for (const wchar_t* key : kInstallationKeys) {
        if (const Rt::JsonValue* value = memberOf(ours, key)) common->Insert(key, *value);
        else common->Remove(key);
    }
    return doc.Stringify();
}

bool importConfigFile(Setting& setting, const std::wstring& path) {
    if (setting.configFilePath.empty()) return false;
    std::wstring text;
    Rt::JsonObject imported;
    if (!readTextFile(path, text) || isBlankText(text) || !Rt::JsonObject::TryParse(text, imported)) return false;
    std::wstring result = importTextKeepingInstallation(text, imported, setting.configDoc);
    setting.refreshConfigBackup();
    if (!writeTextFileAtomic(setting.configFilePath, result)) return false;
    setting.saveSuppressed = true;
    return true;
}

bool exportConfigFile(Setting& setting, const std::wstring& path) {
    return writeTextFileAtomic(path, setting.configDoc.Stringify());
}
