/*
 * Installs the OCR model packs and the runtime on detached threads. A download call puts the
 * variant and callbacks into a Job; the worker fetches and unpacks an archive into the _pkg folder
 * below the target, copies the wanted files out by name and deletes _pkg. The marker file comes
 * last, because OcrComponents reads it as the sign of a complete install. Each exit of the two
 * workers goes through Job::finish, which hands the caller the outcome.
 */
#include "Ocr/OcrDownloads.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "Core/ComponentSeal.h"
#include "Core/ComponentSources.h"
#include "Core/WorkerSettings.h"
#include "Core/ZipUnpack.h"
#include "Ocr/OcrComponents.h"
#include "Ocr/OcrPackFetch.h"
#include "Ocr/OcrServices.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace {

// Either callback may be empty; report and finish test before calling.
struct Job {
    int variant;
    OcrProgress progress;
    OcrDone done;
    void report(float fraction) const {
        if (progress) progress(fraction);
    }
    // Success reports 1 before done runs, so a caller sees full progress first; a failure leaves
    // the progress where it was.
    void finish(bool ok, const std::wstring& message) const {
        if (ok) report(1);
        if (done) done(ok, message);
    }
};

void makeFolders(const std::wstring& folder) { SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr); }

void removeTree(const std::wstring& folder) { deleteTree(folder); }

// Writes the marker with the bare identifier, replacing what was there.
bool writeMarker(const std::wstring& path, const std::string& id) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure, since a cut identifier would not match later.
    bool ok = WriteFile(file, id.data(), DWORD(id.size()), &written, nullptr) && written == id.size();
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return CloseHandle(file) && ok;
}

// Fetches the file from its URLs into tmp\zipName and unpacks it into tmp\x; the text of the failure, else empty.
std::wstring fetchAndUnpack(const Job& job, const std::wstring& url, const std::wstring& tmp,
                            const std::wstring& zipName, const std::wstring& what) {
    // Clears what an interrupted run left behind; otherwise the search by name could pick up old
    // files from tmp\x.
    removeTree(tmp);
    makeFolders(tmp);
    std::wstring zip = tmp + L"\\" + zipName;
    // The download takes the first 0.7 of the bar: half the bytes give 0.35. Unpacking then moves
    // it to 0.85, and Job::finish sets the last step to 1.
    OcrPackFetch::Outcome got =
        OcrPackFetch::fetch(mirrorCandidates(url), zip, [&](float f) { job.report(f * 0.7f); });
    // An archive with an unknown digest gets its own message, because trying again later would not
    // help as it may after a network failure.
    if (got == OcrPackFetch::Outcome::UnknownDigest)
        return L"PP-OCRv6 " + what + L"校验失败（文件摘要不在已知列表中），已拒绝安装";
    if (got != OcrPackFetch::Outcome::Fetched)
        return L"PP-OCRv6 " + what + L"下载失败（可能网络被拦截或镜像返回错误页），请稍后重试";
    if (!unpackZip(zip, tmp + L"\\x")) return L"PP-OCRv6 " + what + L"解压失败";
    job.report(0.85f);
    return {};
}

