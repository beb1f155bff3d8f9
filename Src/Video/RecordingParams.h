#pragma once
// How the recording controller turns the recording settings and the capture window's selection into the
// parameters of a session: capture rectangles, frame rates, height caps, bit rate, sound inputs and the name of
// the temporary output file.
#include <windows.h>
#include <d2d1.h>

#include <string>

#include "Video/AnimRecording.h"

// MP4 settings, each clamped to its range.
struct Mp4Settings {
    int fps = 24;
    int maxHeight = 2160;
    double bitsPerPixel = 0.16;  // per pixel and frame
    unsigned quality = 88;       // encoder quality
    bool hevc = false;
    bool hwAccel = false;
    bool microphoneOff = false;  // recordMic 1
};
Mp4Settings mp4SettingsFrom(int videoQuality, int videoFps, int encodeSpeed, int videoEncoder, bool hwAccel,
                            int recordMic);
Mp4Settings readMp4Settings();

// Animated settings, each clamped to its range.
struct AnimSettings {
    AnimFormat format = AnimGif;
    int fps = 15;
    int heightCap = 720;
};
AnimSettings animSettingsFrom(int gifFormat, int gifFps, int gifQuality);
AnimSettings readAnimSettings();
const wchar_t* animExtension(AnimFormat format);

// The screen rectangle an MP4 session records: the selection (window pixels) of a window at x, y with the given
// client size, clipped to the window, left and width aligned to 4 pixels, top and height to 2, at least 4 x 2.
RECT mp4CaptureRegion(int x, int y, float clientWidth, float clientHeight, const D2D1_RECT_F& selection);
// The screen rectangle of an animated session: the selection as it is, truncated to whole pixels.
RECT animCaptureRegion(int x, int y, const D2D1_RECT_F& selection);
// kbit/s for a capture rectangle of width x height, within 400..50000.
int mp4BitrateKbps(int width, int height, double bitsPerPixel, int fps);
// Whether the microphone is recorded when the bar's toggle is as given.
bool recordsMicrophone(bool toggle, int recordMic);
// The encoded size of an animated recording under a height cap; 0 x 0 when it keeps the region's size.
SIZE animOutputSize(int width, int height, int heightCap);

// The file name for an expanded name template: its last path part, made safe, "Korvane" when nothing is left.
std::wstring recordingFileName(const std::wstring& expandedTemplate, const std::wstring& extension);
// The temporary output path of a recording (system temporary folder, else the data folder).
std::wstring recordingTempPath(const std::wstring& extension);
