// One attempt of an MP4 recording: frame source, sound inputs, sink writer, and the passes that take a frame,
// draw the overlays and write it with the sound gathered meanwhile.
#include "Video/VideoMp4.h"

#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfreadwrite.h>
#include <strmif.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include "Video/RecordingFrameSource.h"

using Microsoft::WRL::ComPtr;

namespace {

// Runs one recording from setup to a finalized file and reports the failing step as a distinct
// negative code. DesktopCapture opens the frame source, derives the output size, builds the sink
// writer and hands everything to RecordingPasses, whose loop ends on a stop request, a failed
// frame or write, or the time limit. The parameter block is shared state in both directions: the
// caller sets options and the stop and pause flags, while this code clears `audio` when sound is
// lost and reports `hdr`, `framesWritten` and `lastVideoTime`. With a frame callback no writer
// exists and sound is off. All times are in 100 ns units.
uint64_t pack(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

// Whole seconds and the remainder are converted separately, because counter * 10000000 would
// overflow 64 bits after about a day at a 10 MHz counter. With f = 10000000 and a counter of
// 25000000 this gives 2 * 10000000 + 5000000 = 25000000, which is 2.5 s.
int64_t systemClock100ns() {
    LARGE_INTEGER frequency{}, counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const int64_t f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return counter.QuadPart / f * 10000000 + counter.QuadPart % f * 10000000 / f;
}

// Shared by the encoded type and the input type of the video stream, so both sides agree on size,
// rate, square pixels and progressive frames. The rate is stored as the ratio fps / 1.
bool setVideoBasics(IMFMediaType* type, int width, int height, int fps) {
    return SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
           SUCCEEDED(type->SetUINT64(MF_MT_FRAME_SIZE, pack(uint32_t(width), uint32_t(height)))) &&
           SUCCEEDED(type->SetUINT64(MF_MT_FRAME_RATE, pack(uint32_t(fps), 1))) &&
           SUCCEEDED(type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1))) &&
           SUCCEEDED(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive));
}

// The encoder properties used (MinGW's headers declare them without linkable identifiers).
const GUID kAVEncNumWorkerThreads = {STATIC_CODECAPI_AVEncNumWorkerThreads};
const GUID kAVEncCommonQualityVsSpeed = {STATIC_CODECAPI_AVEncCommonQualityVsSpeed};
const GUID kAVEncCommonRateControlMode = {STATIC_CODECAPI_AVEncCommonRateControlMode};
const GUID kAVEncCommonQuality = {STATIC_CODECAPI_AVEncCommonQuality};
const GUID kAVEncCommonMaxBitRate = {STATIC_CODECAPI_AVEncCommonMaxBitRate};
const GUID kAVEncCommonMeanBitRate = {STATIC_CODECAPI_AVEncCommonMeanBitRate};
const IID kIidCodecApi = {0x901db4c7, 0x31ce, 0x41a2, {0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda}};

// Media Foundation keeps a video format's FOURCC in Data1 with the first character in the lowest
// byte, so "H265" is compared as 0x35363248. A match makes addEncodedVideoStream mark the stream
// as 0 to 255 range.
bool fullRangeSubtype(const GUID& subtype) {
    for (const char* fourcc : {"H265", "HEVC", "HEVS", "VP80", "VP90"})
        if (subtype.Data1 == uint32_t(fourcc[0] | fourcc[1] << 8 | fourcc[2] << 16 | fourcc[3] << 24)) return true;
    return false;
}

// The value must be typed VT_UI4, as these properties are 32-bit unsigned. The result is dropped
// on purpose of being optional: an encoder that rejects a property does not end the recording.
void setCodecValue(ICodecAPI* codec, const GUID& key, uint32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    codec->SetValue(&key, &v);
}

