#include "Core/Setting.h"

#include <windows.h>
#include <shlobj.h>

Setting* Setting::instance = nullptr;

std::wstring roamingDataDir() {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path) out = path;
    CoTaskMemFree(path);
    if (out.empty()) return out;
    return out + L"\\Korvane";
}

int Setting::getAppTheme() {
    auto features = configDoc.GetNamedValue(L"features", Rt::JsonValue());
    if (features.ValueType() != Rt::JsonValueType::Object) return 0;
    auto v = features.GetObject().find(L"appTheme");
    return v && v->ValueType() == Rt::JsonValueType::Number ? static_cast<int>(v->GetNumber()) : 0;
}
