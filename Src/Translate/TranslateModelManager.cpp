/*
 * Installs a language pack in the background: the engine first if it is missing, then the files of
 * each direction and their configuration. download wraps a Job in a detached run, and the job
 * reports through the progress callback and ends with the done callback. Its steps share one
 * progress record and a count of finished units, so they must run one after another. Files already
 * in place are not fetched again, so a repeated run continues after a failure.
 */
#include "Translate/TranslateModelManager.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Core/GzipUnpack.h"
#include "Core/Http.h"
#include "Core/WorkerSettings.h"
#include "Core/ZipUnpack.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/TranslateConfigFile.h"
#include "Translate/TranslatePacks.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace fs = std::filesystem;

namespace TranslateModelManager {

namespace {

// Weights of the progress bar: fetching the engine counts as six model files, unpacking it as two.
constexpr int kEngineUnits = 6;
constexpr int kUnpackUnits = 2;
// 8 MiB; a smaller bergamot.dll counts as a failed unpacking.
constexpr uintmax_t kMinEngineBytes = 8388608;
constexpr int kAttempts = 3;
// The largest model, vocabulary or lexicon file unpacked: the published ones are far smaller.
constexpr uint64_t kMaxModelFileBytes = uint64_t(512) << 20;
// The runtime folder of the package that this 64-bit program can load.
constexpr const wchar_t* kNativeFolder = L"runtimes\\win-x64\\native";

void makeFolders(const std::wstring& folder) { SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr); }

void removeTree(const std::wstring& folder) { deleteTree(folder); }

// Zero stands for a missing file, a folder and an error alike, so callers compare against a
// minimum size and need no separate check for existence.
uintmax_t regularFileSize(const std::wstring& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Must count the same paths that installDirection fetches, or the fraction would miss 1 at the
// end. Empty paths count nothing, and fetch skips them without adding a unit.
int unitCount(const TranslateDirection& d) {
    int units = 0;
    for (const std::wstring* path : {&d.modelPath, &d.lexPath, &d.vocabPath, &d.srcVocabPath, &d.trgVocabPath})
        if (!path->empty()) ++units;
    return units;
}

class Job {
public:
    Job(std::wstring id, ProgressCallback progress, DoneCallback done)
        : id_(std::move(id)), progress_(std::move(progress)), done_(std::move(done)) {}

    // Each exit goes through finish, so the done callback comes once and last. The total is
    // settled before the first report, which divides by it.
    void run() {
        const TranslatePack* pack = findTranslatePack(id_);
        if (!pack || pack->directions.empty()) return finish(false, L"未知的语言包");
        std::wstring folder = translateDir();
        makeFolders(folder + L"\\models");
        bool needEngine = !isOfflineEngineInstalled();
        total_ = needEngine ? kEngineUnits + kUnpackUnits : 0;
        for (const TranslateDirection& d : pack->directions) total_ += unitCount(d);
        if (needEngine) {
            std::wstring failure = installEngine(folder);
            if (!failure.empty()) return finish(false, failure);
        }
        for (const TranslateDirection& d : pack->directions)
            if (!installDirection(d)) return finish(false, L"语言包下载失败：" + d.pair);
        // Replaces the whole record, so the last report is exactly 1 with no pair or byte counts
        // left over from the final file.
        record_ = DownloadProgress{1.0f, 2, {}, 0, 0};
        if (progress_) progress_(record_);
        finish(true, {});
    }

private:
    // x is the finished part of the current step, in units. With the engine missing and three
    // files to fetch, the total is 6 + 2 + 3 = 11; half the engine package gives 3 / 11, about
    // 0.27.
    void report(float x) {
        record_.fraction = (float(done_units_) + x) / float(total_);
        if (progress_) progress_(record_);
    }
    // Stage 0 fetches the engine and 1 unpacks it; 2 fetches a model file and 3 unpacks it. The
    // byte counts are cleared so that those of the previous file do not show. Callers follow with
    // report, as this sends nothing.
    void setStage(int stage, const std::wstring& pair) {
        record_.stage = stage;
        record_.pair = pair;
        record_.bytesDone = record_.bytesTotal = 0;
    }
    void finish(bool ok, const std::wstring& message) {
        if (done_) done_(ok, message);
    }
    bool download(const std::wstring& url, const std::wstring& file, float scale) {
        return httpDownloadWithRetry(url, file, [&](uint64_t received, uint64_t total) {
            record_.bytesDone = received;
            record_.bytesTotal = total;
            // When the server gives no total, the fraction stays at the start of the step while
            // the byte count still moves.
            report(total > 0 ? float(double(received) / double(total)) * scale : 0);
        }, kAttempts);
    }

    // Fetches the engine package and installs its 64-bit native files; the failure text, else empty.
    std::wstring installEngine(const std::wstring& folder) {
        makeFolders(folder);
        setStage(0, {});
        report(0);
        std::wstring package = folder + L"\\bergamot.nupkg";
        if (!download(enginePackageUrl(), package, kEngineUnits)) {
            DeleteFileW(package.c_str());
            return L"bergamot 引擎下载失败，请检查网络后重试";
        }
        // Downloaded code is opened only when its digest is one of the pinned ones.
        if (!isKnownComponentFile(package)) {
            DeleteFileW(package.c_str());
            return L"bergamot 引擎校验失败（文件摘要不在已知列表中），已拒绝安装";
        }
        done_units_ += kEngineUnits;
        setStage(1, {});
        report(0);
        // This belongs before unpackEngine, which replaces bergamot.dll in place: Windows does not
        // let a loaded DLL be deleted or overwritten.
        unloadOfflineTranslator();
        bool ok = unpackEngine(folder, package);
        DeleteFileW(package.c_str());
        if (!ok) return L"解压 bergamot.dll 失败";
        done_units_ += kUnpackUnits;
        report(0);
        return {};
    }

    bool unpackEngine(const std::wstring& folder, const std::wstring& package) {
        std::wstring tmp = folder + L"\\_bergamot_tmp";
        // Leftovers of an interrupted run would otherwise mix with the new files.
        removeTree(tmp);
        makeFolders(tmp);
        report(0);
        std::wstring native = tmp + L"\\" + kNativeFolder;
        // Checked in the temporary folder, so a broken package is turned down before the installed
        // engine is touched.
        if (!unpackZip(package, tmp) || regularFileSize(native + L"\\bergamot.dll") < kMinEngineBytes) {
            removeTree(tmp);
            return false;
        }
        makeFolders(folder);
        // Once the old DLL is gone, a failed copy leaves nothing that the size check at the end
        // could accept.
        DeleteFileW((folder + L"\\bergamot.dll").c_str());
        std::error_code ec;
        // Copies the regular files directly in the native folder, without its subfolders. Errors
        // of single copies are ignored here; the result rests on the size of bergamot.dll.
        for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored))
                fs::copy_file(it->path(), fs::path(folder) / it->path().filename(),
                              fs::copy_options::overwrite_existing, ignored);
        }
        removeTree(tmp);
        report(kUnpackUnits);
        sealComponentFolder(folder);
        return regularFileSize(folder + L"\\bergamot.dll") > kMinEngineBytes;
    }

    // Fetches the direction's files and writes its configuration; false at the first file that failed.
    bool installDirection(const TranslateDirection& d) {
        std::wstring dir = translateDirectionDir(d.pair);
        makeFolders(dir);
        for (const std::wstring* path : {&d.modelPath, &d.lexPath, &d.vocabPath, &d.srcVocabPath, &d.trgVocabPath})
            if (!fetch(*path, d.pair, dir)) return false;
        // The configuration takes its names from the files found on disk, which no longer carry
        // the .gz ending of the pack's paths.
        DirectionFiles files = scanDirectionFiles(dir);
        if (files.model.empty() || files.lexicon.empty()) return true;
        // A shared vocabulary serves both sides and takes precedence over separate ones.
        if (!files.vocab.empty()) files.srcVocab = files.trgVocab = files.vocab;
        // A configuration that cannot be written shows later as a direction that is not installed.
        if (!files.srcVocab.empty() && !files.trgVocab.empty())
            writeTranslateConfig(dir + L"\\config.intgemm8bitalpha.yml", files.model, files.srcVocab,
                                 files.trgVocab, files.lexicon);
        return true;
    }

    // Gets one packed file: "a/b/vocab.spm.gz" is saved as vocab.spm.gz in dir and unpacked to
    // vocab.spm.
    bool fetch(const std::wstring& relative, const std::wstring& pair, const std::wstring& dir) {
        if (relative.empty()) return true;
        size_t cut = relative.find_last_of(L"/\\");
        std::wstring name = cut == std::wstring::npos ? relative : relative.substr(cut + 1);
        std::wstring gzip = dir + L"\\" + name;
        bool gz = name.size() >= 3 && name.compare(name.size() - 3, 3, L".gz") == 0;
        std::wstring output = dir + L"\\" + (gz ? name.substr(0, name.size() - 3) : name);
        // An unpacked file above 64 bytes counts as present and is not fetched again; the same
        // limit decides whether a fresh one is accepted.
        bool ok = regularFileSize(output) > 64;
        if (!ok) {
            setStage(2, pair);
            report(0);
            ok = download(componentSources().translateModelBase + relative, gzip, 1);
            if (ok) {
                setStage(3, pair);
                report(0);
                makeFolders(dir);
                DeleteFileW(output.c_str());
                ok = unpackGzip(gzip, output, kMaxModelFileBytes) && regularFileSize(output) > 64;
            }
            if (gzip != output) DeleteFileW(gzip.c_str());
        }
        // Counted also for a file that was already there, since the total includes it.
        ++done_units_;
        report(0);
        return ok;
    }

    std::wstring id_;
    ProgressCallback progress_;
    DoneCallback done_;
    DownloadProgress record_;
    int total_ = 0;
    int done_units_ = 0;
};

}  // namespace

// Trailing slashes of the base are removed because the path brings its own. A change of the
// package version also needs a digest that isKnownComponentFile accepts.
std::wstring enginePackageUrl() {
    std::wstring base = componentSources().nugetBase;
    while (!base.empty() && base.back() == L'/') base.pop_back();
    return base + L"/v3-flatcontainer/bergamottranslatorsharp/0.5.1/bergamottranslatorsharp.0.5.1.nupkg";
}

// Returns at once; both callbacks are called from the detached run, not from the caller. The
// lambda shares ownership of the job, which keeps it alive until the run ends. The settings are
// taken here, on the calling thread, and put in force around the job.
void download(const std::wstring& packId, ProgressCallback progress, DoneCallback done) {
    auto job = std::make_shared<Job>(packId, std::move(progress), std::move(done));
    Rt::runDetached([job, settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        job->run();
    });
}

}  // namespace TranslateModelManager