// Tuning is optional: an encoder without ICodecAPI is used as it is. Must run after the stream's
// input type is set, since the sink writer has no encoder to ask before that.
void applyEncoderSettings(IMFSinkWriter* writer, DWORD stream, const VideoMp4::DESKTOPCAPTUREPARAMS& p) {
    ComPtr<ICodecAPI> codec;
    if (FAILED(writer->GetServiceForStream(stream, GUID_NULL, kIidCodecApi,
                                            reinterpret_cast<void**>(codec.GetAddressOf()))))
        return;
    // Zero threads, a qualityVsSpeed outside 0 to 100 and a rateControl of 0 or less each leave
    // the matching encoder property untouched.
    if (p.encoderThreads != 0) setCodecValue(codec.Get(), kAVEncNumWorkerThreads, p.encoderThreads);
    if (p.qualityVsSpeed >= 0 && p.qualityVsSpeed <= 100)
        setCodecValue(codec.Get(), kAVEncCommonQualityVsSpeed, uint32_t(p.qualityVsSpeed));
    // 1 selects unconstrained VBR, 2 selects quality and any larger value CBR. Only quality mode
    // sets further values here; the others work from the average bit rate that
    // addEncodedVideoStream put on the stream type.
    if (p.rateControl > 0) {
        const uint32_t mode = p.rateControl == 1   ? eAVEncCommonRateControlMode_UnconstrainedVBR
                              : p.rateControl == 2 ? eAVEncCommonRateControlMode_Quality
                                                   : eAVEncCommonRateControlMode_CBR;
        setCodecValue(codec.Get(), kAVEncCommonRateControlMode, mode);
        if (p.rateControl == 2) {
            setCodecValue(codec.Get(), kAVEncCommonQuality, p.quality);
            setCodecValue(codec.Get(), kAVEncCommonMaxBitRate, p.bitrateKbps * 1000);
            setCodecValue(codec.Get(), kAVEncCommonMeanBitRate, p.bitrateKbps * 1000);
        }
    }
}

// Media buffers and samples of the video stream: one that the sink writer still holds is never written again.
class SamplePool {
public:
    // The pointers handed out are borrowed: the pool keeps the references and the caller must not
    // release them. `bytes` sizes new buffers only, so every call on one pool has to ask for the
    // same size, as writeFrameSample does with outBytes_.
    bool acquire(DWORD bytes, IMFSample** sample, IMFMediaBuffer** buffer) {
        for (Entry& e : entries_)
            if (isFree(e.sample.Get())) return hand(e, sample, buffer);
        if (entries_.size() >= 8) return hand(entries_[next_++ % entries_.size()], sample, buffer);
        Entry e;
        // Both objects are created before the entry joins the pool, so isFree never meets a null
        // sample.
        if (FAILED(MFCreateMemoryBuffer(bytes, &e.buffer)) || FAILED(MFCreateSample(&e.sample))) return false;
        entries_.push_back(e);
        return hand(entries_.back(), sample, buffer);
    }

private:
    struct Entry {
        ComPtr<IMFSample> sample;
        ComPtr<IMFMediaBuffer> buffer;
    };
    // Release returns the count that remains, so 1 means that the pool's own ComPtr is the last
    // holder and the writer has let go of the sample. The AddRef before it only makes the count
    // readable. The sample must not be null.
    static bool isFree(IMFSample* sample) {
        sample->AddRef();
        return sample->Release() == 1;
    }
    static bool hand(Entry& e, IMFSample** sample, IMFMediaBuffer** buffer) {
        *sample = e.sample.Get();
        *buffer = e.buffer.Get();
        return true;
    }
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

// Looks at the right and bottom edges only; an all-zero rectangle stands for "no region".
bool areaSet(const RECT& r) { return r.right != 0 && r.bottom != 0; }

}  // namespace

// Limits the height and keeps the aspect ratio, with the width cut to a multiple of 4 and the
// height to an even number. For 1366 x 768 with maxHeight 720 the factor is 0.9375, the width goes
// 1281 to 1280 and the height is 720. A size within the limit, or a maxHeight of 0 or less, is
// returned unchanged and unrounded.
SIZE mp4OutputSize(int width, int height, int maxHeight) {
    if (maxHeight <= 0 || height <= maxHeight) return SIZE{LONG(width), LONG(height)};
    const double s = double(maxHeight) / height;
    int w = int(width * s + 0.5) & ~3;
    // Keeps at least 4 columns for very narrow sources, but never more than the source has, so the
    // frame is not scaled up.
    w = std::min(std::max(w, 4), width);
    int h = int(height * s + 0.5) & ~1;
    h = std::max(h, 2);
    if (h > height) h = height;
    return SIZE{LONG(w), LONG(h)};
}

