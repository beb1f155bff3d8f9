// The Save button: the collage with its annotations as one image file, or the page list as one image, one image
// per page into a folder, a PDF or a PPTX. Success shows nothing; every failure shows one short message.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <future>

#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "ImageEdit/DocPageList.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/JpegEncoder.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"

namespace {

void showSaveMessage(WinImageEdit* editor, const wchar_t* key) {
    SettingUi::confirm(editor, tr(key), nullptr, {}, {}, true);
}

// Premultiplied pixels composed over white; every pixel becomes opaque.
void putOnWhite(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int lift = 255 - pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = uint8_t(std::min(pixels[i + c] + lift, 255));
        pixels[i + 3] = 255;
    }
}

// Premultiplied pixels to the straight alpha the image encoders take; opaque pixels stay as they are.
void unpremultiply(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int a = pixels[i + 3];
        if (a == 255) continue;
        // Adding a / 2 before dividing rounds to the nearest value: a channel of 64 with alpha 128
        // gives (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by
        // zero, so it becomes 0.
        for (int c = 0; c < 3; ++c) pixels[i + c] = a == 0 ? 0 : uint8_t(std::min(255, (pixels[i + c] * 255 + a / 2) / a));
    }
}

// The result keeps its dot, unlike the names from extensionOf: "photo.JPG" gives ".jpg".
std::wstring lowerExtension(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    // A dot before the last slash belongs to a folder, so "D:\pics.old\photo" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
    std::wstring ext = path.substr(dot);
    for (auto& ch : ext) ch = wchar_t(std::towlower(ch));
    return ext;
}

// Windows file names ignore case, so names that differ only in case are the same file.
bool sameFileName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Numbering starts at 2 and goes up until the name is free. With "Scan" and "scan-2" in used, the
// stem "scan" becomes "scan-3". The caller has to add the result to used itself, or the next page
// with the same stem gets the same name.
std::wstring unusedName(const std::wstring& stem, const std::vector<std::wstring>& used) {
    auto taken = [&used](const std::wstring& name) {
        return std::any_of(used.begin(), used.end(), [&name](const std::wstring& u) { return sameFileName(u, name); });
    };
    std::wstring name = stem;
    for (int k = 2; taken(name); ++k) name = stem + L"-" + std::to_wstring(k);
    return name;
}

const wchar_t* extensionOf(DocExportFormat f) {
    switch (f) {
    case DocExportFormat::Pdf: return L"pdf";
    case DocExportFormat::Pptx: return L"pptx";
    case DocExportFormat::Webp: return L"webp";
    case DocExportFormat::Jpg: return L"jpg";
    default: return L"png";
    }
}

// The pixels are rendered before the dialog opens, so a collage that can't be rendered is reported
// without asking for a path first. They stay premultiplied until the path is known, because the
// extension decides how alpha is handled.
void saveCollage(WinImageEdit* e) {
    ImageEditCollage* collage = e->collage;
    if (!collage) return;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!collage->renderToPixels(pixels, w, h) || w <= 0 || h <= 0) {
        showSaveMessage(e, L"imageEdit.saveFail");
        return;
    }
    if (e->annotHost && e->annotHost->hasShapes()) {
        std::vector<uint8_t> composed;
        // The shapes are composed into a second buffer, which replaces the plain collage only when
        // the call succeeds.
        if (e->annotHost->composeShapesOver(pixels.data(), w, h, composed)) pixels.swap(composed);
    }
    const std::wstring type =
        Setting::instance ? extensionForSaveFormat(Setting::instance->getFeatureString(L"saveFormat", L"PNG (*.png)"))
                          : L"png";
    const std::wstring path = showSaveImageDialog(e->hwnd, type, defaultExportName(), desktopDir());
    // An empty path ends the save without a message.
    if (path.empty()) return;
    // The extension is read from the chosen path, not from the setting, as the path may end in a
    // different one than the dialog was offered.
    const std::wstring ext = lowerExtension(path);
    if (ext == L".jpg" || ext == L".jpeg" || ext == L".bmp") putOnWhite(pixels);
    else unpremultiply(pixels);
    if (!saveImageFile(path, w, h, pixels.data(), 0)) showSaveMessage(e, L"imageEdit.saveFail");
}

// The size is cleared first because exportImages reuses the same variables for every page, and a
// failed render must not pass with the size of the page before it.
bool renderPage(ImageEditMerge* merge, int index, std::vector<uint8_t>& pixels, int& w, int& h) {
    w = h = 0;
    return merge->renderPage(index, pixels, w, h) && w > 0 && h > 0;
}

