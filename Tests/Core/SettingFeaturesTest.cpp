/*
 * Pins down how Setting reads and writes its configuration: defaults, wrong types, ranges, old
 * keys that stand in for newer ones, and how many saves a call costs. The fixture's withDoc makes
 * a Setting from JSON text without saving, writes counts the saves, and configOnDisk reads back
 * what was stored. Getters are checked by their results and setters by the file. Expected JSON is
 * compared as text, so the order of keys counts as well as their values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Nimb/Lang.h"
#include "SettingFixture.h"

namespace {
using Accessors = SettingFixture;
using Getter = std::function<long long(Setting&)>;

// One table row. Results are widened to long long so that numbers, flags and unsigned colours
// share a table: the colour 0xFFFFFFFF stays 4294967295 and is not confused with -1.
struct GetterCase {
    const wchar_t* features;  // the "features" object
    Getter get;
    long long expected;
};
}  // namespace

TEST_F(Accessors, FeatureGettersDefaultsTypesAndRanges) {
    // The inner lambdas copy key and def, because the outer lambda's parameters are gone by the
    // time the table is run.
    auto intOf = [](const wchar_t* key, int def) { return [=](Setting& s) -> long long { return s.getFeatureInt(key, def); }; };
    auto boolOf = [](const wchar_t* key, bool def) { return [=](Setting& s) -> long long { return s.getFeatureBool(key, def); }; };
    // Some rows show which rule wins. A pinWheelAction of 3 is out of range, so the old
    // pinZoomAtCursor false decides and gives 1, while a valid 2 beats it. A mouseTrailEffect of
    // -1 gives 2, yet a missing or mistyped one lets mouseHighlight true give 0. Colour
    // 4294967301.9 is cut to 2^32 + 5 and keeps 5; 1e30 and -1e30 stop at the 64-bit limits, whose
    // low halves are all ones and all zeros. A trayIconStyle2 of 7 gives 1 without consulting the
    // old key, which alone would give 3.
    GetterCase cases[] = {
        // Numbers are truncated toward zero; other types count as missing.
        {LR"({"n":2.9})", intOf(L"n", 5), 2},
        {LR"({"n":-2.9})", intOf(L"n", 5), -2},
        {LR"({"n":"3"})", intOf(L"n", 5), 5},
        {LR"({"n":null})", intOf(L"n", 5), 5},
        {LR"({"n":true})", intOf(L"n", 5), 5},
        {LR"({})", intOf(L"n", 5), 5},
        // Hand-edited numbers beyond 32 bits are clamped, not converted out of range.
        {LR"({"n":1e12})", intOf(L"n", 5), INT_MAX},
        {LR"({"n":-1e300})", intOf(L"n", 5), INT_MIN},
        {LR"({"b":1})", boolOf(L"b", true), 1},
        {LR"({"b":0})", boolOf(L"b", true), 1},
        {LR"({"b":false})", boolOf(L"b", true), 0},
        {LR"({"b":null})", boolOf(L"b", false), 0},
        // Dedicated accessors with their ranges and legacy fallbacks.
        {LR"({"captureFinishAction":7,"copyAsFile":true})", &Setting::getCaptureFinishAction, 1},
        {LR"({"captureFinishAction":2,"copyAsFile":true})", &Setting::getCaptureFinishAction, 2},
        {LR"({})", &Setting::getCaptureFinishAction, 0},
        {LR"({})", &Setting::getPinWheelAction, 0},
        {LR"({"pinZoomAtCursor":false})", &Setting::getPinWheelAction, 1},
        {LR"({"pinWheelAction":3,"pinZoomAtCursor":false})", &Setting::getPinWheelAction, 1},
        {LR"({"pinWheelAction":2,"pinZoomAtCursor":false})", &Setting::getPinWheelAction, 2},
        {LR"({})", &Setting::getKeyOverlayPos, 2},
        {LR"({"keyOverlayPos":-1,"showKeystrokes":true})", &Setting::getKeyOverlayPos, 0},
        {LR"({"keyOverlayPos":1,"showKeystrokes":true})", &Setting::getKeyOverlayPos, 1},
        {LR"({"mouseTrailEffect":-1,"mouseHighlight":true})", &Setting::getMouseTrailEffect, 2},
        {LR"({"mouseTrailEffect":3.7})", &Setting::getMouseTrailEffect, 3},
        {LR"({"mouseHighlight":true})", &Setting::getMouseTrailEffect, 0},
        {LR"({"mouseTrailEffect":"1","mouseHighlight":true})", &Setting::getMouseTrailEffect, 0},
        {LR"({})", &Setting::getMouseTrailEffect, 2},
        {LR"({"mouseClickEffect":9})", &Setting::getMouseClickEffect, 2},
        {LR"({"mouseClickEffect":0})", &Setting::getMouseClickEffect, 0},
        {LR"({"ocrPackVariant":5})", &Setting::getOcrPackVariant, 1},
        {LR"({"ocrPackVariant":-3})", &Setting::getOcrPackVariant, 0},
        {LR"({"ocrResultMode":5})", &Setting::getOcrResultMode, 5},
        {LR"({"appTheme":2})", &Setting::getAppTheme, 2},
        // Colours: 64-bit truncation, low 32 bits kept; defaults for other types.
        {LR"({})", &Setting::getMouseHighlightColor, 0x0FDC78FF},
        {LR"({"mouseHighlightColor":4294967295})", &Setting::getMouseHighlightColor, 0xFFFFFFFF},
        {LR"({"mouseHighlightColor":4294967301.9})", &Setting::getMouseHighlightColor, 5},
        {LR"({"mouseHighlightColor":-1})", &Setting::getMouseHighlightColor, 0xFFFFFFFF},
        {LR"({"mouseHighlightColor":1e30})", &Setting::getMouseHighlightColor, 0xFFFFFFFF},
        {LR"({"mouseHighlightColor":-1e30})", &Setting::getMouseHighlightColor, 0},
        {LR"({"pinBorderColor":"red"})", &Setting::getPinBorderColor, 0x34C759FF},
        {LR"({"pinBorderColor":287454020})", &Setting::getPinBorderColor, 0x11223344},
        {LR"({})", &Setting::getTrayCustomColor, 0x34C759FF},
        {LR"({"trayCustomColor":4278190335})", &Setting::getTrayCustomColor, 0xFF0000FF},
        // Tray style: a valid new key wins without writing.
        {LR"({"trayIconStyle2":7,"trayIconStyle":4})", &Setting::getTrayIconStyle, 1},
        {LR"({"trayIconStyle2":2.9})", &Setting::getTrayIconStyle, 2},
    };
    for (auto& c : cases) {
        auto s = withDoc(std::wstring(LR"({"features":)") + c.features + L"}");
        EXPECT_EQ(c.get(*s), c.expected) << c.features;
    }
    // Checked once for the whole table. It holds for the tray getter only because its rows contain
    // the new key; without that key the getter saves, as SettersStoreAndSaveAtOnce shows.
    EXPECT_EQ(writes, 0);
}

// A missing key and a key of the wrong type both give the default, here "auto" and "standard". The
// format functions return their templates with the date part in braces still unexpanded.
TEST_F(Accessors, StringGettersAndTemplates) {
    auto s = withDoc(LR"({"features":{"translateTargetLang":"","translateMsTone":3,"screenshotDir":"D:\\Shots"}})");
    EXPECT_EQ(s->getTranslateSourceLang(), L"auto");
    EXPECT_EQ(s->getTranslateTargetLang(), L"");  // an empty string is a value
    EXPECT_EQ(s->getTranslateMsTone(), L"standard");
    EXPECT_EQ(s->getScreenshotDir(), L"D:\\Shots");
    EXPECT_EQ(defaultManualSaveFormat(), L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}");
    EXPECT_EQ(defaultAutoSaveFormat(), L"Korvane_auto_{{YYYY-MM-DD_HH-mm-ss}}");
    EXPECT_EQ(defaultVideoRecordFormat(), L"Korvane_Video_{{YYYY-MM-DD_HH-mm-ss}}");
    EXPECT_EQ(defaultFocusWindowSaveFormat(), L"焦点窗口_{{YYYY-MM-DD_HH-mm-ss}}");
}

// Reading repairs a features section of the wrong type: the array becomes an empty object in the
// loaded document. Neither the key asked for nor its default is added, and nothing is saved.
TEST_F(Accessors, GettersAddFeaturesInMemoryOnly) {
    auto s = withDoc(LR"({"features":[1]})");
    EXPECT_EQ(s->getFeatureInt(L"x", 4), 4);
    EXPECT_EQ(s->configDoc.Stringify(), LR"({"features":{}})");
    EXPECT_EQ(writes, 0);
}

// Setters clamp before they store, and some touch a second key. Wheel action 5 becomes 2, and
// pinZoomAtCursor is written along with it in the same save: false for action 1, true for 2. Trail
// effect 9 becomes 2; the old mouseHighlight key is removed, which costs a second save, while
// without that key there is one. The tray rows call a getter that migrates: old 4 gives 3, 2 gives
// 1, 0 stays 0 and no key gives 1, and the old key is kept.
TEST_F(Accessors, SettersStoreAndSaveAtOnce) {
    struct Case {
        const wchar_t* before;  // "features"
        std::function<void(Setting&)> set;
        const wchar_t* after;   // "features" in config.json
        int saves;
    } cases[] = {
        {LR"({"pinWheelAction":0})", [](Setting& s) { s.setPinWheelAction(5); }, LR"({"pinWheelAction":2,"pinZoomAtCursor":true})", 1},
        {LR"({})", [](Setting& s) { s.setPinWheelAction(1); }, LR"({"pinWheelAction":1,"pinZoomAtCursor":false})", 1},
        {LR"({})", [](Setting& s) { s.setKeyOverlayPos(-4); }, LR"({"keyOverlayPos":0})", 1},
        {LR"({})", [](Setting& s) { s.setOcrPackVariant(9); }, LR"({"ocrPackVariant":1})", 1},
        {LR"({})", [](Setting& s) { s.setOcrResultMode(-1); }, LR"({"ocrResultMode":0})", 1},
        {LR"({"mouseHighlight":true})", [](Setting& s) { s.setMouseTrailEffect(9); }, LR"({"mouseTrailEffect":2})", 2},
        {LR"({})", [](Setting& s) { s.setMouseTrailEffect(1); }, LR"({"mouseTrailEffect":1})", 1},
        {LR"({"n":"text"})", [](Setting& s) { s.setFeatureInt(L"n", -7); }, LR"({"n":-7})", 1},
        {LR"({})", [](Setting& s) { s.setFeatureString(L"s", L"中"); }, LR"({"s":"中"})", 1},
        {LR"({})", [](Setting& s) { s.setPinBorderColor(0xFFFFFFFF); }, LR"({"pinBorderColor":4294967295})", 1},
        {LR"({})", [](Setting& s) { s.setWindowBlacklist({L"a", L"", L"b"}); }, LR"({"windowBlacklist":["a","","b"]})", 1},
        // The old tray key decides once and the new key is written.
        {LR"({"trayIconStyle":4})", [](Setting& s) { EXPECT_EQ(s.getTrayIconStyle(), 3); }, LR"({"trayIconStyle":4,"trayIconStyle2":3})", 1},
        {LR"({"trayIconStyle":2})", [](Setting& s) { EXPECT_EQ(s.getTrayIconStyle(), 1); }, LR"({"trayIconStyle":2,"trayIconStyle2":1})", 1},
        {LR"({"trayIconStyle":0})", [](Setting& s) { EXPECT_EQ(s.getTrayIconStyle(), 0); }, LR"({"trayIconStyle":0,"trayIconStyle2":0})", 1},
        {LR"({})", [](Setting& s) { EXPECT_EQ(s.getTrayIconStyle(), 1); }, LR"({"trayIconStyle2":1})", 1},
    };
    for (auto& c : cases) {
        // Without the file and the count of the row before, a setter that saved nothing cannot
        // pass on old results.
        DeleteFileW(configFile().c_str());
        writes = 0;
        auto s = withDoc(std::wstring(LR"({"features":)") + c.before + L"}");
        c.set(*s);
        EXPECT_EQ(jsonAt(configOnDisk(), L"features"), c.after) << c.after;
        EXPECT_EQ(writes, c.saves) << c.after;
    }
}

// Entries of other types are skipped without ending the list, so 1 and null go while the empty
// string stays. A bare string in place of the array gives an empty list, not a list of one.
TEST_F(Accessors, WindowBlacklistKeepsOnlyStrings) {
    auto s = withDoc(LR"({"features":{"windowBlacklist":["a",1,"","b",null]}})");
    EXPECT_EQ(s->getWindowBlacklist(), (std::vector<std::wstring>{L"a", L"", L"b"}));
    s = withDoc(LR"({"features":{"windowBlacklist":"a"}})");
    EXPECT_TRUE(s->getWindowBlacklist().empty());
}

// The default for autoStart depends on the section: true when common is an object without the key,
// but false when common is missing or is not an object. Language falls back to zh-CN, and
// languageAuto is true only for the default configuration text. The update frequency is cut to a
// whole number and held between 0 and 3, so 9 gives 3, -4 gives 0 and 2.5 gives 2.
TEST_F(Accessors, CommonSection) {
    struct Case {
        const wchar_t* doc;
        bool languageAuto;
        std::wstring language;
        int updateCheckFreq;
        bool autoStart;
    } cases[] = {
        {kDefaultConfigText, true, defaultLanguageCode(), 0, true},
        {LR"({"common":{"language":"en-US"}})", false, L"en-US", 0, true},
        {LR"({"common":{"languageAuto":"yes","language":7}})", false, L"zh-CN", 0, true},
        {LR"({"common":{"updateCheckFreq":9,"autoStart":false}})", false, L"zh-CN", 3, false},
        {LR"({"common":{"updateCheckFreq":-4}})", false, L"zh-CN", 0, true},
        {LR"({"common":{"updateCheckFreq":2.5}})", false, L"zh-CN", 2, true},
        {LR"({"common":3})", false, L"zh-CN", 0, false},
        {LR"({})", false, L"zh-CN", 0, false},
    };
    for (auto& c : cases) {
        auto s = withDoc(c.doc);
        EXPECT_EQ(s->getLanguageAuto(), c.languageAuto) << c.doc;
        EXPECT_EQ(s->getLanguage(), c.language) << c.doc;
        EXPECT_EQ(s->getUpdateCheckFreq(), c.updateCheckFreq) << c.doc;
        EXPECT_EQ(s->getAutoStart(), c.autoStart) << c.doc;
    }
}

TEST_F(Accessors, ApplyLanguageStoresSavesAndReloads) {
    auto s = withDoc(LR"({"features":{}})");
    // applyLanguage is given no Setting and works on this shared pointer, so it must be set before
    // the call. It is cleared afterwards because s belongs to this test.
    Setting::instance = s.get();
    applyLanguage(L"en-US");
    Setting::instance = nullptr;
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.language"), L"\"en-US\"");
    // jsonAt gives JSON text, so a stored string keeps its quotes and an absent key reads as
    // empty: choosing a language here writes no languageAuto.
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.languageAuto"), L"");
    ASSERT_TRUE(Lang::instance);
    EXPECT_EQ(tr(L"tray.exit"), L"Exit");
    // The call left a Lang object in the shared pointer. Deleting it and clearing the pointer
    // keeps the English texts out of later tests.
    delete Lang::instance;
    Lang::instance = nullptr;

    s->setPluginDir(L"D:\\Parts");
    // JSON escapes the backslash, so the single one in the path is two in the stored text.
    EXPECT_EQ(jsonAt(configOnDisk(), L"common.pluginDir"), L"\"D:\\\\Parts\"");
}

// A chord that is absent falls back to the command's default, which may itself be empty, as for
// toggle_pins. A stored empty chord is kept instead, and since record defaults to F2, it means the
// keys are no longer the defaults.
TEST_F(Accessors, ShortcutKeys) {
    auto s = withDoc(LR"({"shortcutKey":{"record":""}})");
    EXPECT_EQ(s->getShortcutKey(L"capture"), L"F1");
    EXPECT_EQ(s->getShortcutKey(L"record"), L"");  // an empty chord is a choice
    EXPECT_EQ(s->getShortcutKey(L"open_clipboard"), L"Alt+V");
    EXPECT_EQ(s->getShortcutKey(L"toggle_pins"), L"");
    EXPECT_FALSE(s->shortcutKeysAreDefault());

    s = withDoc(LR"({"shortcutKey":{}})");
    EXPECT_EQ(s->getShortcutKey(L"record"), L"F2");
    EXPECT_TRUE(s->shortcutKeysAreDefault());
    s->setShortcutKey(L"capture", {L"Ctrl", L"Alt", L"A"});
    // An empty list is stored as an empty chord, and the name is not checked against the known
    // commands.
    s->setShortcutKey(L"not_a_command", {});
    EXPECT_EQ(jsonAt(configOnDisk(), L"shortcutKey"), LR"({"capture":"Ctrl+Alt+A","not_a_command":""})");
    EXPECT_FALSE(s->shortcutKeysAreDefault());
    EXPECT_EQ(s->getShortcutKey(L"capture"), L"Ctrl+Alt+A");
}

TEST_F(Accessors, ToolPinSections) {
    auto s = withDoc(LR"({"toolPin":{"toolbarLayout":"x"}})");
    // The value is stored as the unsigned number 4294967295, not as -1.
    s->setToolPinInt(L"toolbarPalette", L"c0", 0xFFFFFFFF);
    EXPECT_EQ(jsonAt(configOnDisk(), L"toolPin.toolbarPalette.c0"), L"4294967295");
    // The cast compares the 32 bits, whatever sign the getter's return type gives them.
    EXPECT_EQ(static_cast<uint32_t>(s->getToolPinInt(L"toolbarPalette", L"c0", 0)), 0xFFFFFFFFu);
    EXPECT_EQ(s->getToolPinInt(L"toolbarPalette", L"missing", 17), 17);
    // A section that is not an object is replaced by an empty one.
    EXPECT_EQ(s->getToolPinString(L"toolbarLayout", L"a", L"def"), L"def");
    s->setToolPinString(L"toolbarLayout", L"a", L"v");
    EXPECT_EQ(jsonAt(configOnDisk(), L"toolPin.toolbarLayout"), LR"({"a":"v"})");

    // The setters above have already saved, so the count is compared with its value here and not
    // with zero. Removing a key or a section that does not exist must cost no save.
    int before = writes;
    s->removeToolPinKey(L"toolbarLayout", L"nope");
    s->removeToolPinKey(L"noSection", L"a");
    EXPECT_EQ(writes, before);
    s->removeToolPinKey(L"toolbarLayout", L"a");
    // Removing the last key leaves the section behind as an empty object.
    EXPECT_EQ(jsonAt(configOnDisk(), L"toolPin.toolbarLayout"), L"{}");
}

TEST_F(Accessors, ToolDesignAndLastStyles) {
    auto s = withDoc(LR"({"features":{"toolDesign":{"pen":{"width":"wide","color":3.9}}}})");
    EXPECT_EQ(s->getToolDesignInt(L"pen", L"width", 4), 4);  // another type counts as missing
    // The fraction is dropped only in the result: the file still holds 3.9 after the save further
    // down.
    EXPECT_EQ(s->getToolDesignInt(L"pen", L"color", 0), 3);
    EXPECT_EQ(s->getToolDesignString(L"pen", L"width", L""), L"wide");
    EXPECT_EQ(s->getToolDesignString(L"rect", L"width", L"d"), L"d");

    // An empty tool or key name is refused outright: no save is made and no file appears.
    s->setToolDesignInt(L"", L"width", 1);
    s->setToolDesignString(L"pen", L"", L"x");
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(fileExists(configFile()));

    // One call creates the rect section, sets toolDesignUsed and leaves the pen's values alone,
    // all in a single save.
    s->setToolDesignInt(L"rect", L"width", 6);
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.toolDesign.rect"), LR"({"width":6})");
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.toolDesign.pen.color"), L"3.9");
    EXPECT_EQ(jsonAt(configOnDisk(), L"features.toolDesignUsed"), L"true");
    EXPECT_EQ(writes, 1);

    auto t = withDoc(LR"({"features":{"toolLast":5}})");
    t->setToolLastInt(L"arrow", L"head", 2);
    // The number in toolLast gives way to an object. The whole features section is compared, which
    // shows that this setter, unlike the design one, adds no mark of use.
    EXPECT_EQ(jsonAt(configOnDisk(), L"features"), LR"({"toolLast":{"arrow":{"head":2}}})");
}

TEST_F(Accessors, ToolbarSizeListeners) {
    auto s = open();
    int calls = 0;
    // An empty function is not added, so code that calls the listeners in turn does not meet one.
    s->addToolbarSizeListener(nullptr);
    s->addToolbarSizeListener([&] { ++calls; });
    ASSERT_EQ(s->toolbarSizeListeners.size(), 1u);
    s->toolbarSizeListeners[0]();
    EXPECT_EQ(calls, 1);

    // A keyed listener goes once to each Setting, also to one made after another had it.
    const int key = 0;
    // The address of key is the identity, not its value, so the second call with the same address
    // adds nothing. The list then holds two: the counter from above and one keyed listener.
    s->addToolbarSizeListener([] {}, &key);
    s->addToolbarSizeListener([] {}, &key);
    EXPECT_EQ(s->toolbarSizeListeners.size(), 2u);
    auto next = open();
    next->addToolbarSizeListener([] {}, &key);
    EXPECT_EQ(next->toolbarSizeListeners.size(), 1u);
}

// A page is at its defaults when its values are, not when its keys are absent: the second row
// spells default values out and still passes. Old keys count through the getters they feed, so
// copyAsFile true moves page 0 and showKeystrokes true moves page 1.
TEST_F(Accessors, SettingsPagesAtDefaults) {
    struct Case {
        const wchar_t* features;
        int page;  // the one page that is no longer at its defaults, or -1
    } cases[] = {
        {LR"({})", -1},
        {LR"({"captureFinishAction":0,"pinWheelAction":0,"keyOverlayPos":2,"mouseTrailEffect":2,"ocrEngine":3})", -1},
        {LR"({"pinOpacity":90})", 0},
        {LR"({"copyAsFile":true})", 0},
        {LR"({"pinZoomAtCursor":false})", 0},
        {LR"({"mouseHighlightColor":1})", 1},
        {LR"({"showKeystrokes":true})", 1},
        {LR"({"recordDir":"D:\\"})", 2},
        {LR"({"translateMsTone":"formal"})", 3},
        {LR"({"clipboardRetentionDays":30})", 4},
        {LR"({"silentCapture":false})", 4},
    };
    for (auto& c : cases) {
        // The empty common section is needed: without it autoStart would read as false, and the
        // basic page would be off its defaults in every row.
        auto s = withDoc(std::wstring(LR"({"common":{},"features":)") + c.features + L"}");
        // The order here gives the page numbers in the table: basic 0, recording 1, output 2,
        // translate 3, other 4.
        bool pages[] = {s->basicFeaturesAtDefaults(), s->recordingFeaturesAtDefaults(), s->outputFeaturesAtDefaults(),
                        s->translateFeaturesAtDefaults(), s->otherFeaturesAtDefaults()};
        // With page -1 the right side is true for each p, so all five must report defaults.
        // Otherwise exactly the named one must not, which also catches a key counted on two pages.
        for (int p = 0; p < 5; ++p) EXPECT_EQ(pages[p], p != c.page) << c.features << " page " << p;
    }
    auto s = withDoc(LR"({"common":{"autoStart":false}})");
    EXPECT_FALSE(s->basicFeaturesAtDefaults());
    s = withDoc(LR"({"common":{"runAsAdmin":true}})");
    EXPECT_FALSE(s->basicFeaturesAtDefaults());
}

TEST_F(Accessors, StartUpSanitisingAndLegacyCleanUps) {
    auto s = withDoc(LR"({"common":{"autoStart":"yes","language":"en-US","updateCheckDay":"1","pluginDir":3},)"
                     LR"("features":[1],"toolPin":{"chat":{}},"shortcutKey":"F1","extra":[]})");
    // Known keys of the wrong type are removed and known sections that are not objects become
    // empty ones, while the unknown extra array stays. The chat section survives as well, because
    // removing old keys is the job of dropLegacyKeys.
    s->sanitizeValueTypes();
    EXPECT_EQ(s->configDoc.Stringify(),
              LR"({"common":{"language":"en-US"},"features":{},"toolPin":{"chat":{}},"shortcutKey":{},"extra":[]})");
    s = withDoc(LR"({"features":{"lastCaptureRect":[1],"trayIconStyle":"2","pinBorderColor":1,"mouseHighlightColor":true}})");
    s->sanitizeValueTypes();
    EXPECT_EQ(s->configDoc.Stringify(), LR"({"features":{"pinBorderColor":1}})");
    EXPECT_EQ(writes, 0);  // nothing saved here

    s = withDoc(LR"({"features":{"a":1},"toolPin":{},"shortcutKey":{"capture":"F1"}})");
    // With nothing old in the document, neither clean-up may save, so an up-to-date configuration
    // is not rewritten.
    s->dropLegacyKeys();
    s->dropLegacyShortcuts();
    EXPECT_EQ(writes, 0);

    s = withDoc(LR"({"features":{"chatModel":"x","a":1,"translateApiKey":"k"},"toolPin":{"chat":{},"b":{}},)"
                LR"("shortcutKey":{"cap":"F1","capture":"F2"}})");
    // Three entries go here, chatModel, translateApiKey and the chat section, but they cost one
    // save together. The shortcut clean-up then makes its own, which drops cap and keeps capture.
    s->dropLegacyKeys();
    EXPECT_EQ(writes, 1);
    s->dropLegacyShortcuts();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(configOnDisk().Stringify(), LR"({"features":{"a":1},"toolPin":{"b":{}},"shortcutKey":{"capture":"F2"}})");
}