// Clips the screen rectangle R to the output O and makes it relative to O's top-left corner. Left
// and top round up and the size rounds down, so rounding never reaches outside R. With O at (0, 0)
// and large enough, R = (101, 51, 505, 353) gives left 104, top 52, width 401 to 400 and height
// 301 to 300, thus (104, 52, 504, 352). The size is never below 4 x 2, even where the overlap is
// smaller.
RECT regionInOutput(const RECT& R, const RECT& O) {
    const int left = int((std::max(R.left, O.left) - O.left + 3) & ~3);
    const int top = int((std::max(R.top, O.top) - O.top + 1) & ~1);
    const int width = std::max(int((std::min(R.right, O.right) - O.left - left) & ~3), 4);
    const int height = std::max(int((std::min(R.bottom, O.bottom) - O.top - top) & ~1), 2);
    return RECT{left, top, left + width, top + height};
}

namespace {

using VideoMp4::AudioInputs;
using VideoMp4::DESKTOPCAPTUREPARAMS;
using VideoMp4::FrameSource;

// A window to follow gives the region its rectangle (none while it lies off screen).
void regionFromSourceWindow(DESKTOPCAPTUREPARAMS& p) {
    // Without a window the region set by the caller stays as it is.
    if (!p.sourceWindow) return;
    RECT r{};
    GetWindowRect(p.sourceWindow, &r);
    // The zeroed rectangle fails areaSet, so openFrameSource then sizes the duplication frames by
    // the whole output.
    if (r.left < 0 || r.right < 0) r = RECT{};
    p.region = r;
}

// Opens the GDI or duplication source and sizes its frames: the GDI rectangle, the region, or the whole output.
int openFrameSource(DESKTOPCAPTUREPARAMS& p, FrameSource& source) {
    // The source's own error code goes back unchanged; runMp4Recording decides by it whether
    // another output or GDI is tried.
    const int code = p.useGdi ? source.openGdi(p.gdiRect) : source.openDevice(p.adapter, p.outputIndex);
    if (code != 0) return code;
    // Reported back to the caller, which retries with GDI when an encoder refuses a stream made
    // from HDR frames.
    p.hdr = source.hdrFrames();
    const RECT& area = p.useGdi ? p.gdiRect : areaSet(p.region) ? p.region : source.outputRect;
    source.frameWidth = area.right - area.left;
    source.frameHeight = area.bottom - area.top;
    return 0;
}

// The stream indexes are filled in by AddStream and mean something only while `video` or `audio`
// is on. The writer stays null when frames go to the callback, so it is tested before finalizing.
struct SinkStreams {
    ComPtr<IMFSinkWriter> writer;
    DWORD video = 0, audio = 0;
};

int createSinkWriter(const DESKTOPCAPTUREPARAMS& p, SinkStreams& sink) {
    ComPtr<IMFAttributes> attributes;
    if (FAILED(MFCreateAttributes(&attributes, 2))) return -3;
    // Lets the sink writer pick hardware encoders; otherwise it stays with software ones.
    attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, p.hwAccel ? TRUE : FALSE);
    // The hook has to run before the writer is created, because the attributes are read at
    // creation.
    if (p.attributesHook) p.attributesHook(attributes.Get());
    // The in-memory output is not offered: the controller always names a file.
    if (p.outputPath.empty() ||
        FAILED(MFCreateSinkWriterFromURL(p.outputPath.c_str(), nullptr, attributes.Get(), &sink.writer)))
        return -3;
    return 0;
}

