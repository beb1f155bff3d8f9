// Installing the engine and language packs from a local server, the installed state and removing packs.
#include <algorithm>
#include <cmath>
#include <future>

#include "Core/ComponentSources.h"
#include "Core/GzipUnpack.h"
#include "GzipMaker.h"
#include "Nimb/Util.h"
#include "Ocr/ZipMaker.h"
#include "Support/ComponentTestSupport.h"
#include "Support/LocalHttpServer.h"
#include "Translate/TranslateModelManager.h"
#include "TranslateFixture.h"

using TestUtil::LocalHttpServer;
using Progress = TranslateModelManager::DownloadProgress;

namespace {

// Runs the translate download, unpack and removal code against a local HTTP server that plays both
// the package site and the model bucket, then compares what lands in a scratch plugin folder.
// SetUp points the component sources at that server; a test routes replies with servePackage and
// servePack, calls download, which blocks until the finishing callback, and checks the Outcome,
// the request counts and the files. Routes must be in place before download starts, and a package
// is accepted only if its digest is in the table. The gzip test works in its own temporary folder,
// and the last test checks source addresses and catalog paths.
const char* kPackagePath = "/v3-flatcontainer/bergamottranslatorsharp/0.5.1/bergamottranslatorsharp.0.5.1.nupkg";
const char* kNative = "runtimes/win-x64/native/";

// What the server sends for a model file, unpacked: its name repeated past 64 bytes.
std::string modelContent(const std::wstring& relative) {
    // A path without a slash also works: npos + 1 wraps to 0, so the whole string becomes the
    // name.
    std::string name = Nimb::toUtf8(relative.substr(relative.find_last_of(L'/') + 1));
    // The result has at least 65 bytes. For lex.50.50.enzh.s2t.bin.gz the name and semicolon make
    // 26 bytes, so the text grows 26, 52, 78 and stops there. The name differs per file, so a
    // mix-up of two files would show in the content.
    std::string out;
    while (out.size() <= 64) out += name + ";";
    return out;
}

// The expected text is compared byte for byte, so order and line ends matter. A direction with one
// shared vocabulary passes the same name as src and trg, which lists it twice.
std::string configText(const char* model, const char* src, const char* trg, const char* lex) {
    return std::string("relative-paths: true\nmodels:\n- ") + model + "\nvocabs:\n- " + src + "\n- " + trg +
           "\nshortlist:\n- " + lex +
           "\n- false\nbeam-size: 1\nnormalize: 1.0\nword-penalty: 0\nmax-length-break: 128\n"
           "mini-batch-words: 1024\nworkspace: 128\nmax-length-factor: 2.0\nskip-cost: true\ncpu-threads: 0\n"
           "quiet: true\nquiet-translation: true\ngemm-precision: int8shiftAlphaAll\nalignment: soft\n";
}

}  // namespace

class TranslateDownloadTest : public TranslateFixture {
protected:
    LocalHttpServer server;
    // Grows over a test and is handed over whole on each configure, so packages served earlier
    // stay accepted.
    std::vector<std::wstring> digests;
    std::string engineBytes;

    // Collects what the two callbacks of one download report, so a test can check it after the
    // wait.
    struct Outcome {
        bool ok = false;
        std::wstring message;
        std::vector<Progress> progress;
    };

