#pragma once
// Helpers of the Core tests: a configuration object for the duration of a test, fixture paths and small images.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

#include "Core/TextFile.h"  // fileExists, folderExists

namespace CoreTest {

// Installs a Setting whose config.json document is the given JSON text; removes it again at the end of the scope.
class ScopedSetting {
public:
    explicit ScopedSetting(const std::wstring& configJson = L"{}") : previous_(Setting::instance) {
        setting_.configDoc = Rt::JsonObject::Parse(configJson);
        Setting::instance = &setting_;
    }
    ~ScopedSetting() { Setting::instance = previous_; }
    Setting& setting() { return setting_; }

private:
    Setting setting_;
    Setting* previous_;
};

// Loads a language for the duration of a scope; without a language object before, none is left after.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const std::wstring& code) : hadLanguage_(Lang::instance != nullptr) { Lang::load(code); }
    ~ScopedLanguage() {
        if (hadLanguage_) return;
        delete Lang::instance;
        Lang::instance = nullptr;
    }

private:
    bool hadLanguage_;
};

// JSON string literal of a Windows path (backslashes escaped).
inline std::wstring jsonPath(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        if (c == L'\\') out += L"\\\\";
        else out += c;
    }
    return out;
}

inline std::wstring dataFile(const std::wstring& name) {
    return Nimb::fromUtf8(KORVANE_TEST_DATA) + L"\\" + name;
}

// BGRA pixels of a width x height image with distinct values per pixel; opaque unless withAlpha.
inline std::vector<uint8_t> patternImage(int width, int height, bool withAlpha) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 37 + y * 11);
            p[1] = static_cast<uint8_t>(x * 5 + y * 71 + 3);
            p[2] = static_cast<uint8_t>(200 - x * 13 + y * 7);
            p[3] = withAlpha ? static_cast<uint8_t>(255 - (x + y) * 9 % 200) : 255;
        }
    return px;
}

// For a scope, reads of a held file give up after their tries without the pauses between them.
struct QuickReadRetries : TestUtil::ScopedValue<unsigned> {
    QuickReadRetries() : ScopedValue(textReadRetryPauseMs, 1) {}
};

}  // namespace CoreTest