int addEncodedVideoStream(const DESKTOPCAPTUREPARAMS& p, SIZE out, int fps, SinkStreams& sink) {
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return -4;
    setVideoBasics(type.Get(), out.cx, out.cy, fps);
    type->SetGUID(MF_MT_SUBTYPE, p.videoSubtype);
    // The setting is in kilobits, the attribute in bits per second: 8000 becomes 8000000.
    type->SetUINT32(MF_MT_AVG_BITRATE, p.bitrateKbps * 1000);
    // Below 720 lines the colours are tagged with the BT.601 matrix, the SD convention; from 720
    // lines up BT.709 is used, together with its primaries and transfer function. The test uses
    // the output height, so a 1080-line source scaled to 480 lines gets BT.601.
    if (out.cy < 720) {
        type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601);
    } else {
        type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
        type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
        type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
    }
    if (fullRangeSubtype(p.videoSubtype)) type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255);
    // -5 counts as an encoder failure in mp4FailureMessage, as does -10 from setVideoInputType.
    if (FAILED(sink.writer->AddStream(type.Get(), &sink.video))) return -5;
    return 0;
}

int addEncodedAudioStream(const DESKTOPCAPTUREPARAMS& p, SinkStreams& sink) {
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return -6;
    if (FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio))) return -7;
    const GUID& s = p.audioSubtype;
    const bool mp3 = IsEqualGUID(s, MFAudioFormat_MP3);
    // Any other sound format is refused with -8 before the writer sees it.
    if (!mp3 && !IsEqualGUID(s, MFAudioFormat_AAC) && !IsEqualGUID(s, MFAudioFormat_FLAC)) return -8;
    type->SetGUID(MF_MT_SUBTYPE, s);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, uint32_t(p.channels));
    if (!mp3) type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, p.sampleRate);
    // Kilobits per second times 125 gives bytes per second: 128 kbps becomes 16000.
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, p.audioKbps * 125);
    if (FAILED(sink.writer->AddStream(type.Get(), &sink.audio))) return -8;
    return 0;
}

// The frames handed to the writer: 32-bit RGB at the output size.
int setVideoInputType(const DESKTOPCAPTUREPARAMS& p, SIZE out, int fps, SinkStreams& sink) {
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return -9;
    setVideoBasics(type.Get(), out.cx, out.cy, fps);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    // This is where the writer has to find a conversion from RGB32 to the encoded format, so a
    // missing or unsuitable encoder can show up here as -10 although AddStream succeeded.
    if (p.video && FAILED(sink.writer->SetInputMediaType(sink.video, type.Get(), nullptr))) return -10;
    return 0;
}

// The sound handed to the writer: 16-bit PCM.
int setAudioInputType(const DESKTOPCAPTUREPARAMS& p, SinkStreams& sink) {
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return -11;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, uint32_t(p.channels));
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, p.sampleRate);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    // One block holds a 16-bit value for every channel: stereo gives 4 bytes, and at 48000 Hz the
    // rate below becomes 192000 bytes per second. These figures must match the data that the mixer
    // delivers.
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, uint32_t(p.channels) * 2);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, uint32_t(p.channels) * 2 * p.sampleRate);
    if (FAILED(sink.writer->SetInputMediaType(sink.audio, type.Get(), nullptr))) return -12;
    return 0;
}

// Makes the sink writer with its streams and starts writing; sound inputs that open are left in `inputs`.
int prepareSinkWriter(DESKTOPCAPTUREPARAMS& p, IMMDeviceEnumerator* enumerator, SIZE out, int fps,
                      SinkStreams& sink, AudioInputs& inputs) {
    // The order matters: streams are added first, then their input types, then the encoder
    // settings, and BeginWriting comes last because streams cannot be added after it. On failure
    // `inputs` may already hold running inputs, which the caller has to stop.
    if (const int code = createSinkWriter(p, sink)) return code;
    if (p.video)
        if (const int code = addEncodedVideoStream(p, out, fps, sink)) return code;
    if (p.audio) {
        // Inputs are opened before the audio stream is added. When none opens, sound is switched
        // off here, so the file gets no audio stream that would never receive a sample.
        inputs = openAudioInputs(enumerator, p);
        if (inputs.empty()) p.audio = false;
    }
    if (p.audio)
        if (const int code = addEncodedAudioStream(p, sink)) return code;
    if (const int code = setVideoInputType(p, out, fps, sink)) return code;
    if (p.video) applyEncoderSettings(sink.writer.Get(), sink.video, p);
    if (p.audio)
        if (const int code = setAudioInputType(p, sink)) return code;
    if (FAILED(sink.writer->BeginWriting())) return -13;
    return 0;
}