// One page asks for a file name, several ask for a folder and take their names from the page
// files. The pixels are saved with straight alpha whatever the format. saveOutput has already
// changed JPG to PNG when the pages have no background.
void exportImages(WinImageEdit* e, const std::wstring& ext) {
    ImageEditMerge* merge = e->merge;
    const int n = int(merge->pages.size());
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (n == 1) {
        const std::wstring path = showSaveFileDialog(e->hwnd, ext, fileStem(merge->pages[0].path), desktopDir());
        if (path.empty()) return;
        bool saved = renderPage(merge, 0, pixels, w, h);
        if (saved) {
            unpremultiply(pixels);
            saved = saveImageFile(path, w, h, pixels.data(), e->docOutput.quality);
        }
        if (!saved) showSaveMessage(e, L"imageEdit.saveFail");
        return;
    }
    const std::wstring folder = pickExportFolder(e->hwnd);
    if (folder.empty()) return;
    std::vector<std::wstring> used;
    int saved = 0;
    for (int i = 0; i < n; ++i) {
        // A page that can't be rendered is skipped so the others are still written. It isn't
        // counted in saved, so the message after the loop still appears, once for the whole
        // export.
        if (!renderPage(merge, i, pixels, w, h)) continue;
        const std::wstring name = unusedName(fileStem(merge->pages[i].path), used);
        // The name is taken even if the write below fails, so a later page never gets the name of
        // a failed one.
        used.push_back(name);
        unpremultiply(pixels);
        if (saveImageFile(folder + L"\\" + name + L"." + ext, w, h, pixels.data(), e->docOutput.quality)) ++saved;
    }
    if (saved != n) showSaveMessage(e, L"imageEdit.saveFail");
}

void exportDocument(WinImageEdit* e, DocExportFormat f) {
    const std::wstring path = showSaveFileDialog(e->hwnd, extensionOf(f), defaultExportName(), desktopDir());
    if (path.empty()) return;
    if (!writeMergedDocument(*e->merge, f, e->docOutput.quality, path)) showSaveMessage(e, L"imageEdit.saveFail");
}

}  // namespace

// Pages pass through three stages that overlap: decoding on async threads, drawing here in page
// order, and JPEG encoding on the encoder's workers. Nothing is written to path until every page
// has been encoded, so a page that fails leaves no partial document.
bool writeMergedDocument(ImageEditMerge& merge, DocExportFormat format, int quality, const std::wstring& path) {
    DocPageList list;
    // A page without background would be transparent, which JPEG turns black: it goes on white paper.
    JpegPageEncoder encoder(quality, putOnWhite);
    // The page files are decoded a few ahead, each on a thread of its own, while the pages are drawn in order.
    constexpr size_t kDecodedAhead = 4;
    const int count = int(merge.pages.size());
    std::deque<std::future<LoadedImage>> decoded;
    int next = 0;
    for (int i = 0; i < count; ++i) {
        // For the first page this starts pages 0 to 3; each later pass takes one from the front
        // and starts one more, so page 4 starts when page 1 is due. The limit bounds how many
        // decoded images are held. The path is copied into the lambda, so the thread doesn't touch
        // merge.
        for (; next < count && decoded.size() < kDecodedAhead; ++next)
            decoded.push_back(std::async(std::launch::async, [path = merge.pages[next].path] {
                // The imaging component needs COM on this thread.
                const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
                LoadedImage image = loadImageFile(path);
                if (com) CoUninitialize();
                return image;
            }));
        // Futures are queued in page order, so the front one is the image of page i. This waits if
        // it is still decoding.
        const LoadedImage image = decoded.front().get();
        decoded.pop_front();
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        // Leaving early still waits for the work in progress: the futures from std::async block in
        // their destructors until their threads end, and the encoder's destructor joins its
        // workers.
        if (!merge.renderPage(i, image, pixels, w, h) || w < 1 || h < 1) return false;
        encoder.add(std::move(pixels), w, h);
    }
    if (!encoder.finish(list)) return false;
    return format == DocExportFormat::Pptx ? list.writePptx(path) : list.writePdf(path);
}

void WinImageEdit::saveOutput() {
    if (!hasContent()) {
        showSaveMessage(this, L"imageEdit.saveEmpty");
        return;
    }
    if (mode == Mode::Collage) {
        saveCollage(this);
        return;
    }
    if (!merge) return;
    if (merge->pages.empty()) {
        showSaveMessage(this, L"imageEdit.saveEmpty");
        return;
    }
    // Only this copy changes when JPG falls back to PNG, so the chosen format stays in docOutput.
    // JPEG has no alpha, and background 0 leaves the pages transparent.
    DocExportFormat f = docOutput.format;
    if (f == DocExportFormat::Jpg && merge->background == 0) f = DocExportFormat::Png;
    if (f == DocExportFormat::Pdf || f == DocExportFormat::Pptx) exportDocument(this, f);
    else exportImages(this, extensionOf(f));
}
