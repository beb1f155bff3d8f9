/*
 * An import replaces the configuration file while keeping this installation's protected values,
 * and an export writes out the document held in memory.
 */
#include "Setting/ConfigTransfer.h"

#include "Core/ProtectedSettings.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"

std::wstring importTextKeepingInstallation(const std::wstring& text, const Rt::JsonObject& imported,
                                           const Rt::JsonObject& current) {
    Rt::JsonObject doc = Rt::JsonObject::Parse(imported.Stringify());  // a copy: the caller's document stays
    // The text is rebuilt only if a protected value had to change; otherwise the file's own
    // formatting survives.
    return keepProtectedSettings(doc, current) ? doc.Stringify() : text;
}

bool importConfigFile(Setting& setting, const std::wstring& path) {
    if (setting.configFilePath.empty()) return false;
    std::wstring text;
    Rt::JsonObject imported;
    if (!readTextFile(path, text) || isBlankText(text) || !Rt::JsonObject::TryParse(text, imported)) return false;
    std::wstring result = importTextKeepingInstallation(text, imported, setting.configDoc);
    setting.refreshConfigBackup();
    if (!writeTextFileAtomic(setting.configFilePath, result)) return false;
    // Set only after the write succeeded, so a failed import does not stop the program from saving
    // its settings.
    setting.saveSuppressed = true;
    return true;
}

bool exportConfigFile(Setting& setting, const std::wstring& path) {
    return writeTextFileAtomic(path, setting.configDoc.Stringify());
}