    void SetUp() override {
        TranslateFixture::SetUp();
        engineBytes = TestUtil::readFileBytes(TestUtil::moduleDir() + L"\\bergamot_double.dll");
        ASSERT_GT(engineBytes.size(), 8388608u);
        configure();
    }
    // Runs from SetUp with no digests yet and again after each digest that servePackage adds. Both
    // bases end in a slash because relative paths are appended to them.
    void configure() {
        Rt::JsonObject table;
        table.Insert(L"nugetBase", Rt::JsonValue::CreateStringValue(server.url("/")));
        table.Insert(L"translateModelBase", Rt::JsonValue::CreateStringValue(server.url("/bucket/")));
        setting->configDoc.Insert(L"components", table);
        TestUtil::allowComponentDigests(digests);
    }
    // Serves the engine package and, when known, adds its digest to the table.
    void servePackage(const std::string& zip, bool known = true) {
        server.route(kPackagePath, {200, zip});
        if (!known) return;
        // The digest is taken from a scratch copy on disk, since fileSha256 reads a file. Hex
        // digits are ASCII, so widening them char by char keeps them intact.
        std::wstring file = root.file(L"digest.nupkg");
        TestUtil::writeFileBytes(file, zip);
        std::string hex = fileSha256(file);
        digests.push_back(std::wstring(hex.begin(), hex.end()));
        configure();
    }
    // Only the first two entries belong in the installed folder. The other two repeat the
    // library's name for another processor and in another letter case, so a match on the file name
    // alone would pick the wrong one.
    std::string standardPackage() {
        return makeZip({{std::string(kNative) + "bergamot.dll", engineBytes},
                        {std::string(kNative) + "neighbour.dll", "neighbour"},
                        {"runtimes/win-arm64/native/bergamot.dll", "arm"},
                        {"lib/netstandard2.0/Bergamot.dll", "managed"}});
    }
    static std::string bucketPath(const std::wstring& relative) { return "/bucket/" + Nimb::toUtf8(relative); }
    // A direction has either one shared vocabulary or a source and target pair, and the unused
    // paths are empty, hence the skip. For zh-en that gives 3 files one way and 4 the other, 7
    // routes in total.
    void servePack(const std::wstring& id) {
        for (const TranslateDirection& d : findTranslatePack(id)->directions)
            for (const std::wstring* path : {&d.modelPath, &d.lexPath, &d.vocabPath, &d.srcVocabPath, &d.trgVocabPath})
                if (!path->empty()) server.route(bucketPath(*path), {200, gzipBytes(modelContent(*path))});
    }
    // Adds up requests since the server started, not since the last download, so an unchanged sum
    // after a second download means nothing was fetched again.
    int bucketHits(const std::wstring& id) {
        int hits = 0;
        for (const TranslateDirection& d : findTranslatePack(id)->directions)
            for (const std::wstring* path : {&d.modelPath, &d.lexPath, &d.vocabPath, &d.srcVocabPath, &d.trgVocabPath})
                if (!path->empty()) hits += server.hits(bucketPath(*path));
        return hits;
    }
    Outcome download(const std::wstring& id) {
        // The callbacks share ownership of the result and the promise, so both outlive this call
        // if the wait below runs out first.
        auto result = std::make_shared<Outcome>();
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        TranslateModelManager::download(
            id, [result](const Progress& p) { result->progress.push_back(p); },
            [result, finished](bool ok, const std::wstring& message) {
                result->ok = ok;
                result->message = message;
                // Set after ok and message are stored, so the waiting test reads them complete. A
                // second finishing callback would make set_value throw.
                finished->set_value();
            });
        EXPECT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        return *result;
    }
    // No file of the download's own is left behind.
    void expectNoLeftovers() {
        // Covers the package file, the unpacking folder and compressed model files in the two
        // directions of the zh-en pack, the one pack these tests download.
        EXPECT_FALSE(pathExists(translateDir() + L"\\bergamot.nupkg"));
        EXPECT_FALSE(pathExists(translateDir() + L"\\_bergamot_tmp"));
        for (const wchar_t* pair : {L"zh-en", L"en-zh"})
            for (const std::wstring& name : TestUtil::filesIn(translateDirectionDir(pair)))
                EXPECT_FALSE(name.ends_with(L".gz")) << Nimb::toUtf8(name);
    }
};

