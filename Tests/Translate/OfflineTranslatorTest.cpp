// The offline engine binding against the stand-in engine: routes, configuration paths, reuse, release and failures.
#include "Nimb/Util.h"
#include "TranslateFixture.h"

namespace {

TranslateRequest request(const wchar_t* source, const wchar_t* target, const wchar_t* text = L"你好 world") {
    TranslateRequest r;
    r.source = source;
    r.target = target;
    r.text = text;
    return r;
}

std::string configPath(const std::wstring& pair) {
    return Nimb::toUtf8(translateDirectionDir(pair) + L"\\config.intgemm8bitalpha.yml");
}

}  // namespace

class OfflineTranslatorTest : public TranslateFixture {};

TEST_F(OfflineTranslatorTest, AChainLoadsOnceAndAnotherChainReplacesIt) {
    installEngine();
    for (const wchar_t* pair : {L"zh_hant-en", L"en-zh", L"ja-en"}) installDirection(pair);

    TranslateResult first = translateOffline(request(L"zh-TW", L"zh-CN"));
    EXPECT_TRUE(first.ok) << Nimb::toUtf8(first.error);
    EXPECT_EQ(first.text, L"[2]你好 world");
    EXPECT_EQ(first.provider, L"offline");
    EXPECT_EQ(first.error, L"");
    EXPECT_FALSE(first.partial);
    // Both directions go to one engine in a single init, in route order, and the text is
    // translated by one call rather than once per step.
    std::string twoConfigs = "attach\ninit 2\nconfig " + configPath(L"zh_hant-en") + "\nconfig " +
                             configPath(L"en-zh") + "\ntranslate " + Nimb::toUtf8(L"你好 world") + "\n";
    EXPECT_EQ(engineLog(), twoConfigs);

    // The same chain translates without loading again; another one frees the engine and the library first.
    EXPECT_EQ(translateOffline(request(L"zh-Hant", L"zh", L"again")).text, L"[2]again");
    EXPECT_EQ(translateOffline(request(L"ja", L"EN", L"one")).text, L"[1]one");
    // The engine must be freed before its library is detached, as translator_free lives in that
    // library.
    EXPECT_EQ(engineLog(), twoConfigs + "translate again\nfree\ndetach\nattach\ninit 1\nconfig " +
                               configPath(L"ja-en") + "\ntranslate one\n");

    clearEngineLog();
    unloadOfflineTranslator();
    unloadOfflineTranslator();  // nothing loaded: nothing happens
    EXPECT_EQ(engineLog(), "free\ndetach\n");
}

TEST_F(OfflineTranslatorTest, FailuresGiveTheirTexts) {
    const std::wstring notInstalled = L"离线翻译未安装，请到「插件集成」下载离线翻译语言包";
    const std::wstring unsupported = L"离线翻译不支持该语言方向（源与目标相同或无法识别）";
    const std::wstring noResult = L"离线翻译无结果";
    const struct Case {
        const char* name;
        const wchar_t* engine;  // stand-in to install; null for none
        const wchar_t* source;
        const wchar_t* target;
        const wchar_t* text;
        std::wstring error;
        // A missing or unsupported direction is reported before the library is loaded, even when
        // the engine is installed.
        bool loads;  // the library is loaded on the way
    } cases[] = {
        {"no library", nullptr, L"zh-TW", L"zh-CN", L"x", notInstalled, false},
        {"same language", L"bergamot_double.dll", L"zh-CN", L"zh", L"x", unsupported, false},
        {"first missing direction", L"bergamot_double.dll", L"ko", L"ja", L"x",
         L"离线语言包缺少该方向（ko-en），请在「插件集成」下载对应语言包", false},
        {"second missing direction", L"bergamot_double.dll", L"zh-TW", L"ja", L"x",
         L"离线语言包缺少该方向（en-ja），请在「插件集成」下载对应语言包", false},
        {"missing export", L"bergamot_double_nofree.dll", L"zh-TW", L"zh-CN", L"x",
         L"bergamot.dll 导出不匹配（需要 translator_initialize / translator_translate / translator_free）", true},
        {"empty translation", L"bergamot_double.dll", L"zh-TW", L"zh-CN", L"(empty)", noResult, true},
        {"no translation", L"bergamot_double.dll", L"zh-TW", L"zh-CN", L"(null)", noResult, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Windows does not delete a DLL that is still loaded, so the engine of the previous case
        // has to go before the directory is removed.
        unloadOfflineTranslator();
        std::filesystem::remove_all(translateDir(), ignored);
        for (const wchar_t* pair : {L"zh_hant-en", L"en-zh", L"ko-en"}) installDirection(pair);
        // The ko-en directory stays but loses its configuration, so the case from ko to ja shows
        // that a direction without that file counts as missing.
        std::filesystem::remove_all(translateDirectionDir(L"ko-en") + L"\\config.intgemm8bitalpha.yml", ignored);
        if (c.engine) installEngine(c.engine);
        TranslateResult r = translateOffline(request(c.source, c.target, c.text));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, L"");
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.provider, L"offline");
        EXPECT_EQ(engineLog().find("attach") != std::string::npos, c.loads) << engineLog();
    }
}

// The failed start must leave nothing behind that would block or replace the next attempt.
TEST_F(OfflineTranslatorTest, AnEngineThatFailsToStartIsUnloadedAndTriedAgain) {
    installEngine();
    installDirection(L"en-ru");
    TestUtil::writeFileBytes(translateDirectionDir(L"en-ru") + L"\\config.intgemm8bitalpha.yml", "models: []\n");
    TranslateResult r = translateOffline(request(L"en", L"ru"));
    EXPECT_EQ(r.error, L"离线翻译引擎初始化失败（模型或配置不完整）");
    // No free is logged, since there was no engine to release; the library alone is unloaded.
    EXPECT_EQ(engineLog(), "attach\ninit 1\nconfig " + configPath(L"en-ru") + "\ndetach\n");

    // Puts a valid configuration back; the same direction then works without an explicit unload,
    // so the failure was not remembered.
    installDirection(L"en-ru");
    r = translateOffline(request(L"en", L"ru", L"hi"));
    EXPECT_TRUE(r.ok) << Nimb::toUtf8(r.error);
    EXPECT_EQ(r.text, L"[1]hi");
}
