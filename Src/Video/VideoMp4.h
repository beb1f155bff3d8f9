#pragma once
// The MP4 recorder: one screen area (with system and microphone sound) into an MP4 file through the Media
// Foundation sink writer. The controller fills a DESKTOPCAPTUREPARAMS record and runs runMp4Recording on a thread;
// from then on it steers the recording only through the record's flags, overlay snapshots and lens tap.
#include <windows.h>
// Media Foundation before the audio headers: the other order redefines DirectShow types.
#include <mfidl.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "Video/LensTap.h"
#include "Video/Overlays.h"

struct IDXGIAdapter;
class CapVideo;

namespace VideoMp4 {

struct AudioDevice {
    std::wstring id;
    bool loopback = false;  // the render endpoint recorded in loopback
};

struct DESKTOPCAPTUREPARAMS {
    DESKTOPCAPTUREPARAMS();
    DESKTOPCAPTUREPARAMS(const DESKTOPCAPTUREPARAMS&) = delete;
    DESKTOPCAPTUREPARAMS& operator=(const DESKTOPCAPTUREPARAMS&) = delete;

    bool video = true;
    bool audio = true;
    std::vector<AudioDevice> audioDevices;
    GUID videoSubtype;
    GUID audioSubtype;
    std::wstring outputPath;
    uint64_t callbackContext = 0;
    std::function<HRESULT(const uint8_t*, size_t, uint64_t)> writeCallback;
    // Receives finished frames (RGB32 bottom-up, output size) instead of a sink writer; false ends the passes.
    std::function<bool(const GUID&, int, int, const uint8_t*, size_t, uint64_t)> frameCallback;
    std::function<void(IMFAttributes*)> attributesHook;
    int32_t fps = 25;
    uint32_t encoderThreads = 0;
    int32_t qualityVsSpeed = -1;
    int32_t rateControl = 0;
    uint32_t quality = 0;
    uint32_t bitrateKbps = 4000;
    int32_t maxHeight = 0;
    int32_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t audioKbps = 192;
    bool drawCursor = true;
    float cursorScaleFloor = 1.0f;
    bool clickPulse = false;
    std::atomic<bool> hideCursor{false};
    std::atomic<bool> lens{false};
    std::atomic<int32_t> lensSize{150};
    std::atomic<float> lensZoom{1.5f};
    std::shared_ptr<LensScene::Tap> tap;
    std::mutex clickOverlayLock;
    ClickOverlay clickOverlay;
    std::mutex pointerOverlayLock;
    PointerOverlay pointerOverlay;
    bool hwAccel = true;
    RECT region{};
    std::atomic<bool> followMouse{false};
    std::atomic<int64_t> followPoint{0};  // x high, y low 32 bits
    std::atomic<bool> monitorChanged{false};
    std::atomic<int64_t> monitorOrigin{0};
    HWND sourceWindow = nullptr;
    IDXGIAdapter* adapter = nullptr;  // not owned
    uint32_t outputIndex = 0;
    bool useGdi = false;
    RECT gdiRect{};
    bool hdr = false;
    uint64_t timeLimitMs = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> silent{false};
    std::atomic<bool> paused{false};
    std::atomic<int64_t> framesWritten{0};
    bool failed = false;
    // The video time (100 ns) of the last frame written.
    std::atomic<int64_t> lastVideoTime{0};
    // Time source of the clocks in 100 ns units; the system clock when empty.
    std::function<int64_t()> clock;

    // Fills audioDevices with the default microphone and the default render endpoint in loopback.
    void addDefaultAudioDevices(bool systemAudio, bool microphone);
};

// Bytes passed between threads: appended at the end, taken from the front.
struct REBUFFER {
    REBUFFER();
    ~REBUFFER();
    REBUFFER(const REBUFFER&) = delete;
    REBUFFER& operator=(const REBUFFER&) = delete;

    std::recursive_mutex lock;
    std::vector<uint8_t> bytes;
    HANDLE event;  // manual reset: set on append, reset when a take empties the buffer

    size_t append(const void* data, size_t count);  // null appends zeros
    size_t take(void* destination, size_t count);   // null drops
    size_t size();
};

// One sound input of an attempt.
struct AUDIOIN {
    AUDIOIN();
    ~AUDIOIN();
    AUDIOIN(const AUDIOIN&) = delete;
    AUDIOIN& operator=(const AUDIOIN&) = delete;