TEST_F(TranslateDownloadTest, ANewPackInstallsTheEngineAndBothDirections) {
    servePackage(standardPackage());
    servePack(L"zh-en");
    Outcome r = download(L"zh-en");
    ASSERT_TRUE(r.ok) << Nimb::toUtf8(r.message);
    EXPECT_EQ(r.message, L"");

    // Stages 0 and 1 once each, then 2 and 3 per file, and one final report.
    std::vector<int> stages;
    // Repeated reports of one stage collapse into one entry, because the number of progress
    // reports within a stage is not fixed. The expected list has 2 + 7 * 2 + 1 = 17 entries.
    for (const Progress& p : r.progress)
        if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
    std::vector<int> expected = {0, 1};
    for (int file = 0; file < 7; ++file) expected.insert(expected.end(), {2, 3});
    expected.push_back(2);
    EXPECT_EQ(stages, expected);
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(r.progress.front().fraction, 0.0f);
    // Searching from the back finds the last report of stage 1, the point where the engine is
    // finished.
    auto engineDone = std::find_if(r.progress.rbegin(), r.progress.rend(), [](const Progress& p) { return p.stage == 1; });
    ASSERT_NE(engineDone, r.progress.rend());
    // The engine weighs 8 parts and each of the 7 files one, 15 together, so a finished engine
    // stands at 8/15, about 0.53.
    EXPECT_FLOAT_EQ(engineDone->fraction, 8.0f / 15);
    // The first report that counts bytes must come from the engine package, as it is fetched
    // before the model files.
    auto received = std::find_if(r.progress.begin(), r.progress.end(), [](const Progress& p) { return p.bytesDone > 0; });
    ASSERT_NE(received, r.progress.end());
    EXPECT_EQ(received->stage, 0);
    EXPECT_LE(received->bytesDone, received->bytesTotal);
    for (const Progress& p : r.progress) {
        if (p.stage == 3) EXPECT_TRUE(p.pair == L"zh-en" || p.pair == L"en-zh");
    }
    const Progress& last = r.progress.back();
    EXPECT_EQ(last.fraction, 1.0f);
    EXPECT_EQ(last.stage, 2);
    EXPECT_EQ(last.pair, L"");

    // Only the 64-bit native files, and the configurations word for word.
    EXPECT_EQ(TestUtil::readFileBytes(offlineEngineDllPath()), engineBytes);
    // Native files land directly in the translate folder, without their path inside the package.
    EXPECT_EQ(TestUtil::readFileBytes(translateDir() + L"\\neighbour.dll"), "neighbour");
    EXPECT_FALSE(pathExists(translateDir() + L"\\lib"));
    EXPECT_EQ(TestUtil::readFileBytes(translateDirectionDir(L"zh-en") + L"\\config.intgemm8bitalpha.yml"),
              configText("model.zhen.intgemm.alphas.bin", "vocab.zhen.spm", "vocab.zhen.spm", "lex.50.50.zhen.s2t.bin"));
    // This direction has separate vocabularies, so unlike the one above its configuration names
    // two different files.
    EXPECT_EQ(TestUtil::readFileBytes(translateDirectionDir(L"en-zh") + L"\\config.intgemm8bitalpha.yml"),
              configText("model.enzh.intgemm.alphas.bin", "srcvocab.enzh.spm", "trgvocab.enzh.spm",
                         "lex.50.50.enzh.s2t.bin"));
    // The installed name has lost its .gz ending, and the content must be the unpacked bytes, not
    // the reply as sent.
    EXPECT_EQ(TestUtil::readFileBytes(translateDirectionDir(L"en-zh") + L"\\lex.50.50.enzh.s2t.bin"),
              modelContent(findTranslatePack(L"zh-en")->directions[1].lexPath));
    expectNoLeftovers();
    EXPECT_TRUE(isOfflineEngineInstalled());
    EXPECT_TRUE(isTranslatePackInstalled(L"zh-en"));
    EXPECT_TRUE(isOfflinePairReady(L"zh-CN", L"en"));
    EXPECT_FALSE(isOfflinePairReady(L"zh-CN", L"ja"));

    // The installed engine translates through the folder whose name has an apostrophe.
    TranslateRequest request;
    request.text = L"你好";
    request.target = L"en";
    request.source = L"zh-CN";
    EXPECT_EQ(translateOffline(request).text, L"[1]你好");
}

TEST_F(TranslateDownloadTest, WithTheEngineInstalledOnlyTheFilesCountAndPresentFilesAreKept) {
    installEngine();
    servePack(L"zh-en");
    // An id that the catalog does not know falls back to zh-en, as the checks on the installed
    // pack and its 7 requests show.
    Outcome r = download(L"no-such-pack");  // the first pack
    ASSERT_TRUE(r.ok) << Nimb::toUtf8(r.message);
    EXPECT_EQ(server.hits(kPackagePath), 0);
    for (const Progress& p : r.progress) EXPECT_GE(p.stage, 2);
    // Without the engine the total is 7 parts instead of 15, so the first finished file stands at
    // 1/7. The comparison is exact, so the fraction must come from the same float division.
    EXPECT_TRUE(std::any_of(r.progress.begin(), r.progress.end(),
                            [](const Progress& p) { return p.fraction == 1.0f / 7 && p.stage == 3; }));
    EXPECT_TRUE(isTranslatePackInstalled(L"zh-en"));
    EXPECT_EQ(bucketHits(L"zh-en"), 7);

    // With the files in place no request goes out and the count stays at 7, yet the final report
    // still reaches 1.
    Outcome again = download(L"zh-en");
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(bucketHits(L"zh-en"), 7);
    EXPECT_EQ(again.progress.back().fraction, 1.0f);
}