// Inputs without a capture client are skipped. This only stops the clients; ending the inputs
// themselves is left to stopAudioInputs.
void stopAudioCapture(const AudioInputs& inputs) {
    for (const auto& input : inputs)
        if (input->captureAudioClient) input->captureAudioClient->Stop();
}

// The passes of a recording: each waits for sound (or a frame's time), takes a frame, draws the overlays and
// writes it with the sound gathered meanwhile, to the sink writer or to the frame callback.
class RecordingPasses {
public:
    // Keeps references to the parameters, source, sink and inputs, so all four must outlive this
    // object. `fps` must be at least 1, as the loop divides by it; DesktopCapture clamps it.
    RecordingPasses(DESKTOPCAPTUREPARAMS& p, FrameSource& source, SinkStreams& sink, AudioInputs& inputs, SIZE out,
                    int fps)
        : p_(p), source_(source), sink_(sink), inputs_(inputs), out_(out), fps_(fps),
          toCallback_(static_cast<bool>(p.frameCallback)), mixer_(p.channels, p.sampleRate),
          outBytes_(DWORD(out.cx) * 4 * DWORD(out.cy)) {}

    void run() {
        for (;;) {
            // Without sound this sleep sets the pace, 33 ms at 30 fps. With sound the wait for the
            // inputs does, so there is no sleep here.
            if (!p_.audio) Sleep(DWORD(1000 / fps_));
            // Checked after the sleep, so a stop requested during it takes no further frame.
            if (p_.stopRequested) break;
            if (source_.hdrFrames()) source_.refreshWhiteLevel();
            int64_t D = 0;
            if (p_.audio) {
                const AudioWait wait = waitAudioInputs(inputs_, p_.stopRequested);
                // Losing the sound does not end the recording: the next pass finds `audio` off and
                // falls back to the timed sleep.
                if (wait == AudioWait::GiveUp) {
                    signalAudioInputsStop(inputs_);
                    p_.audio = false;
                    continue;
                }
                // D is the length of the sound mixed in this pass; 0 means that nothing arrived.
                D = mixer_.gather(inputs_);
            }
            // Without sound the nominal frame time is used, 333333 units at 30 fps. It only
            // matters for the first frame, as later durations come from the clock.
            const int64_t frameDuration = D ? D : 10000000 / fps_;
            if (p_.audio && D == 0) {
                waitOutSilence();
                continue;
            }
            // Sound arrived or is off, so the count of silent time starts afresh the next time.
            noAudioSince_ = 0;
            // A pass during a pause writes neither picture nor sound. If a pause ends at 25.00 s
            // and the next frame comes at 25.03 s, that frame moves the video time by about 0.03
            // s, however long the pause was.
            if (p_.paused) {
                // Paused time does not count: the previous frame's time moves along.
                if (!firstFrame_) previousWall_ = now();
                continue;
            }
            if (p_.video && !writeVideoFrame(frameDuration)) break;
            if (p_.audio && !mixer_.chunk().empty() && !writeAudioChunk(D)) break;
            // videoTime_ / 10000 is in milliseconds, so a limit of 5000 is reached at 50000000
            // units. The test follows the writes, so the frame that reaches the limit is still in
            // the recording. 0 means no limit.
            if (p_.timeLimitMs != 0 && uint64_t(videoTime_ / 10000) >= p_.timeLimitMs) break;
        }
    }

private:
    // A clock supplied by the caller must count in 100 ns units as well, since its differences are
    // added to videoTime_ directly.
    int64_t now() const { return p_.clock ? p_.clock() : systemClock100ns(); }

