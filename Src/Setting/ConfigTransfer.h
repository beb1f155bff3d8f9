#pragma once
// Export and import of the whole configuration (config.json) for the About page.
#include <string>

#include "Nimb/Runtime/Json.h"

class Setting;

// The text an import writes: the file's text unchanged when it agrees with this installation on every protected
// setting (keepProtectedSettings: the component folder, the elevated start, the component sources, the release and
// update addresses); otherwise the file's document with those set to this installation's values, or removed where
// this installation has none.
std::wstring importTextKeepingInstallation(const std::wstring& text, const Rt::JsonObject& imported,
                                           const Rt::JsonObject& current);
// Takes a file as the new config.json: it must be readable, not blank and a JSON object; config.json.bak is renewed
// from the present file first, and the running program stops writing config.json. False changes nothing on disk
// (save a renewed backup when only the final write failed).
bool importConfigFile(Setting& setting, const std::wstring& path);
// Writes the configuration held in memory as compact JSON (UTF-16 with a byte-order mark).
bool exportConfigFile(Setting& setting, const std::wstring& path);