TEST_F(TranslateDownloadTest, AFailedModelFileNamesItsDirection) {
    const struct {
        const char* name;
        // The second reply arrives with status 200, so that download succeeds and the failure has
        // to come from unpacking.
        LocalHttpServer::Reply reply;
    } cases[] = {{"not found", {404, "gone"}}, {"not gzip", {200, std::string(200, 'g')}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Present files are kept by a download, so without clearing the folder the second case
        // would start with zh-en already installed by the first.
        std::filesystem::remove_all(translateDir(), ignored);
        installEngine();
        servePack(L"zh-en");
        const TranslateDirection& enZh = findTranslatePack(L"zh-en")->directions[1];
        // Must follow servePack, which routes a good reply for the same path; the later route
        // replaces it.
        server.route(bucketPath(enZh.lexPath), c.reply);
        Outcome r = download(L"zh-en");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"语言包下载失败：en-zh");
        // Directions are fetched in pack order and a failure does not undo finished ones: zh-en
        // stays usable, and en-zh keeps its model but gets neither the failed file nor a
        // configuration.
        EXPECT_TRUE(isTranslateDirectionInstalled(L"zh-en"));
        EXPECT_TRUE(pathExists(translateDirectionDir(L"en-zh") + L"\\model.enzh.intgemm.alphas.bin"));
        EXPECT_FALSE(pathExists(translateDirectionDir(L"en-zh") + L"\\lex.50.50.enzh.s2t.bin"));
        EXPECT_FALSE(pathExists(translateDirectionDir(L"en-zh") + L"\\config.intgemm8bitalpha.yml"));
        expectNoLeftovers();
    }
}

TEST_F(TranslateDownloadTest, AnEngineThatCannotBeInstalledLeavesNoPackage) {
    // Exactly at the limit, which does not count: the library must be larger than this.
    std::string exact(8388608, 'e');
    // The order of the cases matters. The unknown digest comes before the first call that adds
    // one, so the list is still empty then, and the undersized library must be unpacked before the
    // check after the loop.
    const struct Case {
        const char* name;
        std::string package;  // empty: the server has none
        bool known;
        std::wstring message;
    } cases[] = {
        {"no package", "", true, L"bergamot 引擎下载失败，请检查网络后重试"},
        {"unknown digest", standardPackage(), false, L"bergamot 引擎校验失败（文件摘要不在已知列表中），已拒绝安装"},
        {"only another runtime", makeZip({{"runtimes/win-arm64/native/bergamot.dll", engineBytes}}), true,
         L"解压 bergamot.dll 失败"},
        {"library too small", makeZip({{std::string(kNative) + "bergamot.dll", exact}}), true, L"解压 bergamot.dll 失败"},
        {"entry leaving the folder",
         makeZip({{std::string(kNative) + "bergamot.dll", engineBytes}, {"../../escaped.dll", "x"}}), true,
         L"解压 bergamot.dll 失败"},
    };
    servePack(L"zh-en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.package.empty()) server.route(kPackagePath, {404, "none"});
        else servePackage(c.package, c.known);
        Outcome r = download(L"zh-en");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(isOfflineEngineInstalled());
        // The engine comes first, and when it fails no model file is requested.
        EXPECT_EQ(bucketHits(L"zh-en"), 0);
        expectNoLeftovers();
        EXPECT_FALSE(pathExists(plugin + L"\\escaped.dll"));
        EXPECT_FALSE(pathExists(translateDir() + L"\\escaped.dll"));
    }
    // The copy that is too small stayed, but does not count as an engine.
    EXPECT_EQ(TestUtil::readFileBytes(offlineEngineDllPath()).size(), 8388608u);
}