void downloadModels(const Job& job) {
    // Folds the variants to 1 or 0, so 7 installs the tiny pack just as 0 does.
    int variant = job.variant == 1 ? 1 : 0;
    std::wstring folder = ocrModelPackDir(variant);
    makeFolders(folder);
    // A pack already in place ends as a success without any download.
    if (isOcrModelPackInstalled(variant)) return job.finish(true, {});
    releasePpOcrRuntime();
    std::wstring tmp = folder + L"\\_pkg";
    std::wstring fileName = variant == 1 ? L"lw.PPOCR.C-1.2.2-ppocrv6-small-runtime.zip"
                                         : L"lw.PPOCR.C-1.2.2-ppocrv6-tiny-runtime.zip";
    std::wstring failure = fetchAndUnpack(job, componentSources().ppocrBase + fileName, tmp, fileName, L"模型包");
    if (!failure.empty()) {
        removeTree(tmp);
        return job.finish(false, failure);
    }
    // All four files are required. The first one missing or not copied ends the job before the
    // marker is written.
    for (const wchar_t* name : {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"}) {
        std::wstring found = findFileRecursive(tmp + L"\\x", name);
        if (found.empty()) {
            removeTree(tmp);
            return job.finish(false, std::wstring(L"模型包里缺少 ") + name);
        }
        // FALSE lets the copy replace a file of an older pack.
        if (!CopyFileW(found.c_str(), (folder + L"\\" + name).c_str(), FALSE)) {
            removeTree(tmp);
            return job.finish(false, std::wstring(L"模型文件写入失败：") + name);
        }
    }
    removeTree(tmp);
    // Must be the same identifier that isOcrModelPackInstalled compares with.
    if (!writeMarker(folder + L"\\pack.id", variant == 1 ? "ppocrv6-small-1.2.2" : "ppocrv6-tiny-1.2.2"))
        return job.finish(false, L"模型包标记写入失败");
    job.finish(true, {});
}

void downloadRuntime(const Job& job) {
    std::wstring folder = ocrRuntimeDir();
    makeFolders(folder);
    if (isOcrRuntimeInstalled()) return job.finish(true, {});
    std::wstring tmp = folder + L"\\_pkg";
    std::wstring failure = fetchAndUnpack(job, componentSources().ppocrBase + L"lw.PPOCR.C-1.2.2-windows-x64-msvc.zip",
                                          tmp, L"lw-ppocr-native.zip", L"运行时");
    if (!failure.empty()) {
        removeTree(tmp);
        return job.finish(false, failure);
    }
    // Only lw_ppocr_c.dll decides the outcome. The other seven libraries are optional: one that is
    // absent from the archive is skipped, and the result of its copy does not set this flag.
    bool copied = false;
    for (const wchar_t* name : {L"lw_ppocr_c.dll", L"msvcp140.dll", L"msvcp140_1.dll", L"msvcp140_2.dll",
                                L"msvcp140_atomic_wait.dll", L"msvcp140_codecvt_ids.dll", L"vcruntime140.dll",
                                L"vcruntime140_1.dll"}) {
        bool library = _wcsicmp(name, L"lw_ppocr_c.dll") == 0;
        std::wstring found = findFileRecursive(tmp + L"\\x", name);
        if (found.empty()) {
            if (!library) continue;
            removeTree(tmp);
            return job.finish(false, L"运行时包里没有 lw_ppocr_c.dll");
        }
        std::wstring target = folder + L"\\" + name;
        DeleteFileW(target.c_str());
        if (CopyFileW(found.c_str(), target.c_str(), FALSE) && library) copied = true;
    }
    removeTree(tmp);
    if (!copied) return job.finish(false, L"lw_ppocr_c.dll 复制失败");
    // Runs after the last copy, so the folder already holds its final libraries, and before the
    // marker declares the runtime installed.
    sealComponentFolder(folder);
    if (!writeMarker(folder + L"\\runtime.id", "1.2.2")) return job.finish(false, L"运行时标记写入失败");
    job.finish(true, {});
}

}  // namespace

// WorkerSettings::take() runs here, on the calling thread, while the capture is built; the scope
// then applies those settings for the whole download. The Job is shared, so copies of the closure
// use the same callbacks.
void OcrModelManager::download(int variant, OcrProgress progress, OcrDone done) {
    auto job = std::make_shared<Job>(Job{variant, std::move(progress), std::move(done)});
    Rt::runDetached([job, settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        downloadModels(*job);
    });
}

void OcrRuntimeManager::download(int variant, OcrProgress progress, OcrDone done) {
    auto job = std::make_shared<Job>(Job{variant, std::move(progress), std::move(done)});
    Rt::runDetached([job, settings = WorkerSettings::take()] {
        WorkerSettingsScope scope(settings);
        downloadRuntime(*job);
    });
}
