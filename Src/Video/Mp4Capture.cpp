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

uint64_t pack(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

int64_t systemClock100ns() {
    LARGE_INTEGER frequency{}, counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const int64_t f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return counter.QuadPart / f * 10000000 + counter.QuadPart % f * 10000000 / f;
}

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

bool fullRangeSubtype(const GUID& subtype) {
    for (const char* fourcc : {"H265", "HEVC", "HEVS", "VP80", "VP90"})
        if (subtype.Data1 == uint32_t(fourcc[0] | fourcc[1] << 8 | fourcc[2] << 16 | fourcc[3] << 24)) return true;
    return false;
}

void setCodecValue(ICodecAPI* codec, const GUID& key, uint32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    codec->SetValue(&key, &v);
}

void applyEncoderSettings(IMFSinkWriter* writer, DWORD stream, const VideoMp4::DESKTOPCAPTUREPARAMS& p) {
    ComPtr<ICodecAPI> codec;
    if (FAILED(writer->GetServiceForStream(stream, GUID_NULL, kIidCodecApi,
                                            reinterpret_cast<void**>(codec.GetAddressOf()))))
        return;
    if (p.encoderThreads != 0) setCodecValue(codec.Get(), kAVEncNumWorkerThreads, p.encoderThreads);
    if (p.qualityVsSpeed >= 0 && p.qualityVsSpeed <= 100)
        setCodecValue(codec.Get(), kAVEncCommonQualityVsSpeed, uint32_t(p.qualityVsSpeed));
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
    bool acquire(DWORD bytes, IMFSample** sample, IMFMediaBuffer** buffer) {
        for (Entry& e : entries_)
            if (isFree(e.sample.Get())) return hand(e, sample, buffer);
        if (entries_.size() >= 8) return hand(entries_[next_++ % entries_.size()], sample, buffer);
        Entry e;
        if (FAILED(MFCreateMemoryBuffer(bytes, &e.buffer)) || FAILED(MFCreateSample(&e.sample))) return false;
        entries_.push_back(e);
        return hand(entries_.back(), sample, buffer);
    }

private:
    struct Entry {
        ComPtr<IMFSample> sample;
        ComPtr<IMFMediaBuffer> buffer;
    };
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

bool areaSet(const RECT& r) { return r.right != 0 && r.bottom != 0; }

}  // namespace

SIZE mp4OutputSize(int width, int height, int maxHeight) {
    if (maxHeight <= 0 || height <= maxHeight) return SIZE{LONG(width), LONG(height)};
    const double s = double(maxHeight) / height;
    int w = int(width * s + 0.5) & ~3;
    w = std::min(std::max(w, 4), width);
    int h = int(height * s + 0.5) & ~1;
    h = std::max(h, 2);
    if (h > height) h = height;
    return SIZE{LONG(w), LONG(h)};
}

RECT regionInOutput(const RECT& R, const RECT& O) {
    const int left = int((std::max(R.left, O.left) - O.left + 3) & ~3);
    const int top = int((std::max(R.top, O.top) - O.top + 1) & ~1);
    const int width = std::max(int((std::min(R.right, O.right) - O.left - left) & ~3), 4);
    const int height = std::max(int((std::min(R.bottom, O.bottom) - O.top - top) & ~1), 2);
    return RECT{left, top, left + width, top + height};
}

namespace VideoMp4 {

int DesktopCapture(DESKTOPCAPTUREPARAMS& p) {
    p.framesWritten = 0;
    if (p.sourceWindow) {
        RECT r{};
        GetWindowRect(p.sourceWindow, &r);
        if (r.left < 0 || r.right < 0) r = RECT{};
        p.region = r;
    }
    const bool toCallback = static_cast<bool>(p.frameCallback);
    if (toCallback) p.audio = false;  // the frame output takes pictures only
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (p.audio && FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                           IID_PPV_ARGS(&enumerator))))
        p.audio = false;

    FrameSource source;
    int frameW = 0, frameH = 0;
    if (p.video) {
        const int code = p.useGdi ? source.openGdi(p.gdiRect) : source.openDevice(p.adapter, p.outputIndex);
        if (code != 0) return code;
        p.hdr = source.hdrFrames();
        if (p.useGdi) {
            frameW = p.gdiRect.right - p.gdiRect.left;
            frameH = p.gdiRect.bottom - p.gdiRect.top;
        } else if (areaSet(p.region)) {
            frameW = p.region.right - p.region.left;
            frameH = p.region.bottom - p.region.top;
        } else {
            frameW = source.outputRect.right - source.outputRect.left;
            frameH = source.outputRect.bottom - source.outputRect.top;
        }
        source.frameWidth = frameW;
        source.frameHeight = frameH;
    }
    const SIZE out = mp4OutputSize(frameW, frameH, p.maxHeight);
    const int fps = std::max(p.fps, 1);

    ComPtr<IMFSinkWriter> writer;
    DWORD videoStream = 0, audioStream = 0;
    AudioInputs inputs;
    auto fail = [&](int code) {
        signalAudioInputsStop(inputs);
        for (const auto& input : inputs)
            if (input->captureAudioClient) input->captureAudioClient->Stop();
        stopAudioInputs(inputs);
        return code;
    };
    if (!toCallback) {
        ComPtr<IMFAttributes> attributes;
        if (FAILED(MFCreateAttributes(&attributes, 2))) return -3;
        attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, p.hwAccel ? TRUE : FALSE);
        if (p.attributesHook) p.attributesHook(attributes.Get());
        // The in-memory output is not offered: the controller always names a file.
        if (p.outputPath.empty() ||
            FAILED(MFCreateSinkWriterFromURL(p.outputPath.c_str(), nullptr, attributes.Get(), &writer)))
            return -3;
        if (p.video) {
            ComPtr<IMFMediaType> type;
            if (FAILED(MFCreateMediaType(&type))) return -4;
            setVideoBasics(type.Get(), out.cx, out.cy, fps);
            type->SetGUID(MF_MT_SUBTYPE, p.videoSubtype);
            type->SetUINT32(MF_MT_AVG_BITRATE, p.bitrateKbps * 1000);
            if (out.cy < 720) {
                type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601);
            } else {
                type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
                type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
                type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
            }
            if (fullRangeSubtype(p.videoSubtype)) type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255);
            if (FAILED(writer->AddStream(type.Get(), &videoStream))) return -5;
        }
        if (p.audio) {
            inputs = openAudioInputs(enumerator.Get(), p);
            if (inputs.empty()) p.audio = false;
        }
        if (p.audio) {
            ComPtr<IMFMediaType> type;
            if (FAILED(MFCreateMediaType(&type))) return fail(-6);
            if (FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio))) return fail(-7);
            const GUID& s = p.audioSubtype;
            const bool mp3 = IsEqualGUID(s, MFAudioFormat_MP3);
            if (!mp3 && !IsEqualGUID(s, MFAudioFormat_AAC) && !IsEqualGUID(s, MFAudioFormat_FLAC)) return fail(-8);
            type->SetGUID(MF_MT_SUBTYPE, s);
            type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, uint32_t(p.channels));
            if (!mp3) type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
            type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, p.sampleRate);
            type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, p.audioKbps * 125);
            if (FAILED(writer->AddStream(type.Get(), &audioStream))) return fail(-8);
        }
        {
            ComPtr<IMFMediaType> type;
            if (FAILED(MFCreateMediaType(&type))) return fail(-9);
            setVideoBasics(type.Get(), out.cx, out.cy, fps);
            type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
            if (p.video && FAILED(writer->SetInputMediaType(videoStream, type.Get(), nullptr))) return fail(-10);
        }
        if (p.video) applyEncoderSettings(writer.Get(), videoStream, p);
        if (p.audio) {
            ComPtr<IMFMediaType> type;
            if (FAILED(MFCreateMediaType(&type))) return fail(-11);
            type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
            type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
            type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, uint32_t(p.channels));
            type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, p.sampleRate);
            type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
            type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, uint32_t(p.channels) * 2);
            type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, uint32_t(p.channels) * 2 * p.sampleRate);
            if (FAILED(writer->SetInputMediaType(audioStream, type.Get(), nullptr))) return fail(-12);
        }
        if (FAILED(writer->BeginWriting())) return fail(-13);
    }

    // ---- the passes
    auto now = [&] { return p.clock ? p.clock() : systemClock100ns(); };
    AudioMixer mixer(p.channels, p.sampleRate);
    ClickPulse pulse;
    CursorCache cursors;
    SamplePool pool;
    std::vector<uint8_t> callbackFrame;
    const DWORD outBytes = DWORD(out.cx) * 4 * DWORD(out.cy);
    int64_t videoTime = 0, previousWall = 0, audioTime = 0;
    bool firstFrame = true;
    uint64_t noAudioSince = 0;
    for (;;) {
        if (!p.audio) Sleep(DWORD(1000 / fps));
        if (p.stopRequested) break;
        if (source.hdrFrames()) source.refreshWhiteLevel();
        int64_t D = 0;
        if (p.audio) {
            const AudioWait wait = waitAudioInputs(inputs, p.stopRequested);
            if (wait == AudioWait::GiveUp) {
                signalAudioInputsStop(inputs);
                p.audio = false;
                continue;
            }
            D = mixer.gather(inputs);
        }
        const int64_t frameDuration = D ? D : 10000000 / fps;
        if (p.audio && D == 0) {
            if (!noAudioSince) noAudioSince = GetTickCount64();
            if (GetTickCount64() - noAudioSince >= 2000) {
                signalAudioInputsStop(inputs);
                p.audio = false;
            } else {
                Sleep(1);
            }
            continue;
        }
        noAudioSince = 0;
        if (p.paused) {
            // Paused time does not count: the previous frame's time moves along.
            if (!firstFrame) previousWall = now();
            continue;
        }
        float cursorScale = p.clickPulse ? pulse.update(GetTickCount64()) : 1.0f;
        cursorScale = std::max(cursorScale, p.cursorScaleFloor);
        if (p.video) {
            if (!source.takeFrame(p)) break;
            const CursorImage* cursor = p.hideCursor ? nullptr : cursors.current();
            POINT position{};
            if (cursor) position = cursor->position;
            else GetCursorPos(&position);
            const int64_t wall = now();
            int64_t duration = frameDuration;
            if (firstFrame) {
                videoTime = 0;
                firstFrame = false;
            } else {
                duration = wall - previousWall;
                videoTime += duration;
            }
            previousWall = wall;

            std::vector<uint8_t>& frame = source.frame();
            const int fw = source.frameWidth, fh = source.frameHeight;
            if (source.gdi() && p.tap) p.tap->publish(frame.data(), fw, fh, source.originX, source.originY, true);
            OverlayInputs overlay;
            overlay.lens = p.lens;
            overlay.lensSize = p.lensSize;
            overlay.lensZoom = p.lensZoom;
            overlay.drawCursor = p.drawCursor;
            overlay.hideCursor = p.hideCursor;
            overlay.cursorScale = cursorScale;
            {
                std::lock_guard guard(p.clickOverlayLock);
                overlay.click = p.clickOverlay;
            }
            {
                std::lock_guard guard(p.pointerOverlayLock);
                overlay.pointer = p.pointerOverlay;
            }
            OverlayFrame target{frame.data(), frame.size(), fw, fh, source.originX, source.originY, true};
            drawRecordingOverlays(target, overlay, cursor, position, cursors.offsetX, cursors.offsetY);

            auto writeOutput = [&](uint8_t* destination) {
                if (frame.size() < size_t(fw) * fh * 4) std::memset(destination, 0, outBytes);
                else if (out.cx == fw && out.cy == fh) std::memcpy(destination, frame.data(), outBytes);
                else boxDownscale(frame.data(), fw, fh, destination, out.cx, out.cy);
            };
            p.lastVideoTime = videoTime;
            bool written = false;
            if (toCallback) {
                callbackFrame.resize(outBytes);
                writeOutput(callbackFrame.data());
                written = p.frameCallback(MFVideoFormat_RGB32, out.cx, out.cy, callbackFrame.data(), outBytes,
                                          p.callbackContext);
            } else {
                IMFSample* sample = nullptr;
                IMFMediaBuffer* buffer = nullptr;
                BYTE* data = nullptr;
                if (pool.acquire(outBytes, &sample, &buffer) && SUCCEEDED(buffer->Lock(&data, nullptr, nullptr))) {
                    writeOutput(data);
                    buffer->Unlock();
                    written = SUCCEEDED(buffer->SetCurrentLength(outBytes)) &&
                              SUCCEEDED(sample->RemoveAllBuffers()) && SUCCEEDED(sample->AddBuffer(buffer)) &&
                              SUCCEEDED(sample->SetSampleTime(videoTime)) &&
                              SUCCEEDED(sample->SetSampleDuration(duration)) &&
                              SUCCEEDED(writer->WriteSample(videoStream, sample));
                }
            }
            source.releaseFrame();
            if (!written) break;
            ++p.framesWritten;
        }
        if (p.audio && !mixer.chunk().empty()) {
            const DWORD bytes = DWORD(mixer.chunk().size() * sizeof(int16_t));
            ComPtr<IMFMediaBuffer> buffer;
            ComPtr<IMFSample> sample;
            BYTE* data = nullptr;
            if (FAILED(MFCreateMemoryBuffer(bytes, &buffer)) || FAILED(buffer->Lock(&data, nullptr, nullptr))) break;
            std::memcpy(data, mixer.chunk().data(), bytes);
            buffer->Unlock();
            if (FAILED(buffer->SetCurrentLength(bytes)) || FAILED(MFCreateSample(&sample)) ||
                FAILED(sample->AddBuffer(buffer.Get())) || FAILED(sample->SetSampleTime(audioTime)) ||
                FAILED(sample->SetSampleDuration(D)) || FAILED(writer->WriteSample(audioStream, sample.Get())))
                break;
            audioTime += D;
        }
        if (p.timeLimitMs != 0 && uint64_t(videoTime / 10000) >= p.timeLimitMs) break;
    }

    // ---- the end
    for (const auto& input : inputs)
        if (input->captureAudioClient) input->captureAudioClient->Stop();
    releaseD2dFactories();
    int result = 0;
    if (writer && FAILED(writer->Finalize())) result = -14;
    else if (p.video && p.framesWritten == 0 && !p.stopRequested) result = -15;
    writer.Reset();
    source.release();
    enumerator.Reset();
    stopAudioInputs(inputs);
    return result;
}

DESKTOPCAPTUREPARAMS::DESKTOPCAPTUREPARAMS() : videoSubtype(MFVideoFormat_H264), audioSubtype(MFAudioFormat_MP3) {}

void DESKTOPCAPTUREPARAMS::addDefaultAudioDevices(bool systemAudio, bool microphone) {
    audioDevices.clear();
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))))
        return;
    auto add = [&](EDataFlow flow, bool loopback) {
        ComPtr<IMMDevice> device;
        LPWSTR id = nullptr;
        if (FAILED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device)) || FAILED(device->GetId(&id)) || !id)
            return;
        audioDevices.push_back(AudioDevice{id, loopback});
        CoTaskMemFree(id);
    };
    if (microphone) add(eCapture, false);
    if (systemAudio) add(eRender, true);
}

}  // namespace VideoMp4