TEST_F(TranslateDownloadTest, RemovingTheLastPackRemovesTheEngine) {
    installEngine();
    // No direction leads straight from Russian to Chinese, so the request below has to pass
    // through English, using ru-en and then en-zh.
    for (const wchar_t* pair : {L"zh-en", L"en-zh", L"ru-en", L"en-ru"}) installDirection(pair);
    TranslateRequest request;
    request.source = L"ru";
    request.target = L"zh-CN";
    request.text = L"Мир";
    ASSERT_TRUE(translateOffline(request).ok);  // the engine is loaded while the packs go

    // The engine stays as long as another pack is installed.
    removeTranslatePack(L"ru");
    EXPECT_FALSE(pathExists(translateDirectionDir(L"ru-en")));
    EXPECT_TRUE(isOfflineEngineInstalled());
    EXPECT_TRUE(isTranslatePackInstalled(L"zh-en"));
    // Windows does not delete a library that is loaded, so the engine has to be unloaded before
    // the folder can go. The plugin folder above it must remain.
    removeTranslatePack(L"zh-en");
    EXPECT_FALSE(pathExists(translateDir()));
    EXPECT_TRUE(pathExists(plugin));
}

// A junction that someone placed in a pack's folder is removed with the pack; the folder it leads to keeps its files.
TEST_F(TranslateDownloadTest, RemovingAPackLeavesWhatAJunctionPointsTo) {
    // Lies beside the plugin folder, outside everything the removal may touch.
    const std::wstring mine = root.file(L"mine");
    makeFile(mine + L"\\photo.png", "mine");
    makeFile(translateDirectionDir(L"ru-en") + L"\\model.bin", "m");
    if (!TestUtil::makeJunction(translateDirectionDir(L"ru-en") + L"\\link", mine))
        GTEST_SKIP() << "this system cannot make junctions (Wine 8 has no mount-point reparse points)";
    // A second junction sits beside the pack folders. With ru the only pack, the whole translate
    // folder goes, so this one is met on a different path of the removal than the one inside the
    // pack.
    ASSERT_TRUE(TestUtil::makeJunction(translateDir() + L"\\outer", mine));
    removeTranslatePack(L"ru");
    EXPECT_FALSE(pathExists(translateDir()));
    EXPECT_EQ(TestUtil::readFileBytes(mine + L"\\photo.png"), "mine");
}

TEST_F(TranslateDownloadTest, InstalledStateFollowsTheFiles) {
    std::wstring dir = translateDirectionDir(L"en-ja");
    // 100 bytes is above the 64 that the fixture's files are meant to exceed, so the results below
    // turn on names, not sizes.
    const std::string bytes(100, 'x');
    makeFile(dir + L"\\model.enja.intgemm.alphas.bin", bytes);
    makeFile(dir + L"\\lex.50.50.enja.s2t.bin", bytes);
    makeFile(dir + L"\\srcvocab.enja.spm", bytes);
    makeFile(dir + L"\\config.intgemm8bitalpha.yml", bytes);
    EXPECT_FALSE(isTranslateDirectionInstalled(L"en-ja"));  // a source vocabulary alone
    makeFile(dir + L"\\Trgvocab.enja.spm", bytes);
    EXPECT_FALSE(isTranslateDirectionInstalled(L"en-ja"));  // names are case-sensitive
    // Windows file names ignore case by default, so writing trgvocab over this file would keep the
    // capital T. It must be deleted first.
    DeleteFileW((dir + L"\\Trgvocab.enja.spm").c_str());
    makeFile(dir + L"\\trgvocab.enja.spm", bytes);
    EXPECT_TRUE(isTranslateDirectionInstalled(L"en-ja"));
    DeleteFileW((dir + L"\\config.intgemm8bitalpha.yml").c_str());
    EXPECT_FALSE(isTranslateDirectionInstalled(L"en-ja"));

    installDirection(L"ja-en");
    installDirection(L"en-ja");
    EXPECT_TRUE(isTranslatePackInstalled(L"ja"));
    EXPECT_FALSE(isOfflinePairReady(L"ja", L"en"));  // no engine yet
    // One byte decides: 8388608 is refused and 8388609 accepted. The content is not looked at for
    // this check.
    makeFile(offlineEngineDllPath(), std::string(8388608, 'e'));
    EXPECT_FALSE(isOfflineEngineInstalled());
    makeFile(offlineEngineDllPath(), std::string(8388609, 'e'));
    EXPECT_TRUE(isOfflineEngineInstalled());
    // The language code matches in either letter case. A language paired with itself is not ready,
    // nor is one whose pack is absent.
    EXPECT_TRUE(isOfflinePairReady(L"ja", L"EN"));
    EXPECT_FALSE(isOfflinePairReady(L"ja", L"ja"));
    EXPECT_FALSE(isOfflinePairReady(L"ja", L"ru"));
}

