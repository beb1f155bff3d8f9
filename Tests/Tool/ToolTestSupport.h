#pragma once
// Shared set-up of the tool-bar tests: one Setting for the whole program (the member picker registers its
// "toolbarSize" listener on the first one it sees), reset between tests, and the palette read afresh.
#include <memory>
#include <string>

#include "Core/Setting.h"
#include "Support/TestUtil.h"
#include "Tool/ToolbarPalette.h"

namespace ToolTest {

inline Setting& setting() {
    static TestUtil::TempDir dir;
    static std::unique_ptr<Setting> shared = [] {
        auto s = std::make_unique<Setting>(dir.path(), dir.path());
        return s;
    }();
    Setting::instance = shared.get();
    return *shared;
}

// Empties the configuration (or sets it from JSON text) and lets the palette be read again.
inline Setting& resetConfig(const std::wstring& json = L"{}") {
    Setting& s = setting();
    s.configDoc = Rt::JsonObject::Parse(json);
    toolbarPaletteConfig.loaded = false;
    toolbarColorOverride = false;
    return s;
}

inline std::wstring storedLayout(const std::wstring& key) {
    return setting().getToolPinString(L"toolbarLayout", key, L"<none>");
}

}  // namespace ToolTest
