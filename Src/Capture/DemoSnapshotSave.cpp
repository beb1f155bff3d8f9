// The demo canvas's snapshots as pictures: one rendered with its shapes, and all of them saved as a numbered series
// (name-1.png, name-2.png, ...) under a name chosen once.
#include <windows.h>

#include <string>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/WinCap.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/Pixels.h"

using Microsoft::WRL::ComPtr;

namespace {

// The fallback serves twice: as the result when no settings are loaded, and as the default handed
// to the settings lookup.
std::wstring featureText(const wchar_t* key, const std::wstring& fallback) {
    return Setting::instance ? Setting::instance->getFeatureString(key, fallback) : fallback;
}

// The file of snapshot number n (from 1) of a series.
std::wstring seriesFile(const std::wstring& base, const std::wstring& extension, size_t n) {
    // The extension brings its own dot, as saveSnapshotAs cuts it.
    return base + L"-" + std::to_wstring(n) + extension;
}

// Renders and writes every snapshot; the unsaved mark goes only when all of them were written.
void writeSeries(WinCap& cap, const std::wstring& base, const std::wstring& extension) {
    bool all = true, folderKept = false;
    for (size_t i = 0; i < cap.demo->snapshots.size(); ++i) {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        const std::wstring path = seriesFile(base, extension, i + 1);
        // A failed snapshot does not end the series, and numbers follow the position: if the
        // second of three fails, files 1 and 3 are written.
        if (!cap.demo->renderSnapshot(int(i), pixels, w, h) || !saveImageFile(path, w, h, pixels.data(), 0)) {
            all = false;
            continue;
        }
        // The folder is remembered once, from the first file that was really written, so a series
        // that fails completely leaves the old folder in place.
        if (!folderKept) {
            setLastSaveDir(false, path);
            folderKept = true;
        }
    }
    if (all) cap.demo->snapshotsModified = false;
    cap.repaint();
}

}  // namespace

// Draws the bitmap and then its shapes into an off-screen target of the same pixel size and reads
// that back. Width and height are set only on success, so callers must check the result first.
bool DemoCanvasMode::renderSnapshot(int index, std::vector<uint8_t>& pixels, int& outWidth, int& outHeight) {
    if (index < 0 || index >= int(snapshots.size()) || !snapshots[index] || !snapshots[index]->bitmap) return false;
    ID2D1DeviceContext* dc = annotContext();
    ID2D1Bitmap* source = snapshots[index]->bitmap.Get();
    const D2D1_SIZE_U size = source->GetPixelSize();
    if (!dc || size.width == 0 || size.height == 0) return false;
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(dc->CreateBitmap(size, nullptr, 0, bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &target))) return false;
    // The snapshot being shown has its current shapes in the window's store, so those are drawn
    // for it; the others use the shapes kept with them.
    const auto& shapes =
        index == snapshotIndex && window_.shapeStore ? window_.shapeStore->entries : snapshots[index]->shapes;
    // The context is borrowed, so its target is held here and put back after EndDraw, before any
    // result is checked; a failed drawing must not leave it pointing at this bitmap.
    ComPtr<ID2D1Image> previous;
    dc->GetTarget(&previous);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    // A transform left on the context would shift or scale the picture.
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    dc->DrawBitmap(source, D2D1::RectF(0, 0, float(size.width), float(size.height)), 1,
                   D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    // Highlights are collected and painted in one pass at the end, so they lie over the other
    // shapes whatever their place in the list.
    std::vector<ShapeHighlight*> highlights;
    for (const auto& shape : shapes) {
        // Undone shapes are still in the list and must not reach the picture, nor must transient
        // ones.
        if (!shape || shape->undone || shape->isTransient()) continue;
        if (auto* highlight = dynamic_cast<ShapeHighlight*>(shape.get())) highlights.push_back(highlight);
        else shape->paint(dc);
    }
    if (!highlights.empty()) paintHighlightOverlay(dc, &window_, highlights);
    // Direct2D reports errors of the drawing calls here, not at each call.
    const HRESULT hr = dc->EndDraw();
    dc->SetTarget(previous.Get());
    if (FAILED(hr) || !readBitmapPixels(dc, target.Get(), D2D1_RECT_U{0, 0, size.width, size.height}, pixels))
        return false;
    outWidth = int(size.width);
    outHeight = int(size.height);
    return true;
}

// Picks a name, splits it into base and extension, and writes at once if no file of the series
// exists; otherwise writing waits for the user's answer.
void DemoCanvasMode::saveSnapshotAs() {
    if (snapshots.empty()) return;
    const std::wstring format = extensionForSaveFormat(featureText(L"saveFormat", L"PNG (*.png)"));
    std::wstring name = expandNameTemplate(featureText(L"manualSaveFormat", L""), defaultManualSaveFormat(),
                                           window_.startOptions.foregroundApp);
    // Only the part after the last slash of the expanded template is offered as the file name.
    if (size_t slash = name.find_last_of(L'/'); slash != std::wstring::npos) name = name.substr(slash + 1);
    std::wstring path = showSaveImageDialog(window_.hwnd, format, name, getLastSaveDir(false));
    if (path.empty()) return;
    const size_t slash = path.find_last_of(L"\\/");
    size_t dot = path.find_last_of(L'.');
    // A dot in a folder name is no extension: for C:\v1.2\shot the dot is at 5 and the slash at 7,
    // so the format is appended, and the dot is looked up again for the split below.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        path += L"." + format;
        dot = path.find_last_of(L'.');
    }
    // The dot stays with the extension: shot.png splits into shot and .png, which makes
    // shot-1.png.
    const std::wstring base = path.substr(0, dot), extension = path.substr(dot);
    // The dialog confirmed only the chosen name: files of the series that exist are asked about once.
    bool exists = false;
    // Stops at the first name taken; a folder of that name counts as well.
    for (size_t i = 0; i < snapshots.size() && !exists; ++i)
        exists = GetFileAttributesW(seriesFile(base, extension, i + 1).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        writeSeries(window_, base, extension);
        return;
    }
    // While another modal is open the question is not asked and nothing is written.
    if (SettingUi::Modal::current) return;
    HWND window = window_.hwnd;
    SettingUi::confirm(
        &window_, tr(L"snapshot.overwriteConfirm"),
        [window, base, extension](bool yes) {
            WinCap* cap = WinCap::instance;
            // The live instance must still have the handle the question was asked for, or the
            // answer is dropped.
            if (yes && cap && cap->hwnd == window) writeSeries(*cap, base, extension);
        },
        tr(L"setting.confirm"), tr(L"setting.cancel"));
}
