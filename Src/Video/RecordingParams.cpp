/*
 * Turns stored setting numbers, and the selection in a capture window, into the concrete values of
 * a recording session. The read functions fetch raw integers and hand them to the matching From
 * functions, which clamp each index before using it, so an out-of-range number lands on the
 * nearest choice. The rectangle, size and bit rate functions depend on their arguments alone. The
 * path function expands the name template, cleans the result and puts a folder in front.
 */
#include "Video/RecordingParams.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Core/FileNames.h"
#include "Core/Setting.h"

namespace {

int featureInt(const wchar_t* key, int def) {
    // With no settings object the default applies, so the read functions still return a complete
    // set of values.
    return Setting::instance ? Setting::instance->getFeatureInt(key, def) : def;
}

}  // namespace

Mp4Settings mp4SettingsFrom(int videoQuality, int videoFps, int encodeSpeed, int videoEncoder, bool hwAccel,
                            int recordMic) {
    static const int heights[] = {480, 720, 1080, 1440, 2160};
    // Not sorted by rate: index 0 is 24 fps and indexes 3 to 5 are the low rates. Reordering would
    // change what an already stored number means.
    static const int rates[] = {24, 30, 60, 15, 10, 5};
    static const double bits[] = {0.09, 0.16, 0.26};
    static const unsigned qualities[] = {80, 88, 95};
    const int speed = std::clamp(encodeSpeed, 0, 2);
    Mp4Settings s;
    s.maxHeight = heights[std::clamp(videoQuality, 0, 4)];
    s.fps = rates[std::clamp(videoFps, 0, 5)];
    s.bitsPerPixel = bits[speed];
    s.quality = qualities[speed];
    s.hevc = videoEncoder == 2;
    s.hwAccel = hwAccel;
    s.microphoneOff = recordMic == 1;
    return s;
}

Mp4Settings readMp4Settings() {
    const bool hwAccel = Setting::instance && Setting::instance->getFeatureBool(L"hwAccel", false);
    return mp4SettingsFrom(featureInt(L"videoQuality", 4), featureInt(L"videoFps", 0), featureInt(L"encodeSpeed", 1),
                           featureInt(L"videoEncoder", 0), hwAccel, featureInt(L"recordMic", 0));
}

AnimSettings animSettingsFrom(int gifFormat, int gifFps, int gifQuality) {
    static const int rates[] = {10, 15, 24};
    static const int caps[] = {480, 720, 1080};
    AnimSettings s;
    s.format = static_cast<AnimFormat>(std::clamp(gifFormat, 0, 2));
    s.fps = rates[std::clamp(gifFps, 0, 2)];
    s.heightCap = caps[std::clamp(gifQuality, 0, 2)];
    return s;
}

AnimSettings readAnimSettings() {
    return animSettingsFrom(featureInt(L"gifFormat", 0), featureInt(L"gifFps", 1), featureInt(L"gifQuality", 1));
}

const wchar_t* animExtension(AnimFormat format) {
    return format == AnimWebp ? L"webp" : format == AnimApng ? L"png" : L"gif";
}

RECT mp4CaptureRegion(int x, int y, float clientWidth, float clientHeight, const D2D1_RECT_F& selection) {
    // Left and top round up to their grid, so alignment never moves them outside the window. With
    // x 101 and selection left 10.6, 111.6 truncates to 111 and becomes 112.
    const int left = (std::max(x, static_cast<int>(std::trunc(x + double(selection.left)))) + 3) & ~3;
    const int top = (std::max(y, static_cast<int>(std::trunc(y + double(selection.top)))) + 1) & ~1;
    const int right = std::min(static_cast<int>(std::trunc(x + double(selection.right))),
                               static_cast<int>(std::trunc(x + double(clientWidth))));
    const int bottom = std::min(static_cast<int>(std::trunc(y + double(selection.bottom))),
                                static_cast<int>(std::trunc(y + double(clientHeight))));
    // Rounding the size down keeps the rectangle inside the clipped right and bottom edges: left
    // 112 and right 1001 give 889, then 888.
    int width = (right - left) & ~3;
    int height = (bottom - top) & ~1;
    // An empty or inverted selection arrives here as zero or negative and is raised to the
    // minimum, which may reach past the clipped edge.
    if (width <= 4) width = 4;
    if (height <= 2) height = 2;
    return RECT{left, top, left + width, top + height};
}

RECT animCaptureRegion(int x, int y, const D2D1_RECT_F& selection) {
    const int left = static_cast<int>(std::trunc(x + double(selection.left)));
    const int top = static_cast<int>(std::trunc(y + double(selection.top)));
    // The size comes from the selection itself, not from the truncated edges: 10.6 to 20.4 is 9
    // wide, not 10.
    const int width = static_cast<int>(std::trunc(double(selection.right) - selection.left));
    const int height = static_cast<int>(std::trunc(double(selection.bottom) - selection.top));
    return RECT{left, top, left + width, top + height};
}

int mp4BitrateKbps(int width, int height, double bitsPerPixel, int fps) {
    // Computed in double, so large areas cannot overflow an int. 1920 x 1080 at 0.16 bits and 30
    // fps gives 9953.
    const double kbps = double(width) * bitsPerPixel * double(height) * double(fps) / 1000.0;
    return static_cast<int>(std::clamp(kbps, 400.0, 50000.0));
}

bool recordsMicrophone(bool toggle, int recordMic) {
    return toggle && recordMic != 1;
}

SIZE animOutputSize(int width, int height, int heightCap) {
    if (height <= heightCap) return SIZE{0, 0};
    // Rounded to the nearest pixel, then down to even: 1366 x 768 under a cap of 720 gives 1281,
    // then 1280.
    int outWidth = static_cast<int>(std::trunc(double(width) * heightCap / height + 0.5)) & ~1;
    outWidth = std::max(outWidth, 2);
    const int outHeight = heightCap & ~1;
    return SIZE{std::min(outWidth, width), std::min(outHeight, height)};
}

std::wstring recordingFileName(const std::wstring& expandedTemplate, const std::wstring& extension) {
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, which keeps the whole string.
    std::wstring name = expandedTemplate.substr(expandedTemplate.rfind(L'/') + 1);
    for (wchar_t& c : name)
        if (c < 32 || std::wstring_view(L"\"*:<>?\\|").find(c) != std::wstring_view::npos) c = L'_';
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
    if (name.empty()) name = L"Korvane";
    return name + L"." + extension;
}

std::wstring recordingTempPath(const std::wstring& extension) {
    const std::wstring nameTemplate =
        Setting::instance ? Setting::instance->getFeatureString(L"videoRecordFormat", L"") : std::wstring();
    const std::wstring name =
        recordingFileName(expandNameTemplate(nameTemplate, defaultVideoRecordFormat(), L""), extension);
    wchar_t buffer[260];
    const DWORD length = GetTempPathW(260, buffer);
    // GetTempPathW returns the needed size when the buffer is too small, so a length of 260 or
    // more means the buffer holds no usable path.
    std::wstring folder = length > 0 && length < 260 ? std::wstring(buffer, length)
                          : Setting::instance   ? Setting::instance->dataDir()
                                                : std::wstring();
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + name;
}
