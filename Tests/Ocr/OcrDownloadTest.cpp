// Downloads of the model packs and the runtime from a local server, and the installed-state checks.
#include <algorithm>
#include <future>

#include "Core/ComponentSources.h"
#include "Core/ZipUnpack.h"
#include "Ocr/OcrDownloads.h"
#include "OcrFixture.h"
#include "Support/ComponentTestSupport.h"
#include "Support/LocalHttpServer.h"
#include "ZipMaker.h"

using TestUtil::LocalHttpServer;

// Downloads model packs and the runtime from a local HTTP server and checks what ends up in the
// component folders. serveZip puts an archive on the server and collects its digest, and
// useMirrors then writes the component table and hands the collected digests over, so a test calls
// them in that order. The download helpers go through wait, which turns the progress and
// completion callbacks into one Outcome. The remaining tests write marker and library files
// directly to check the installed state, and unpack hostile zip names without any server.
class OcrDownloadTest : public OcrFixture {
protected:
    LocalHttpServer server;
    std::wstring plugin;
    // Grows with each known zip served, but takes effect only when useMirrors passes the whole
    // list on.
    std::vector<std::wstring> knownDigests;

    void SetUp() override {
        OcrFixture::SetUp();
        // Both apostrophes in the component folder's path.
        plugin = root.file(std::wstring(L"plug'in ") + L'\x2019' + L"dir");
        CreateDirectoryW(plugin.c_str(), nullptr);
        setting->setPluginDir(plugin);
        useMirrors({});
    }
    // Points the component table at the local server, with mirrors tried first.
    void useMirrors(const std::vector<std::string>& mirrorPaths) {
        Rt::JsonObject table;
        table.Insert(L"ppocrBase", Rt::JsonValue::CreateStringValue(server.url("/rel/")));
        Rt::JsonArray mirrors;
        // A mirror entry is a prefix that ends in an open query parameter. The hit counts below
        // are asked for by the bare path, without that query.
        for (const std::string& m : mirrorPaths) mirrors.Append(Rt::JsonValue::CreateStringValue(server.url(m + "?u=")));
        table.Insert(L"mirrors", mirrors);
        setting->configDoc.Insert(L"components", table);
        TestUtil::allowComponentDigests(knownDigests);
    }
    // Serves the zip at path and, when known, adds its digest to the table.
    void serveZip(const std::string& path, const std::string& zip, bool known = true) {
        server.route(path, {200, zip});
        // An unknown zip is still served normally, so a refusal can come only from its digest and
        // not from a failed request.
        if (!known) return;
        std::wstring file = root.file(L"digest.zip");
        // The hash helper reads a file, so the bytes go through a scratch file that the next call
        // overwrites.
        TestUtil::writeFileBytes(file, zip);
        std::string hex = fileSha256(file);
        // Widening character by character is enough because a hex digest is plain ASCII.
        knownDigests.push_back(std::wstring(hex.begin(), hex.end()));
    }
    struct Outcome {
        bool ok = false;
        std::wstring message;
        std::vector<float> progress;
    };
    template <class Start>
    Outcome wait(Start start) {
        // Both callbacks hold shared ownership of the outcome and the promise. If the wait below
        // times out, a late callback still writes to live objects and not to a dead stack frame.
        auto result = std::make_shared<Outcome>();
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        start([result](float f) { result->progress.push_back(f); },
              [result, finished](bool ok, const std::wstring& message) {
                  result->ok = ok;
                  result->message = message;
                  // The completion callback may come only once per download: a second set_value on
                  // the same promise throws.
                  finished->set_value();
              });
        // A timeout is recorded as a failure but does not stop the test. The outcome returned then
        // still has ok false unless the callback has set it.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return *result;
    }
    Outcome downloadModels(int variant) {
        // Capturing variant by reference is fine because wait calls this lambda before it returns.
        return wait([&](auto progress, auto done) { OcrModelManager::download(variant, progress, done); });
    }
    Outcome downloadRuntime() {
        return wait([&](auto progress, auto done) { OcrRuntimeManager::download(0, progress, done); });
    }
};

// These paths are the /rel/ base from the component table followed by the file name that the
// download asks for, so a new component version has to be changed here too.
static const char* kTinyZip = "/rel/lw.PPOCR.C-1.2.2-ppocrv6-tiny-runtime.zip";
static const char* kRuntimeZip = "/rel/lw.PPOCR.C-1.2.2-windows-x64-msvc.zip";