    BYTE* packetData = nullptr;
    UINT32 packetFrames = 0;
    DWORD packetFlags = 0;
    IAudioClient* captureAudioClient = nullptr;
    IAudioClient* renderAudioClient = nullptr;
    IAudioCaptureClient* captureClient = nullptr;
    IAudioRenderClient* renderClient = nullptr;
    WAVEFORMATEX format{};
    std::vector<float> samples;
    std::vector<std::shared_ptr<REBUFFER>> channelBuffers;
    HANDLE event = nullptr;
    std::atomic<bool> running{true};
    std::atomic<bool> captureDone{false};
    std::atomic<bool> silenceDone{false};
    std::shared_ptr<REBUFFER> raw = std::make_shared<REBUFFER>();
    std::vector<uint8_t> scratch;
};

using AudioInputs = std::vector<std::shared_ptr<AUDIOIN>>;

// One attempt of a recording: 0, or a negative code (see runMp4Recording's messages).
int DesktopCapture(DESKTOPCAPTUREPARAMS& params);

}  // namespace VideoMp4

// ---- sound

WAVEFORMATEX recordingWaveFormat(int channels, uint32_t sampleRate);
// Opens the inputs of params.audioDevices that can be opened and starts their threads.
VideoMp4::AudioInputs openAudioInputs(IMMDeviceEnumerator* enumerator, const VideoMp4::DESKTOPCAPTUREPARAMS& params);
void captureAudioInput(std::shared_ptr<VideoMp4::AUDIOIN> input);
void feedLoopbackSilence(std::shared_ptr<VideoMp4::AUDIOIN> input, int64_t duration);
void signalAudioInputsStop(const VideoMp4::AudioInputs& inputs);
void stopAudioInputs(const VideoMp4::AudioInputs& inputs);

enum class AudioWait { Ready, GiveUp, Stopping };
// Waits until every input holds data (slices of 100 ms, 2000 ms at most) or a stop is requested.
AudioWait waitAudioInputs(const VideoMp4::AudioInputs& inputs, const std::atomic<bool>& stopRequested);

// Takes the frames all inputs hold in common, mixes them and interleaves them as 16-bit PCM.
class AudioMixer {
public:
    AudioMixer(int channels, uint32_t sampleRate) : channels_(channels), sampleRate_(sampleRate) {}
    // The chunk's duration in 100 ns (0 when nothing was there); the samples in chunk().
    int64_t gather(const VideoMp4::AudioInputs& inputs);
    const std::vector<int16_t>& chunk() const { return chunk_; }

private:
    int channels_;
    uint32_t sampleRate_;
    std::vector<std::vector<float>> out_;
    std::vector<int> counts_;
    std::vector<int16_t> chunk_;
};

// ---- the recording thread

struct RecordingThreadContext {
    std::stop_token stop;
    CapVideo* controller = nullptr;
    std::wstring caption, hevcUnavailable, failedCapture, failedFile, failedEncoder, failedOther;
    bool hevcRequested = false;
    GUID videoSubtype{};
    // Shows the failure message; when empty, a message box on a thread of its own.
    std::function<void(const std::wstring& text, const std::wstring& caption)> showMessage;
};

void runMp4Recording(RecordingThreadContext context);
// The failure message of a result (without a code for COM or Media Foundation start-up failures). A sink writer
// that could not be made (-3) blames the file only when the output path takes no file (outputTakesFile false);
// where it does, the system has no writer or encoder for MP4 and the encoder's text says so.
std::wstring mp4FailureMessage(const RecordingThreadContext& context, int result, bool outputTakesFile);
// Whether a file can be made or opened for writing at the path (one made here is removed again).
bool pathTakesFile(const std::wstring& path);

bool hevcEncoderAvailable();
bool probeHevcEncoder();
bool probeHevcDecoder();

// The encoded size of a W x H frame under a height cap (0 or less: none).
SIZE mp4OutputSize(int width, int height, int maxHeight);
// The recorded area R rewritten in the coordinates of an output whose desktop rectangle is O.
RECT regionInOutput(const RECT& R, const RECT& O);
