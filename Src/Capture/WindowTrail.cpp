// The capture window's part in the capture trail: joining it when it opens, keeping the shown entry's selection
// and shapes, pushing each delivered capture and stepping back and forward through the stored ones.
#include "Capture/WindowTrail.h"

#include <windows.h>
#include <objbase.h>

#include <thread>
#include <utility>

#include "Annot/ShapeStore.h"
#include "Capture/CaptureTrail.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Tool/ToolCap.h"

namespace {

// The entry the window shows: the live one, or a stored one; null when there is none.
TrailEntry* shownTrailEntry() {
    CaptureTrailState& trail = captureTrail();
    if (trail.trailPosition < 0) return trail.liveTrailValid ? &trail.liveTrailEntry : nullptr;
    if (static_cast<size_t>(trail.trailPosition) < trail.trailEntries.size())
        return &trail.trailEntries[trail.trailPosition];
    return nullptr;
}

// The window's whole image with its shapes, opaque, written as PNG.
bool writeAnnotatedImage(WinCap& cap, const std::wstring& path) {
    std::vector<uint8_t> pixels;
    SIZE size{};
    if (!cap.renderToPixels(pixels, size, nullptr, true) || size.cx < 1 || size.cy < 1) return false;
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return saveImageFile(path, size.cx, size.cy, pixels.data(), 0);
}

}  // namespace

WindowTrail::WindowTrail(WinCap& window) : window_(window) {}

void WindowTrail::join() {
    CaptureTrailState& trail = captureTrail();
    trail.trailDepth = Setting::instance ? Setting::instance->getFeatureInt(L"captureTrailDepth", 0) : 0;
    trail.trailPosition = -1;
    trail.liveTrailEntry = TrailEntry{};
    trail.liveTrailValid = false;
    loadCaptureTrail();
    if (trail.trailDepth == 0) {
        clearCaptureTrail();
        return;
    }
    captureTrailDir();  // files of a moved cache folder follow it now
    const size_t stored = trail.trailEntries.size();
    trimCaptureTrail();
    if (trail.trailEntries.size() != stored) saveCaptureTrailIndex();
    trail.liveTrailValid = true;
    if (window_.screenGrab.pixels) {
        std::vector<uint8_t>& pixels = trail.liveTrailEntry.pixels = window_.screenGrab.pixels->bgra;
        // A grab taken again by the window has not been made opaque yet.
        if (pixels.size() >= 4 && pixels[3] != 255)
            for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    }
    trail.liveTrailEntry.width = static_cast<int32_t>(window_.width);
    trail.liveTrailEntry.height = static_cast<int32_t>(window_.height);
    saveEditState();
}

void leaveCaptureTrail() {
    CaptureTrailState& trail = captureTrail();
    trail.liveTrailValid = false;
    trail.liveTrailEntry = TrailEntry{};
    trail.trailPosition = -1;
    // The stored entries' files hold their images: the full-screen copies in memory go with the window.
    for (TrailEntry& entry : trail.trailEntries) std::vector<uint8_t>().swap(entry.pixels);
}

void WindowTrail::saveEditState() {
    if (captureTrail().trailDepth == 0 || !window_.baseBitmap()) return;
    TrailEntry* entry = shownTrailEntry();
    if (!entry) return;
    if (entry->width < 1 || entry->height < 1) {
        entry->width = static_cast<int32_t>(window_.width);
        entry->height = static_cast<int32_t>(window_.height);
    }
    const D2D1_RECT_F s = window_.cutMask ? window_.cutMask->selection : D2D1::RectF(0, 0, 0, 0);
    entry->left = s.left;
    entry->top = s.top;
    entry->right = s.right;
    entry->bottom = s.bottom;
    entry->shapes.clear();
    if (window_.shapeStore) entry->shapes = cloneOwnedShapesForHost(nullptr, window_.shapeStore->entries);
}

