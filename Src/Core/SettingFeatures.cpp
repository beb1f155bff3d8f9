// Typed accessors of config.json: the sections, "features" with its dedicated options, "common",
// "shortcutKey", "toolPin", the tool presets, the settings pages' defaults and the start-up clean-ups.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Core/SelfTest.h"
#include "Core/Setting.h"
#include "Core/FileNames.h"
#include "Nimb/Lang.h"

using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

namespace {
// Null stands for both a missing key and a value of another type, so the getters fall back to
// their default in either case. The result points into the document, so read it at once and don't
// keep it across a change of that object.
const JsonValue* typedMember(const JsonObject& object, std::wstring_view key, JsonValueType type) {
    const JsonValue* v = object.find(key);
    return v && v->ValueType() == type ? v : nullptr;
}

// Creates nothing, so a caller can tell a missing section from an empty one; getAutoStart depends
// on that difference.
std::optional<JsonObject> objectMember(const JsonObject& object, std::wstring_view key) {
    if (const JsonValue* v = typedMember(object, key, JsonValueType::Object)) return v->GetObject();
    return std::nullopt;
}

// The object under the key; a missing value or one of another type is replaced by a new empty object.
JsonObject getOrCreateObject(JsonObject& parent, std::wstring_view key) {
    // The returned object shares its contents with the document. The setters rely on this: they
    // insert into the returned object and then only call saveConfig.
    if (auto existing = objectMember(parent, key)) return *existing;
    JsonObject created;
    parent.Insert(key, created);
    return created;
}

// JSON numbers are doubles, which hold every int and uint32_t exactly, so colours with the top bit
// set survive a round trip.
JsonValue number(double value) { return JsonValue::CreateNumberValue(value); }
JsonValue jsonBool(bool value) { return JsonValue::CreateBooleanValue(value); }
JsonValue string(const std::wstring& value) { return JsonValue::CreateStringValue(value); }

// Both bounds are inclusive, and low must not exceed high.
int clampInt(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

struct DefaultChord {
    const wchar_t* command;
    const wchar_t* chord;
};
// getShortcutKey uses these only when no string is stored for the command. They are not written to
// config.json, so changing one here changes it for everyone who has not set that command.
const DefaultChord kDefaultChords[] = {
    {L"capture", L"F1"}, {L"record", L"F2"}, {L"fullscreen_canvas", L"F3"},
    {L"open_clipboard", L"Alt+V"}, {L"quick_translate", L"Alt+C"},
};

// dropLegacyKeys deletes these from "features", so a name still read or written elsewhere must not
// be added.
const wchar_t* const kLegacyFeatureKeys[] = {
    L"chatModel", L"chatNewSessionOnOpen", L"chatNewSessionOnClose", L"chatApiConfigs", L"htmlVisionModel",
    L"ocrHtmlPrompt", L"ocrMarkdownPrompt", L"translatePrompt", L"translateEnabledModels", L"translateApiProvider",
    L"translateApiUrl", L"translateApiKey", L"translateApiModel", L"translateApiAppId", L"translateApiSecret",
    L"translateApiName", L"translateDomain", L"translateDomainCustom",
};

// The fallback of both the pin border and the tray colour.
constexpr uint32_t kDefaultAccentColor = 0x34C759FF;
}  // namespace

// ---- number conversions

int clampToInt32(double value) {
    // NaN compares false with everything, so it would pass both range tests below and reach a cast
    // whose result is undefined.
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    // The limits are tested while the value is still a double, because casting an out-of-range
    // double to int is undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    if (t <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (t >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

int64_t clampToInt64(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    // -2^63 is exact as a double, so only smaller values need clamping.
    if (t < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // The largest int64_t has no exact double and would round up to 2^63, so the test is written
    // against 2^63 itself, with >= because that value no longer fits.
    if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(t);
}

// Goes through the signed 64-bit value so that negative numbers wrap: -1 gives 0xFFFFFFFF and
// 4294967296 gives 0. A number beyond the 64-bit range is clamped first, so 1e300 also gives
// 0xFFFFFFFF.
uint32_t colorFromNumber(double value) { return static_cast<uint32_t>(static_cast<uint64_t>(clampToInt64(value))); }

// ---- sections

std::optional<JsonObject> findFeaturesSection(const JsonObject& doc) { return objectMember(doc, L"features"); }

// Even a read through this adds an empty "features" object to the document in memory when there is
// none; it reaches the file only with a later save.
JsonObject Setting::features() { return getOrCreateObject(configDoc, L"features"); }

// Creates both levels when missing, also for the getters. removeToolPinKey looks the section up by
// itself to avoid that.
JsonObject Setting::toolPinSection(const std::wstring& name) {
    JsonObject toolPin = getOrCreateObject(configDoc, L"toolPin");
    return getOrCreateObject(toolPin, name);
}

JsonObject getOrCreateToolDesign(JsonObject& features) { return getOrCreateObject(features, L"toolDesign"); }
JsonObject getOrCreateToolLast(JsonObject& features) { return getOrCreateObject(features, L"toolLast"); }

// A missing key is left alone. Removing a mistyped value makes the getters use their default from
// then on.
void removeKeyIfWrongType(JsonObject& object, const std::wstring& key, JsonValueType type) {
    const JsonValue* v = object.find(key);
    if (v && v->ValueType() != type) object.Remove(key);
}

// ---- "features"

bool Setting::getFeatureBool(const wchar_t* key, bool def) {
    // There is no conversion between types: a stored 1 or "true" is not a boolean and gives def.
    const JsonValue* v = typedMember(features(), key, JsonValueType::Boolean);
    return v ? v->GetBoolean() : def;
}

int Setting::getFeatureInt(const wchar_t* key, int def) {
    const JsonValue* v = typedMember(features(), key, JsonValueType::Number);
    // A fraction is cut off, so 7.9 reads as 7. Options with a limited range check it in their own
    // getter.
    return v ? clampToInt32(v->GetNumber()) : def;
}

std::wstring Setting::getFeatureString(const wchar_t* key, const std::wstring& def) {
    const JsonValue* v = typedMember(features(), key, JsonValueType::String);
    // A stored empty string is returned as it is; def replaces only a missing or mistyped value.
    return v ? v->GetString() : def;
}

void Setting::setFeatureBool(const wchar_t* key, bool value) {
    // Each call saves, so code that changes several keys together inserts them itself and saves
    // once, as setPinWheelAction does.
    features().Insert(key, jsonBool(value));
    saveConfig();
}

void Setting::setFeatureInt(const wchar_t* key, int value) {
    features().Insert(key, number(value));
    saveConfig();
}

void Setting::setFeatureString(const wchar_t* key, const std::wstring& value) {
    features().Insert(key, string(value));
    saveConfig();
}

int Setting::getCaptureFinishAction() {
    // -1 lies outside the valid range, so a missing key and an invalid number take the same path
    // to the boolean copyAsFile. With 7 stored and copyAsFile true the result is 1.
    int v = getFeatureInt(L"captureFinishAction", -1);
    if (v >= 0 && v <= 3) return v;
    return getFeatureBool(L"copyAsFile", false) ? 1 : 0;
}

int Setting::getPinWheelAction() {
    // Without a valid number the boolean pinZoomAtCursor decides: true or missing gives 0, false
    // gives 1. Action 2 can come only from the number.
    int v = getFeatureInt(L"pinWheelAction", -1);
    if (v >= 0 && v <= 2) return v;
    return getFeatureBool(L"pinZoomAtCursor", true) ? 0 : 1;
}

void Setting::setPinWheelAction(int value) {
    value = clampInt(value, 0, 2);
    JsonObject f = features();
    f.Insert(L"pinWheelAction", number(value));
    // Keeps the boolean in step with the number, so a reader of the boolean alone sees false just
    // for action 1. Action 2 is stored as true and would read back as 0 without the number.
    f.Insert(L"pinZoomAtCursor", jsonBool(value != 1));
    saveConfig();
}

int Setting::getKeyOverlayPos() {
    // Without a valid number showKeystrokes decides, and only between 0 and 2; position 1 needs
    // the number.
    int v = getFeatureInt(L"keyOverlayPos", -1);
    if (v >= 0 && v <= 2) return v;
    return getFeatureBool(L"showKeystrokes", false) ? 0 : 2;
}

// showKeystrokes can stay as it is, because a valid number takes precedence over it in the getter.
void Setting::setKeyOverlayPos(int value) { setFeatureInt(L"keyOverlayPos", clampInt(value, 0, 2)); }

int Setting::getMouseTrailEffect() {
    // Unlike the key overlay, an out-of-range number gives 2 directly. mouseHighlight is consulted
    // only when there is no number at all.
    if (const JsonValue* v = typedMember(features(), L"mouseTrailEffect", JsonValueType::Number)) {
        int effect = clampToInt32(v->GetNumber());
        return effect >= 0 && effect <= 3 ? effect : 2;
    }
    return getFeatureBool(L"mouseHighlight", false) ? 0 : 2;
}

void Setting::setMouseTrailEffect(unsigned value) {
    // The parameter is unsigned, so a negative int passed by a caller arrives as a huge value and
    // is stored as 2.
    setFeatureInt(L"mouseTrailEffect", value > 3 ? 2 : static_cast<int>(value));
    JsonObject f = features();
    // The number has been saved by now, so the old flag is no longer needed as a fallback. The
    // second save happens only when there was a flag to remove.
    if (f.HasKey(L"mouseHighlight")) {
        f.Remove(L"mouseHighlight");
        saveConfig();
    }
}

int Setting::getMouseClickEffect() {
    int v = getFeatureInt(L"mouseClickEffect", 2);
    // A number outside 0 to 3 counts as the default 2 and is not corrected in the file.
    return v >= 0 && v <= 3 ? v : 2;
}

uint32_t Setting::getMouseHighlightColor() {
    const JsonValue* v = typedMember(features(), L"mouseHighlightColor", JsonValueType::Number);
    // The same default is repeated in recordingFeaturesAtDefaults, and the two must change
    // together.
    return v ? colorFromNumber(v->GetNumber()) : 0x0FDC78FF;
}

// An out-of-range number goes to the nearer end, so 5 reads as 1, where the mouse effects would
// fall back to their default.
int Setting::getOcrPackVariant() { return clampInt(getFeatureInt(L"ocrPackVariant", 0), 0, 1); }
void Setting::setOcrPackVariant(int value) { setFeatureInt(L"ocrPackVariant", clampInt(value, 0, 1)); }
// Returns the stored number without a range check; only the setter limits it to 0 or 1.
int Setting::getOcrResultMode() { return getFeatureInt(L"ocrResultMode", 0); }
void Setting::setOcrResultMode(int value) { setFeatureInt(L"ocrResultMode", clampInt(value, 0, 1)); }
std::wstring Setting::getTranslateSourceLang() { return getFeatureString(L"translateSourceLang", L"auto"); }
std::wstring Setting::getTranslateTargetLang() { return getFeatureString(L"translateTargetLang", L"en"); }
std::wstring Setting::getTranslateMsTone() { return getFeatureString(L"translateMsTone", L"standard"); }
int Setting::getAppTheme() { return getFeatureInt(L"appTheme", 0); }
std::wstring Setting::getScreenshotDir() { return getFeatureString(L"screenshotDir", L""); }

// ---- appearance and blacklist

uint32_t Setting::getPinBorderColor() {
    const JsonValue* v = typedMember(features(), L"pinBorderColor", JsonValueType::Number);
    // The colour is converted by wrapping, not by clampToInt32, which would cut every colour above
    // 0x7FFFFFFF down to that value.
    return v ? colorFromNumber(v->GetNumber()) : kDefaultAccentColor;
}

void Setting::setPinBorderColor(uint32_t color) {
    features().Insert(L"pinBorderColor", number(color));
    saveConfig();
}

int Setting::getTrayIconStyle() {
    JsonObject f = features();
    // trayIconStyle2 wins once it exists. An invalid number in it gives style 1 and is not
    // rewritten.
    if (const JsonValue* v = typedMember(f, L"trayIconStyle2", JsonValueType::Number)) {
        int style = clampToInt32(v->GetNumber());
        return style >= 0 && style <= 3 ? style : 1;
    }
    int style = 1;
    if (const JsonValue* old = typedMember(f, L"trayIconStyle", JsonValueType::Number)) {
        int o = clampToInt32(old->GetNumber());
        // Translates the older numbering: 0 stays 0, 4 becomes 3, and anything else, such as 2,
        // becomes 1.
        style = o == 0 ? 0 : o == 4 ? 3 : 1;
    }
    // This getter writes: the first call without a trayIconStyle2 number stores the result and
    // saves config.json, even when there was no old key either. Later calls then return at the
    // branch above.
    setFeatureInt(L"trayIconStyle2", style);
    return style;
}

uint32_t Setting::getTrayCustomColor() {
    const JsonValue* v = typedMember(features(), L"trayCustomColor", JsonValueType::Number);
    return v ? colorFromNumber(v->GetNumber()) : kDefaultAccentColor;
}

std::vector<std::wstring> Setting::getWindowBlacklist() {
    std::vector<std::wstring> rules;
    // Entries that are not strings are skipped and the order of the rest is kept. A missing or
    // mistyped list reads as empty.
    if (const JsonValue* v = typedMember(features(), L"windowBlacklist", JsonValueType::Array))
        for (auto& item : v->GetArray())
            if (item.ValueType() == JsonValueType::String) rules.push_back(item.GetString());
    return rules;
}

void Setting::setWindowBlacklist(const std::vector<std::wstring>& rules) {
    Rt::JsonArray array;
    for (auto& rule : rules) array.Append(string(rule));
    // Replaces the whole list, so entries that the getter skipped are lost with the first save. An
    // empty vector stores an empty array.
    features().Insert(L"windowBlacklist", array);
    saveConfig();
}

// ---- "common"

bool Setting::getLanguageAuto() {
    auto common = objectMember(configDoc, L"common");
    const JsonValue* v = common ? typedMember(*common, L"languageAuto", JsonValueType::Boolean) : nullptr;
    // Automatic choice is off unless the file holds an explicit true.
    return v && v->GetBoolean();
}

std::wstring Setting::getLanguage() {
    // While the automatic choice is on, common.language is ignored but stays in the file.
    if (getLanguageAuto()) return defaultLanguageCode();
    auto common = objectMember(configDoc, L"common");
    const JsonValue* v = common ? typedMember(*common, L"language", JsonValueType::String) : nullptr;
    return v ? v->GetString() : L"zh-CN";
}

void applyLanguage(const std::wstring& code) {
    // Without a Setting the language is still loaded, just not stored. languageAuto is not
    // touched, so getLanguage keeps ignoring the stored code while that flag is true.
    if (Setting* setting = Setting::instance) {
        getOrCreateObject(setting->configDoc, L"common").Insert(L"language", string(code));
        setting->saveConfig();
    }
    Lang::load(code);
}

std::wstring Setting::getPluginDir() {
    auto common = objectMember(configDoc, L"common");
    const JsonValue* v = common ? typedMember(*common, L"pluginDir", JsonValueType::String) : nullptr;
    return v ? v->GetString() : L"";
}

void Setting::setPluginDir(const std::wstring& folder) {
    getOrCreateObject(configDoc, L"common").Insert(L"pluginDir", string(folder));
    saveConfig();
}

int Setting::getUpdateCheckFreq() {
    auto common = objectMember(configDoc, L"common");
    if (!common) return 0;
    const JsonValue* v = typedMember(*common, L"updateCheckFreq", JsonValueType::Number);
    // The result lies between 0 and 3 whatever the file holds; a missing or mistyped value gives
    // 0.
    return clampInt(v ? clampToInt32(v->GetNumber()) : 0, 0, 3);
}

bool Setting::getAutoStart() {
    auto common = objectMember(configDoc, L"common");
    // There are two defaults: false when the whole section is missing, true when the section
    // exists without a boolean autoStart. Code that merely creates "common", such as setPluginDir,
    // therefore turns the answer from false to true.
    if (!common) return false;
    const JsonValue* v = typedMember(*common, L"autoStart", JsonValueType::Boolean);
    return v ? v->GetBoolean() : true;
}

bool Setting::getRunAsAdmin() {
    // For this account the stored runAsAdmin has no say, so even an explicit false reads as true.
    if (isBuiltinAdministrator()) return true;
    auto common = objectMember(configDoc, L"common");
    const JsonValue* v = common ? typedMember(*common, L"runAsAdmin", JsonValueType::Boolean) : nullptr;
    return v && v->GetBoolean();
}

// ---- "shortcutKey"

std::wstring Setting::getShortcutKey(const std::wstring& command) {
    // A stored empty string is returned too, so a command whose keys were cleared does not get its
    // default chord back.
    if (auto keys = objectMember(configDoc, L"shortcutKey"))
        if (const JsonValue* v = typedMember(*keys, command, JsonValueType::String)) return v->GetString();
    // Reached only when no string is stored. Commands without an entry in the table get an empty
    // chord.
    for (auto& d : kDefaultChords)
        if (command == d.command) return d.chord;
    return L"";
}

void Setting::setShortcutKey(const std::wstring& command, const std::vector<std::wstring>& keyNames) {
    std::wstring chord;
    // The names Ctrl, Shift and A become "Ctrl+Shift+A"; an empty list stores an empty chord.
    for (size_t i = 0; i < keyNames.size(); ++i) chord += (i ? L"+" : L"") + keyNames[i];
    getOrCreateObject(configDoc, L"shortcutKey").Insert(command, string(chord));
    saveConfig();
    // Only a global hotkey command needs the system registration renewed; any other name is just
    // saved. The new chord is already in the document here, so applyHotkeys can find it.
    for (auto& c : hotkeyCommands) {
        if (command == c.name) {
            applyHotkeys();
            break;
        }
    }
}

bool Setting::shortcutKeysAreDefault() {
    auto keys = objectMember(configDoc, L"shortcutKey");
    // Counts entries and does not compare them, so a stored chord equal to the built-in one still
    // counts as a change.
    return !keys || keys->Size() == 0;
}

// ---- "toolPin"

int Setting::getToolPinInt(const std::wstring& section, const std::wstring& key, int def) {
    const JsonValue* v = typedMember(toolPinSection(section), key, JsonValueType::Number);
    // Keeps the low 32 bits so that whatever setToolPinInt stored comes back: -1 is stored as
    // 4294967295 and read as -1 again, while clampToInt32 would give 2147483647.
    return v ? static_cast<int>(colorFromNumber(v->GetNumber())) : def;
}

void Setting::setToolPinInt(const std::wstring& section, const std::wstring& key, uint32_t value) {
    toolPinSection(section).Insert(key, number(value));
    saveConfig();
}

std::wstring Setting::getToolPinString(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    const JsonValue* v = typedMember(toolPinSection(section), key, JsonValueType::String);
    return v ? v->GetString() : def;
}

void Setting::setToolPinString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    toolPinSection(section).Insert(key, string(value));
    saveConfig();
}

void Setting::removeToolPinKey(const std::wstring& section, const std::wstring& key) {
    auto toolPin = objectMember(configDoc, L"toolPin");
    auto sub = toolPin ? objectMember(*toolPin, section) : std::nullopt;
    // Nothing is created or saved when there is nothing to remove.
    if (!sub || !sub->HasKey(key)) return;
    sub->Remove(key);
    saveConfig();
}

// ---- tool presets and last styles

namespace {
// Returns the value whatever its type, so the callers check the type themselves. Each level is
// only looked up, and a missing one gives null.
const JsonValue* toolValue(JsonObject features, const wchar_t* section, const std::wstring& tool,
                           const std::wstring& key) {
    auto designs = objectMember(features, section);
    auto entry = designs ? objectMember(*designs, tool) : std::nullopt;
    return entry ? entry->find(key) : nullptr;
}
}  // namespace

int Setting::getToolDesignInt(const std::wstring& tool, const std::wstring& key, int def) {
    // An empty tool name stands for no tool, and storeToolValue refuses it as well.
    if (tool.empty()) return def;
    const JsonValue* v = toolValue(features(), L"toolDesign", tool, key);
    return v && v->ValueType() == JsonValueType::Number ? clampToInt32(v->GetNumber()) : def;
}

std::wstring Setting::getToolDesignString(const std::wstring& tool, const std::wstring& key,
                                          const std::wstring& def) {
    if (tool.empty() || key.empty()) return def;
    const JsonValue* v = toolValue(features(), L"toolDesign", tool, key);
    return v && v->ValueType() == JsonValueType::String ? v->GetString() : def;
}

namespace {
// Stores one value under features.<section>.<tool>.<key>.
void storeToolValue(Setting& setting, bool design, const std::wstring& tool, const std::wstring& key,
                    const JsonValue& value) {
    // An empty name is ignored without a save, so no entry with an empty key gets into the
    // document.
    if (tool.empty() || key.empty()) return;
    JsonObject f = setting.features();
    JsonObject section = design ? getOrCreateToolDesign(f) : getOrCreateToolLast(f);
    auto existing = objectMember(section, tool);
    // The tool's other values are kept. An entry that is not an object is replaced by a new one.
    JsonObject entry = existing ? *existing : JsonObject();
    entry.Insert(key, value);
    // A newly made entry is not yet part of the document, so without this insert its value would
    // be lost.
    section.Insert(tool, entry);
    f.Insert(design ? L"toolDesign" : L"toolLast", section);
    // Set for presets only; storing a last style leaves the flag alone.
    if (design) f.Insert(L"toolDesignUsed", jsonBool(true));
    setting.saveConfig();
}
}  // namespace

void Setting::setToolDesignInt(const std::wstring& tool, const std::wstring& key, int value) {
    storeToolValue(*this, true, tool, key, number(value));
}

void Setting::setToolDesignString(const std::wstring& tool, const std::wstring& key, const std::wstring& value) {
    storeToolValue(*this, true, tool, key, string(value));
}

void Setting::setToolLastInt(const std::wstring& tool, const std::wstring& key, int value) {
    storeToolValue(*this, false, tool, key, number(value));
}

void Setting::addToolbarSizeListener(std::function<void()> callback, const void* key) {
    // Tested before the key is recorded; otherwise an empty callback would use up the key and
    // block a later real one.
    if (!callback) return;
    if (key) {
        // The first callback registered under a key stays and later ones are dropped. Without a
        // key nothing is compared, so the same callback can be added more than once.
        if (std::find(toolbarSizeListenerKeys_.begin(), toolbarSizeListenerKeys_.end(), key) !=
            toolbarSizeListenerKeys_.end())
            return;
        toolbarSizeListenerKeys_.push_back(key);
    }
    toolbarSizeListeners.push_back(std::move(callback));
}

// ---- settings pages at their defaults

bool Setting::basicFeaturesAtDefaults() {
    // The built-in Administrator is exempt because getRunAsAdmin is true there whatever is stored,
    // and the page could never count as default. The fallbacks given here are the defaults
    // themselves, so a missing key passes; a changed default must be changed here as well.
    return getAutoStart() && (!getRunAsAdmin() || isBuiltinAdministrator()) &&
           getFeatureBool(L"findWindowElements", true) && !getFeatureBool(L"cancelConfirmDialog", false) &&
           !getFeatureBool(L"autoSaveAfterCapture", false) && getCaptureFinishAction() == 0 &&
           getFeatureString(L"saveFormat", L"PNG (*.png)") == L"PNG (*.png)" &&
           getFeatureString(L"manualSaveFormat", L"").empty() && getFeatureString(L"autoSaveFormat", L"").empty() &&
           getFeatureString(L"videoRecordFormat", L"").empty() && getFeatureInt(L"trayClickAction", 0) == 0 &&
           getFeatureInt(L"demoDefaultTool", 0) == 0 && getFeatureInt(L"demoEdgeBehavior", 0) == 0 &&
           getPinWheelAction() == 0 && !getFeatureBool(L"pinAutoOcr", false) && getFeatureBool(L"pinAutoFit", true) &&
           getFeatureInt(L"pinDoubleClickAction", 0) == 0 && getFeatureInt(L"pinOpacity", 100) == 100;
}

bool Setting::recordingFeaturesAtDefaults() {
    // The number options compare with the value passed as fallback, so a key explicitly set to its
    // default counts the same as a missing one.
    return getFeatureInt(L"videoQuality", 4) == 4 && getFeatureInt(L"videoFps", 0) == 0 &&
           getFeatureInt(L"gifQuality", 1) == 1 && getFeatureInt(L"gifFps", 1) == 1 &&
           getFeatureInt(L"gifFormat", 0) == 0 && getFeatureInt(L"recordMic", 0) == 0 &&
           getFeatureInt(L"videoEncoder", 0) == 0 && getFeatureInt(L"encodeSpeed", 1) == 1 &&
           !getFeatureBool(L"hwAccel", false) && getFeatureBool(L"hideToolbarInRecord", true) &&
           getKeyOverlayPos() == 2 && !getFeatureBool(L"selFollowMouse", false) &&
           !getFeatureBool(L"recordToolbarPeek", false) && !getFeatureBool(L"recordDefaultPierce", false) &&
           getMouseTrailEffect() == 2 && getMouseClickEffect() == 2 && getMouseHighlightColor() == 0x0FDC78FF;
}

bool Setting::outputFeaturesAtDefaults() {
    // The three file-name templates are also part of basicFeaturesAtDefaults, so changing one
    // takes both pages off their defaults.
    return getFeatureString(L"manualSaveFormat", L"").empty() && getFeatureString(L"autoSaveFormat", L"").empty() &&
           getFeatureString(L"screenshotDir", L"").empty() && getFeatureString(L"videoRecordFormat", L"").empty() &&
           getFeatureString(L"recordDir", L"").empty();
}

bool Setting::translateFeaturesAtDefaults() {
    // The language pair is not part of this check: changing the source or target language leaves
    // the page at its defaults.
    return getFeatureString(L"translateProvider", L"youdao") == L"youdao" &&
           !getFeatureBool(L"translateDictMode", false) && getTranslateMsTone() == L"standard" &&
           !getFeatureBool(L"quickTranslateNewSession", false);
}

bool Setting::otherFeaturesAtDefaults() {
    return getFeatureBool(L"featureTips", true) && !getFeatureBool(L"hotkeyTip", false) &&
           !getFeatureBool(L"rememberToolStyle", false) && !getFeatureBool(L"hoverPreview", false) &&
           !getFeatureBool(L"captureGuideLines", false) && getFeatureBool(L"silentCapture", true) &&
           getFeatureInt(L"captureToolbarAlign", 0) == 0 && !getFeatureBool(L"pauseHotkeysFullscreen", false) &&
           getFeatureInt(L"clipboardRetentionDays", -1) == -1 && !getFeatureBool(L"saveWindowName", false);
}

// ---- built-in file-name templates

std::wstring defaultManualSaveFormat() { return L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}"; }
std::wstring defaultAutoSaveFormat() { return L"Korvane_auto_{{YYYY-MM-DD_HH-mm-ss}}"; }
std::wstring defaultVideoRecordFormat() { return L"Korvane_Video_{{YYYY-MM-DD_HH-mm-ss}}"; }
std::wstring defaultFocusWindowSaveFormat() { return L"焦点窗口_{{YYYY-MM-DD_HH-mm-ss}}"; }

void selfTestFileNames() {
    selfTestReport(defaultFocusWindowSaveFormat() == L"焦点窗口_{{YYYY-MM-DD_HH-mm-ss}}", L"焦点窗口文件名模板固定");
    // "焦点窗口_" then YYYY-MM-DD_HH-mm-ss: 24 characters with digits and separators in place.
    std::wstring name = expandNameTemplate(defaultFocusWindowSaveFormat(), defaultFocusWindowSaveFormat(), L"");
    // The prefix takes 5 characters and the time 19. The length is checked first because the loop
    // below reads up to index 23.
    bool shaped = name.size() == 24 && name.rfind(L"焦点窗口_", 0) == 0;
    const std::wstring pattern = L"dddd-dd-dd_dd-dd-dd";
    for (size_t i = 0; shaped && i < pattern.size(); ++i) {
        wchar_t c = name[5 + i];
        // Only the shape is compared: any digit passes where the pattern has a d, so a month of 99
        // would too.
        shaped = pattern[i] == L'd' ? (c >= L'0' && c <= L'9') : c == pattern[i];
    }
    selfTestReport(shaped, L"焦点窗口文件名 = 焦点窗口_YYYY-MM-DD_HH-mm-ss");
}

// ---- start-up clean-ups

void Setting::sanitizeValueTypes() {
    for (const wchar_t* section : {L"common", L"features", L"toolPin", L"shortcutKey"}) {
        const JsonValue* v = configDoc.find(section);
        // Only a section of the wrong type is replaced. A missing one stays missing, because
        // getAutoStart answers differently once "common" exists. Nothing is saved here; the
        // corrections stay in memory until the next save.
        if (v && v->ValueType() != JsonValueType::Object) configDoc.Insert(section, JsonObject());
    }
    if (auto common = objectMember(configDoc, L"common")) {
        // The keys are removed and not converted, so a runAsAdmin stored as 1 becomes missing and
        // reads as off.
        for (const wchar_t* key : {L"autoStart", L"runAsAdmin"}) removeKeyIfWrongType(*common, key, JsonValueType::Boolean);
        for (const wchar_t* key : {L"language", L"pluginDir", L"autoStartExe"})
            removeKeyIfWrongType(*common, key, JsonValueType::String);
        for (const wchar_t* key : {L"updateCheckFreq", L"updateCheckDay"})
            removeKeyIfWrongType(*common, key, JsonValueType::Number);
    }
    if (auto f = objectMember(configDoc, L"features")) {
        removeKeyIfWrongType(*f, L"lastCaptureRect", JsonValueType::String);
        for (const wchar_t* key :
             {L"trayIconStyle", L"trayIconStyle2", L"trayCustomColor", L"pinBorderColor", L"mouseHighlightColor"})
            removeKeyIfWrongType(*f, key, JsonValueType::Number);
    }
}

void Setting::dropLegacyKeys() {
    bool removed = false;
    if (auto f = objectMember(configDoc, L"features")) {
        for (const wchar_t* key : kLegacyFeatureKeys) {
            // The flag records whether anything was really removed, so a file without old keys is
            // not rewritten at each start.
            if (f->HasKey(key)) {
                f->Remove(key);
                removed = true;
            }
        }
    }
    // Only the "chat" part goes; the other toolPin sections stay.
    if (auto toolPin = objectMember(configDoc, L"toolPin"); toolPin && toolPin->HasKey(L"chat")) {
        toolPin->Remove(L"chat");
        removed = true;
    }
    if (removed) saveConfig();
}

void Setting::dropLegacyShortcuts() {
    auto keys = objectMember(configDoc, L"shortcutKey");
    if (!keys || !keys->HasKey(L"cap")) return;
    // A leftover entry would also count in shortcutKeysAreDefault, which would then report changed
    // shortcuts although no current command was set.
    keys->Remove(L"cap");
    saveConfig();
}