    // Sound inputs that give nothing for 2 s are stopped and the recording goes on without sound.
    void waitOutSilence() {
        // 0 marks "not waiting", so only the first silent pass stores the start time; run() clears
        // it once sound arrives.
        if (!noAudioSince_) noAudioSince_ = GetTickCount64();
        if (GetTickCount64() - noAudioSince_ >= 2000) {
            signalAudioInputsStop(inputs_);
            p_.audio = false;
        } else {
            // With sound on, run() has no sleep of its own, so this keeps silent passes from
            // spinning.
            Sleep(1);
        }
    }

    // The frame's time on the recording's clock: the first frame starts at 0, later ones last until the next.
    int64_t frameDurationOnClock(int64_t frameDuration) {
        // Reads the clock once, so that the duration and the new previousWall_ come from the same
        // instant and no time is lost between frames.
        const int64_t wall = now();
        int64_t duration = frameDuration;
        if (firstFrame_) {
            videoTime_ = 0;
            firstFrame_ = false;
        } else {
            // A later frame gets the gap since the previous one as its duration, and its start
            // moves by the same amount. Clock readings of 1000000, 1333333 and 1700000 give starts
            // of 0, 333333 and 700000, and durations of 333333 and 366667 for the second and third
            // frame.
            duration = wall - previousWall_;
            videoTime_ += duration;
        }
        previousWall_ = wall;
        return duration;
    }

    OverlayInputs overlayInputs(float cursorScale) {
        OverlayInputs overlay;
        overlay.lens = p_.lens;
        overlay.lensSize = p_.lensSize;
        overlay.lensZoom = p_.lensZoom;
        overlay.drawCursor = p_.drawCursor;
        overlay.hideCursor = p_.hideCursor;
        overlay.cursorScale = cursorScale;
        {
            // Each overlay is copied under its own lock, and the two locks are never held
            // together. Drawing then works on the copies, so whoever updates the overlays does not
            // wait for it.
            std::lock_guard guard(p_.clickOverlayLock);
            overlay.click = p_.clickOverlay;
        }
        {
            std::lock_guard guard(p_.pointerOverlayLock);
            overlay.pointer = p_.pointerOverlay;
        }
        return overlay;
    }

    // False when the source has no frame or the frame could not be written: the recording ends.
    bool writeVideoFrame(int64_t frameDuration) {
        // The pulse is advanced before the frame is taken; the larger of its value and
        // cursorScaleFloor is used.
        float cursorScale = p_.clickPulse ? pulse_.update(GetTickCount64()) : 1.0f;
        cursorScale = std::max(cursorScale, p_.cursorScaleFloor);
        if (!source_.takeFrame(p_)) return false;
        const CursorImage* cursor = p_.hideCursor ? nullptr : cursors_.current();
        POINT position{};
        // The position is needed even without a cursor image, as drawRecordingOverlays takes it
        // separately.
        if (cursor) position = cursor->position;
        else GetCursorPos(&position);
        // The clock is read after takeFrame, so time spent waiting for the frame counts towards
        // it.
        const int64_t duration = frameDurationOnClock(frameDuration);

        std::vector<uint8_t>& frame = source_.frame();
        const int fw = source_.frameWidth, fh = source_.frameHeight;
        // For GDI frames the tap gets the picture before the overlays are drawn into it, so this
        // has to stay ahead of the drawing.
        if (source_.gdi() && p_.tap) p_.tap->publish(frame.data(), fw, fh, source_.originX, source_.originY, true);
        OverlayFrame target{frame.data(), frame.size(), fw, fh, source_.originX, source_.originY, true};
        drawRecordingOverlays(target, overlayInputs(cursorScale), cursor, position, cursors_.offsetX,
                              cursors_.offsetY);
        p_.lastVideoTime = videoTime_;
        const bool written =
            toCallback_ ? sendFrameToCallback(frame, fw, fh) : writeFrameSample(frame, fw, fh, duration);
        // Released before the result is checked, so the source gets its frame back after a failed
        // write too.
        source_.releaseFrame();
        if (!written) return false;
        // Counts frames accepted by the writer or the callback; DesktopCapture reports -15 if it
        // is still 0 without a stop request.
        ++p_.framesWritten;
        return true;
    }