bool WindowTrail::push() {
    CaptureTrailState& trail = captureTrail();
    if (trail.trailDepth == 0) return false;
    saveEditState();
    if (trail.trailPosition < 0) {
        TrailEntry& live = trail.liveTrailEntry;
        if (!trail.liveTrailValid || live.pixels.empty()) return false;
        const std::wstring folder = captureTrailDir();
        if (folder.empty()) return false;
        const std::wstring name = folder + L"\\trail-" + std::to_wstring(GetTickCount64()) + L"-" +
                                  std::to_wstring(++trail.trailFileCounter);
        if (live.pixels.size() != pixelBufferBytes(live.width, live.height)) return false;
        // The screen image is encoded on a worker while the annotated one is rendered and written here.
        bool screenWritten = false;
        std::thread writer([&] {
            const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            screenWritten = saveImageFile(name + L".png", live.width, live.height, live.pixels.data(), 0);
            if (SUCCEEDED(com)) CoUninitialize();
        });
        const bool annotated = window_.hasShapes() && writeAnnotatedImage(window_, name + L"-annotated.png");
        writer.join();
        if (!screenWritten) {
            if (annotated) DeleteFileW((name + L"-annotated.png").c_str());
            return false;
        }
        live.path = name + L".png";
        if (annotated) live.annotatedPath = name + L"-annotated.png";
        trail.trailEntries.push_back(std::move(live));
        live = TrailEntry{};
        trail.liveTrailValid = false;
        trail.trailPosition = static_cast<int32_t>(trail.trailEntries.size()) - 1;
        trimCaptureTrail();
        saveCaptureTrailIndex();
        return true;
    }
    if (static_cast<size_t>(trail.trailPosition) >= trail.trailEntries.size()) return false;
    TrailEntry& entry = trail.trailEntries[trail.trailPosition];
    if (!entry.path.empty() && window_.hasShapes()) {
        const std::wstring target = entry.annotatedPath.empty() ? entry.path + L"-annotated.png" : entry.annotatedPath;
        if (isCaptureTrailImagePath(target) && writeAnnotatedImage(window_, target)) entry.annotatedPath = target;
    }
    saveCaptureTrailIndex();
    return true;
}

bool WindowTrail::step(int direction) {
    CaptureTrailState& trail = captureTrail();
    if (trail.trailDepth == 0 || !window_.trailStepAllowed() || (trail.trailPosition < 0 && !trail.liveTrailValid))
        return false;
    saveEditState();

    const int count = static_cast<int>(trail.trailEntries.size()), position = trail.trailPosition;
    int target;
    if (direction > 0) {
        if (position < 0) return false;
        target = position + 1;
        if (target >= count) {
            if (!trail.liveTrailValid) return false;
            target = -1;
        }
    } else {
        if (position < 0 && count == 0) return false;
        if (position == 0) return false;
        target = position < 0 ? count - 1 : position - 1;
    }
    if (target == position) return false;
    TrailEntry& entry = target < 0 ? trail.liveTrailEntry : trail.trailEntries[target];

    // The image: the entry's pixels while it has them, else its file (the annotated one when no shapes came along).
    std::vector<uint8_t> pixels;
    int w = entry.width, h = entry.height;
    const bool fromMemory = !entry.pixels.empty();
    if (fromMemory) {
        if (target < 0) pixels = entry.pixels;  // the live capture keeps its pixels
        else pixels = std::move(entry.pixels);
    } else {
        const std::wstring& file = entry.shapes.empty() && !entry.annotatedPath.empty() ? entry.annotatedPath : entry.path;
        if (file.empty()) return false;
        LoadedImage image = loadImageFile(file);
        if (image.width < 1 || image.height < 1) return false;
        w = entry.width = image.width;
        h = entry.height = image.height;
        pixels = std::move(image.pixels);
    }
    if (!window_.showTrailImage(pixels, w, h)) {
        if (fromMemory && target >= 0) entry.pixels = std::move(pixels);
        return false;
    }
    trail.trailPosition = target;

    // The selection, scaled to this window.
    const float fx = entry.width < 1 ? 1.0f : window_.width / static_cast<float>(entry.width);
    const float fy = entry.height < 1 ? 1.0f : window_.height / static_cast<float>(entry.height);
    window_.showTrailEdits(D2D1::RectF(entry.left * fx, entry.top * fy, entry.right * fx, entry.bottom * fy),
                           entry.shapes);
    return true;
}
