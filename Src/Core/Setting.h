#pragma once
// The process-wide configuration and state object (config.json, local.json, data and cache folders).
#include <string>

#include "Nimb/Runtime/Json.h"

// The roaming data folder "Korvane"; empty when the known folder cannot be obtained.
std::wstring roamingDataDir();

class Setting {
public:
    static Setting* instance;

    std::wstring dataDirPath = roamingDataDir();
    Rt::JsonObject configDoc;

    int getAppTheme();
};
