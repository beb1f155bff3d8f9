/*
 * Reads per-tool style numbers from the settings' feature tree and turns them into start widths
 * and an order of variants. One helper walks section, tool and key; the designed and the
 * remembered readers call it with their own section name, and the width reader tries the
 * remembered value before the designed one. Nothing is cached here, so a call sees the settings as
 * they are at that moment. Without a settings object the readers return their defaults and a write
 * does nothing.
 */
#include "Tool/ToolStyleConfig.h"

#include <algorithm>
#include <cmath>

#include "Core/Setting.h"

namespace {

bool empty(const wchar_t* s) { return !s || !*s; }

// The number at features.<section>.<tool>.<key>, truncated toward zero; the default when any level is missing or
// of another type.
int readToolInt(const wchar_t* section, const wchar_t* tool, const wchar_t* key, int def) {
    if (!Setting::instance || empty(tool) || empty(key)) return def;
    // Each level's object stays in a named local while the pointer found in it is in use; calling
    // find on a temporary could leave that pointer dangling.
    Rt::JsonObject features = Setting::instance->features();
    const Rt::JsonValue* s = features.find(section);
    if (!s || s->ValueType() != Rt::JsonValueType::Object) return def;
    Rt::JsonObject sectionObject = s->GetObject();
    const Rt::JsonValue* t = sectionObject.find(tool);
    if (!t || t->ValueType() != Rt::JsonValueType::Object) return def;
    Rt::JsonObject toolObject = t->GetObject();
    const Rt::JsonValue* v = toolObject.find(key);
    if (!v || v->ValueType() != Rt::JsonValueType::Number) return def;
    double n = std::trunc(v->GetNumber());
    // Written as a negated range test so that NaN, which fails both comparisons, also gives the
    // default. Converting a double outside the int range would be undefined. 3.9 arrives here as 3
    // and -3.9 as -3.
    if (!(n >= -2147483648.0 && n <= 2147483647.0)) return def;
    return int(n);
}

}  // namespace

bool rememberToolStyle() {
    return Setting::instance && Setting::instance->getFeatureBool(L"rememberToolStyle", false);
}

int readToolDesignInt(const wchar_t* tool, const wchar_t* key, int def) {
    return readToolInt(L"toolDesign", tool, key, def);
}

bool hasToolDesignEntry(const wchar_t* tool) {
    if (!Setting::instance || empty(tool)) return false;
    Rt::JsonObject features = Setting::instance->features();
    const Rt::JsonValue* s = features.find(L"toolDesign");
    if (!s || s->ValueType() != Rt::JsonValueType::Object) return false;
    Rt::JsonObject design = s->GetObject();
    const Rt::JsonValue* t = design.find(tool);
    // An empty object counts as an entry, so true does not promise that a given key exists.
    return t && t->ValueType() == Rt::JsonValueType::Object;
}

int readToolLastInt(const wchar_t* tool, const wchar_t* key, int def) {
    if (!rememberToolStyle()) return def;
    return readToolInt(L"toolLast", tool, key, def);
}

void writeToolLastInt(const wchar_t* tool, const wchar_t* key, int value) {
    if (!rememberToolStyle() || empty(tool) || empty(key)) return;
    Setting::instance->setToolLastInt(tool, key, value);  // replaces a "toolLast" of another type, then saves
}

bool readSavedWidth(const wchar_t* tool, const wchar_t* lastKey, const wchar_t* designKey, float min, float max,
                    float* out) {
    // Marks a missing entry, so that a remembered 0 or -5 still counts as a value and is clamped:
    // with a range of 1 to 20 both give 1.
    constexpr int kNone = -999999;
    if (Setting::instance && rememberToolStyle() && !empty(tool) && !empty(lastKey)) {
        int last = readToolInt(L"toolLast", tool, lastKey, kNone);
        if (last != kNone) {
            if (out) *out = std::clamp(float(last), min, max);
            return true;
        }
    }
    int design = readToolDesignInt(tool, designKey, -1);
    // The -1 passed as default makes a missing entry look like a negative one, and both end here.
    // A designed 0 passes and is raised to min.
    if (design < 0) return false;
    if (out) *out = std::clamp(float(design), min, max);
    return true;
}

float defaultToolWidth(ToolId toolId, float fallback) {
    if (!Setting::instance) return fallback;
    if (toolId != ToolId::Rect && toolId != ToolId::Arrow && toolId != ToolId::Pen && toolId != ToolId::Highlight) return fallback;
    return float(std::clamp(Setting::instance->getFeatureInt(L"toolDefaultWidth", 4), 1, 10));
}

std::vector<ToolForm> toolVariantsExcept(ToolId toolId, int excludedForm) {
    const ToolDesc* desc = nullptr;
    for (const ToolDesc& d : toolTable)
        if (toolId == d.tool) {
            desc = &d;
            break;
        }
    std::vector<ToolForm> result;
    if (!desc || !desc->forms || desc->forms->empty()) return result;
    const std::vector<ToolForm>& forms = *desc->forms;
    std::wstring order =
        Setting::instance && desc->section ? Setting::instance->getToolDesignString(desc->section, L"order", L"") : L"";
    // Marks the forms already placed, so a repeated id does not add a form twice. With ids 1, 2, 3
    // and the order "3,1,3" the result is 3, 1, 2; excluding 1 then leaves 3, 2.
    std::vector<bool> taken(forms.size(), false);
    size_t start = 0;
    while (!order.empty() && start <= order.size()) {
        size_t comma = order.find(L',', start);
        std::wstring piece = order.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        int id = -1;
        if (!piece.empty()) {
            try {
                // stoi throws on text without a leading number and on overflow; the piece then
                // counts as -1. Trailing characters are ignored, so "2x" reads as 2.
                id = std::stoi(piece);
            } catch (...) {
                id = -1;
            }
        }
        for (size_t i = 0; i < forms.size(); ++i)
            if (!taken[i] && forms[i].id == id) {
                taken[i] = true;
                result.push_back(forms[i]);
                break;
            }
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    for (size_t i = 0; i < forms.size(); ++i)
        if (!taken[i]) result.push_back(forms[i]);
    std::erase_if(result, [excludedForm](const ToolForm& f) { return f.id == excludedForm; });
    return result;
}