TEST(GzipUnpackTest, MembersFollowEachOtherAndACutOrOversizedStreamFails) {
    TestUtil::TempDir dir;
    std::wstring gz = dir.file(L"a.gz"), out = dir.file(L"a");
    // Two gzip members back to back must unpack as one stream: 6 bytes, then 3 MiB, so the exact
    // limit is 6 + 3145728 = 3145734.
    TestUtil::writeFileBytes(gz, gzipBytes("first,") + gzipBytes(std::string(3 << 20, 's')));
    EXPECT_TRUE(unpackGzip(gz, out, 6 + (3 << 20)));
    EXPECT_EQ(TestUtil::readFileBytes(out), "first," + std::string(3 << 20, 's'));
    // One byte more than allowed: nothing stays of the output.
    EXPECT_FALSE(unpackGzip(gz, out, 5 + (3 << 20)));
    // The file existed from the successful run above, so a failure also removes an earlier output.
    EXPECT_FALSE(pathExists(out));

    std::string whole = gzipBytes(std::string(100, 'w'));
    // Cutting 4 bytes takes just the length field that ends a gzip member, leaving data and
    // checksum whole. The junk case holds a complete member followed by bytes that start no new
    // one.
    for (const std::string& bad : {whole.substr(0, whole.size() - 4), std::string("plain text"), whole + "junk"}) {
        TestUtil::writeFileBytes(gz, bad);
        // The limit is far above the 100 bytes of content, so it cannot be the cause of these
        // failures.
        EXPECT_FALSE(unpackGzip(gz, out, 1 << 20));
        EXPECT_FALSE(pathExists(out));
    }
}

using TranslateSourcesTest = TranslateFixture;

TEST_F(TranslateSourcesTest, WithoutOverridesThePublishedSourcesAndPathsAreUsed) {
    setting->configDoc.Remove(L"components");  // a config.json that names no sources
    EXPECT_EQ(TranslateModelManager::enginePackageUrl(),
              L"https://api.nuget.org/v3-flatcontainer/bergamottranslatorsharp/0.5.1/bergamottranslatorsharp.0.5.1.nupkg");
    // Catalog paths such as models/en-zh/ have no leading slash, so the base has to supply it.
    EXPECT_TRUE(componentSources().translateModelBase.ends_with(L"/"));

    const std::vector<TranslatePack>& catalog = translatePackCatalog();
    ASSERT_EQ(catalog.size(), 8u);
    EXPECT_EQ(findTranslatePack(L"de")->directions[1].pair, L"en-de");
    const TranslateDirection& enZh = findTranslatePack(L"zh-en")->directions[1];
    const std::wstring folder = L"models/en-zh/llmaat_finetune10M_qe8_f2_ByQcSxGXQRqGi-UTxYE43g/exported/";
    EXPECT_EQ(enZh.modelPath, folder + L"model.enzh.intgemm.alphas.bin.gz");
    EXPECT_EQ(enZh.lexPath, folder + L"lex.50.50.enzh.s2t.bin.gz");
    // Empty because this direction has separate vocabularies; the ja check below shows the
    // opposite form.
    EXPECT_EQ(enZh.vocabPath, L"");
    EXPECT_EQ(enZh.srcVocabPath, folder + L"srcvocab.enzh.spm.gz");
    EXPECT_EQ(enZh.trgVocabPath, folder + L"trgvocab.enzh.spm.gz");
    EXPECT_TRUE(findTranslatePack(L"ja")->directions[0].vocabPath.ends_with(L"/vocab.jaen.spm.gz"));
}
