#pragma once
// A Setting on scratch folders, with its messages captured and the writes of the atomic writer counted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Setting.h"
#include "Support/TestUtil.h"

// FF FE followed by the text as UTF-16LE: the form of the program's own text files.
inline std::string utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

inline std::wstring readText(const std::wstring& path) {
    std::wstring text;
    readTextFile(path, text);
    return text;
}

// The JSON text of doc at a dotted path ("features.pinOpacity"), or "" when missing.
inline std::wstring jsonAt(const Rt::JsonObject& doc, const std::wstring& path) {
    Rt::JsonValue node = doc;
    for (auto& piece : splitDottedPath(path)) {
        if (node.ValueType() != Rt::JsonValueType::Object) return L"";
        const Rt::JsonValue* next = node.GetObject().find(piece);
        if (!next) return L"";
        node = *next;
    }
    return node.Stringify();
}

class SettingFixture : public testing::Test {
protected:
    TestUtil::TempDir data, exe;
    std::vector<std::wstring> messages;
    int writes = 0;        // atomic writes that reached the replace step
    bool failWrites = false;  // make every atomic write fail before its replace

    void SetUp() override {
        savedShow_ = Setting::showMessage;
        Setting::showMessage = [this](const std::wstring& text) { messages.push_back(text); };
        beforeAtomicReplace = [this](const std::wstring&, int attempt) {
            if (attempt == 0) ++writes;
            return !failWrites;
        };
    }
    void TearDown() override {
        Setting::showMessage = savedShow_;
        beforeAtomicReplace = nullptr;
    }

    std::wstring configFile() const { return data.file(L"config.json"); }
    std::unique_ptr<Setting> open() { return std::make_unique<Setting>(data.path(), exe.path()); }
    // A Setting whose document is the given JSON text (nothing on disk yet).
    std::unique_ptr<Setting> withDoc(const std::wstring& json) {
        auto s = open();
        s->configDoc = Rt::JsonObject::Parse(json);
        return s;
    }
    Rt::JsonObject configOnDisk() const {
        Rt::JsonObject doc;
        Rt::JsonObject::TryParse(readText(configFile()), doc);
        return doc;
    }

private:
    std::function<void(const std::wstring&)> savedShow_;
};