TEST_F(OcrDownloadTest, ModelPackInstallsPastBadMirrorsAndIsNotFetchedAgain) {
    // The files sit in pack/ and pack/sub/ but are expected directly in the pack folder, so the
    // install has to find them by file name. The pack must also be longer than 1100000 bytes, or
    // the truncated reply below would be the whole zip.
    std::string pack = makeZip({{"pack/det.lwm", "det"}, {"pack/cls.lwm", "cls"}, {"pack/rec.lwm", "rec"},
                                {"pack/sub/ppocr_keys.txt", "keys"}, {"pack/pad.bin", padding()}});
    // Status 200 with an HTML body: the status code alone cannot tell this mirror from a good one.
    server.route("/errorpage", {200, "<html>blocked</html>"});
    server.route("/truncated", {200, pack.substr(0, 1100000)});
    // Only the complete zip has its digest listed, so neither mirror's reply can pass the digest
    // check.
    serveZip(kTinyZip, pack);
    useMirrors({"/errorpage", "/truncated"});

    Outcome first = downloadModels(0);
    EXPECT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.message, L"");
    std::wstring folder = ocrModelPackDir(0);
    EXPECT_EQ(TestUtil::readFileBytes(folder + L"\\det.lwm"), "det");
    EXPECT_EQ(TestUtil::readFileBytes(folder + L"\\ppocr_keys.txt"), "keys");
    // The marker carries both the pack name and the version, and the installed-state check reads
    // it.
    EXPECT_EQ(TestUtil::readFileBytes(folder + L"\\pack.id"), "ppocrv6-tiny-1.2.2");
    EXPECT_FALSE(pathExists(folder + L"\\_pkg"));
    EXPECT_EQ(server.hits("/errorpage"), 1);
    EXPECT_EQ(server.hits("/truncated"), 1);
    ASSERT_FALSE(first.progress.empty());
    EXPECT_EQ(first.progress.back(), 1.0f);
    // Finds the first report above zero. A 0 after that point shows that progress started again
    // when a source failed and the next one was tried.
    auto partial = std::find_if(first.progress.begin(), first.progress.end(), [](float f) { return f > 0; });
    EXPECT_NE(std::find(partial, first.progress.end(), 0.0f), first.progress.end()) << "progress went back to 0";
    EXPECT_TRUE(isOcrModelPackInstalled(0));

    Outcome again = downloadModels(0);
    EXPECT_TRUE(again.ok);
    // A pack that is already installed reports a single 1.0 and succeeds without a request, which
    // the unchanged hit count confirms.
    EXPECT_EQ(again.progress, std::vector<float>{1.0f});
    EXPECT_EQ(server.hits(kTinyZip), 1);
}

TEST_F(OcrDownloadTest, AZipOfUnknownDigestIsRefused) {
    serveZip(kTinyZip, makeZip({{"det.lwm", "d"}, {"cls.lwm", "c"}, {"rec.lwm", "r"}, {"ppocr_keys.txt", "k"},
                                {"pad.bin", padding()}}),
             false);
    // Rewrites the table with a digest list that is still empty, since serveZip was told not to
    // add this zip.
    useMirrors({});
    Outcome r = downloadModels(0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"PP-OCRv6 模型包校验失败（文件摘要不在已知列表中），已拒绝安装");
    // A refusal leaves neither the work folder nor any model file behind.
    EXPECT_FALSE(pathExists(ocrModelPackDir(0) + L"\\_pkg"));
    EXPECT_FALSE(pathExists(ocrModelPackDir(0) + L"\\det.lwm"));
}

TEST_F(OcrDownloadTest, RuntimeInstallsWithTheLibrariesItHas) {
    // 120000 bytes is above the size at which the library counts as installed; 102400 bytes is
    // still too small, as the last download test shows.
    std::string library = padding(120000);
    serveZip(kRuntimeZip, makeZip({{"bin/lw_ppocr_c.dll", library}, {"bin/vcruntime140.dll", "vc"},
                                   {"pad.bin", padding()}}));
    useMirrors({});
    Outcome r = downloadRuntime();
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(TestUtil::readFileBytes(ocrRuntimeDir() + L"\\lw_ppocr_c.dll"), library);
    EXPECT_EQ(TestUtil::readFileBytes(ocrRuntimeDir() + L"\\vcruntime140.dll"), "vc");
    EXPECT_EQ(TestUtil::readFileBytes(ocrRuntimeDir() + L"\\runtime.id"), "1.2.2");
    EXPECT_TRUE(isOcrRuntimeInstalled());
    EXPECT_FALSE(pathExists(ocrRuntimeDir() + L"\\_pkg"));
}