    // The frame at the output size: copied, scaled down, or black when the source gave too few bytes.
    void copyOutputFrame(const std::vector<uint8_t>& frame, int fw, int fh, uint8_t* destination) const {
        // The size is checked first because both branches below read fw * fh * 4 bytes.
        // `destination` must hold outBytes_ bytes, and zero bytes are black in RGB32.
        if (frame.size() < size_t(fw) * fh * 4) std::memset(destination, 0, outBytes_);
        else if (out_.cx == fw && out_.cy == fh) std::memcpy(destination, frame.data(), outBytes_);
        else boxDownscale(frame.data(), fw, fh, destination, out_.cx, out_.cy);
    }

    // The buffer is a member that is reused for the next frame. A false result from the callback
    // ends the recording like a failed write.
    bool sendFrameToCallback(const std::vector<uint8_t>& frame, int fw, int fh) {
        callbackFrame_.resize(outBytes_);
        copyOutputFrame(frame, fw, fh, callbackFrame_.data());
        return p_.frameCallback(MFVideoFormat_RGB32, out_.cx, out_.cy, callbackFrame_.data(), outBytes_,
                                p_.callbackContext);
    }

    bool writeFrameSample(const std::vector<uint8_t>& frame, int fw, int fh, int64_t duration) {
        IMFSample* sample = nullptr;
        IMFMediaBuffer* buffer = nullptr;
        BYTE* data = nullptr;
        // The sample and buffer belong to the pool, which is why nothing is released here on any
        // path.
        if (!pool_.acquire(outBytes_, &sample, &buffer) || FAILED(buffer->Lock(&data, nullptr, nullptr))) return false;
        copyOutputFrame(frame, fw, fh, data);
        buffer->Unlock();
        // A reused sample still carries the buffer of its last frame, so the buffers are removed
        // before this one is added; otherwise the sample would hold more than one. Time and
        // duration are likewise set anew for each use.
        return SUCCEEDED(buffer->SetCurrentLength(outBytes_)) && SUCCEEDED(sample->RemoveAllBuffers()) &&
               SUCCEEDED(sample->AddBuffer(buffer)) && SUCCEEDED(sample->SetSampleTime(videoTime_)) &&
               SUCCEEDED(sample->SetSampleDuration(duration)) &&
               SUCCEEDED(sink_.writer->WriteSample(sink_.video, sample));
    }

    // The sound mixed during this pass, `duration` long; false when it could not be written.
    bool writeAudioChunk(int64_t duration) {
        // The chunk is counted in 16-bit values over all channels: 960 values make 1920 bytes. As
        // its size can change from pass to pass, each chunk gets a buffer of its own instead of
        // one from the fixed-size pool.
        const DWORD bytes = DWORD(mixer_.chunk().size() * sizeof(int16_t));
        ComPtr<IMFMediaBuffer> buffer;
        ComPtr<IMFSample> sample;
        BYTE* data = nullptr;
        if (FAILED(MFCreateMemoryBuffer(bytes, &buffer)) || FAILED(buffer->Lock(&data, nullptr, nullptr)))
            return false;
        std::memcpy(data, mixer_.chunk().data(), bytes);
        buffer->Unlock();
        if (FAILED(buffer->SetCurrentLength(bytes)) || FAILED(MFCreateSample(&sample)) ||
            FAILED(sample->AddBuffer(buffer.Get())) || FAILED(sample->SetSampleTime(audioTime_)) ||
            FAILED(sample->SetSampleDuration(duration)) ||
            FAILED(sink_.writer->WriteSample(sink_.audio, sample.Get())))
            return false;
        // Sound time is the sum of the written durations, not a clock reading, so chunks follow
        // each other without gaps or overlaps. It moves only after a successful write.
        audioTime_ += duration;
        return true;
    }