// The digest is known here, so the download passes that check and fails only when the unpacked
// files are searched for the library. Without runtime.id the folder cannot be taken for a finished
// install.
TEST_F(OcrDownloadTest, ARuntimeZipWithoutTheLibraryFails) {
    serveZip(kRuntimeZip, makeZip({{"bin/vcruntime140.dll", "vc"}, {"pad.bin", padding()}}));
    useMirrors({});
    Outcome r = downloadRuntime();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"运行时包里没有 lw_ppocr_c.dll");
    EXPECT_FALSE(pathExists(ocrRuntimeDir() + L"\\runtime.id"));
    EXPECT_FALSE(pathExists(ocrRuntimeDir() + L"\\_pkg"));
}

TEST_F(OcrDownloadTest, MarkersAndSizesDecideTheInstalledState) {
    installModels(0);  // marker of another version
    EXPECT_TRUE(isOcrModelPackOutdated(0));
    EXPECT_FALSE(isOcrModelPackInstalled(0));
    // Line ends and blanks after the marker text are ignored, so only the version itself decides.
    TestUtil::writeFileBytes(ocrModelPackDir(0) + L"\\pack.id", "ppocrv6-tiny-1.2.2\r\n  ");
    EXPECT_TRUE(isOcrModelPackInstalled(0));
    EXPECT_FALSE(isOcrModelPackOutdated(0));

    // Exactly 102400 bytes is one too few. With a current marker the runtime is then neither
    // installed nor outdated, and one more byte makes it installed.
    makeFile(ocrRuntimeDir() + L"\\lw_ppocr_c.dll", std::string(102400, 'x'));
    makeFile(ocrRuntimeDir() + L"\\runtime.id", "1.2.2\r\n");
    EXPECT_FALSE(isOcrRuntimeInstalled());
    EXPECT_FALSE(isOcrRuntimeOutdated());
    makeFile(ocrRuntimeDir() + L"\\lw_ppocr_c.dll", std::string(102401, 'x'));
    EXPECT_TRUE(isOcrRuntimeInstalled());
    makeFile(ocrRuntimeDir() + L"\\runtime.id", "1.2.1");
    EXPECT_TRUE(isOcrRuntimeOutdated());
}

TEST(ZipUnpackTest, EntriesLeavingTheTargetFolderWriteNothingOutside) {
    TestUtil::TempDir root;
    // Also names that Windows turns into a device or trims into another name.
    for (const char* name : {"../x", "sub/../../x", "/x", "C:/x", "sub\\..\\..\\x", "CON", "sub/nul.txt", "Aux",
                             "com1.dll", "LPT9", "x.", "sub/x ", "dir./x", "dir /x"}) {
        SCOPED_TRACE(name);
        std::wstring zip = root.file(L"a.zip");
        TestUtil::writeFileBytes(zip, makeZip({{name, "outside"}}));
        // The target is one level below t, so a name such as ../x would land at t\x. The checks
        // cover the whole of t, which means that a refused entry leaves nothing inside the target
        // either.
        EXPECT_FALSE(unpackZip(zip, root.file(L"t\\inner")));
        EXPECT_TRUE(TestUtil::filesIn(root.file(L"t")).empty());
        EXPECT_EQ(GetFileAttributesW(root.file(L"t\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    std::wstring zip = root.file(L"b.zip");
    // A leading ./ is harmless, and a folder entry may follow a file that already needed that
    // folder.
    TestUtil::writeFileBytes(zip, makeZip({{"./a/b.txt", "inside"}, {"a/", ""}}));
    EXPECT_TRUE(unpackZip(zip, root.file(L"t\\inner")));
    EXPECT_EQ(TestUtil::readFileBytes(root.file(L"t\\inner\\a\\b.txt")), "inside");
}