    DESKTOPCAPTUREPARAMS& p_;
    FrameSource& source_;
    SinkStreams& sink_;
    AudioInputs& inputs_;
    const SIZE out_;
    const int fps_;
    const bool toCallback_;
    AudioMixer mixer_;
    ClickPulse pulse_;
    CursorCache cursors_;
    SamplePool pool_;
    std::vector<uint8_t> callbackFrame_;
    const DWORD outBytes_;
    // Start time of the latest frame, clock reading of that frame or of the latest paused pass,
    // and start time of the next sound chunk.
    int64_t videoTime_ = 0, previousWall_ = 0, audioTime_ = 0;
    bool firstFrame_ = true;
    uint64_t noAudioSince_ = 0;
};

}  // namespace

namespace VideoMp4 {

// Returns 0 on success or the negative code of the step that failed. It may be called again with
// the same parameters for another attempt, so the frame count is reset first; `audio`, once
// cleared, stays off for later attempts.
int DesktopCapture(DESKTOPCAPTUREPARAMS& p) {
    p.framesWritten = 0;
    regionFromSourceWindow(p);
    const bool toCallback = static_cast<bool>(p.frameCallback);
    if (toCallback) p.audio = false;  // the frame output takes pictures only
    ComPtr<IMMDeviceEnumerator> enumerator;
    // Without a device enumerator the recording goes on silently instead of failing.
    if (p.audio && FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                           IID_PPV_ARGS(&enumerator))))
        p.audio = false;

    FrameSource source;
    if (p.video)
        if (const int code = openFrameSource(p, source)) return code;
    const SIZE out = mp4OutputSize(source.frameWidth, source.frameHeight, p.maxHeight);
    // Guards the divisions by fps in the passes against 0 and negative settings.
    const int fps = std::max(p.fps, 1);

    SinkStreams sink;
    AudioInputs inputs;
    if (!toCallback)
        if (const int code = prepareSinkWriter(p, enumerator.Get(), out, fps, sink, inputs)) {
            // prepareSinkWriter can fail after the inputs were opened, so they are signalled,
            // stopped and ended here as well.
            signalAudioInputsStop(inputs);
            stopAudioCapture(inputs);
            stopAudioInputs(inputs);
            return code;
        }

    // Lives to the end: its samples are let go only after the writer has finalized.
    RecordingPasses passes(p, source, sink, inputs, out, fps);
    passes.run();

    // Capture stops before finalizing, as no more sound will be written.
    stopAudioCapture(inputs);
    // The overlay drawing's factories belong to the calling thread, so they have to be released on
    // this one.
    releaseD2dFactories();
    int result = 0;
    // Finalize completes the file, and it runs even when the loop ended on an error. A failure
    // there takes precedence over -15, which means that no frame was written although nobody asked
    // to stop.
    if (sink.writer && FAILED(sink.writer->Finalize())) result = -14;
    else if (p.video && p.framesWritten == 0 && !p.stopRequested) result = -15;
    sink.writer.Reset();
    source.release();
    enumerator.Reset();
    stopAudioInputs(inputs);
    return result;
}

// The defaults are H.264 and MP3; runMp4Recording replaces the video format with the one from its
// context.
DESKTOPCAPTUREPARAMS::DESKTOPCAPTUREPARAMS() : videoSubtype(MFVideoFormat_H264), audioSubtype(MFAudioFormat_MP3) {}

// Rebuilds the list from the current default devices, microphone first. The old list is cleared at
// once, so it ends up empty if the enumerator cannot be created, and a missing default device is
// just left out.
void DESKTOPCAPTUREPARAMS::addDefaultAudioDevices(bool systemAudio, bool microphone) {
    audioDevices.clear();
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))))
        return;
    auto add = [&](EDataFlow flow, bool loopback) {
        ComPtr<IMMDevice> device;
        LPWSTR id = nullptr;
        // GetId allocates the string, and the caller has to free it with CoTaskMemFree once the
        // entry is stored.
        if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device)) || FAILED(device->GetId(&id)) || !id)
            return;
        audioDevices.push_back(AudioDevice{id, loopback});
        CoTaskMemFree(id);
    };
    if (microphone) add(eCapture, false);
    if (systemAudio) add(eRender, true);
}

}  // namespace VideoMp4
