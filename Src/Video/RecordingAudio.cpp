// Sound of MP4 recordings: one WASAPI shared-mode input per endpoint with a capture thread (and, for loopback, a
// thread that plays silence so that packets keep coming), and the mixing of their samples into one chunk a pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "Video/VideoMp4.h"
#include "Nimb/Runtime/DetachedThread.h"

using VideoMp4::AUDIOIN;
using VideoMp4::AudioInputs;
using VideoMp4::REBUFFER;

namespace VideoMp4 {

// Manual reset, so the event stays signalled for as long as bytes are waiting. waitAudioInputs
// relies on this when it waits for all inputs together.
REBUFFER::REBUFFER() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

REBUFFER::~REBUFFER() {
    if (event) CloseHandle(event);
}

// Null data appends count zero bytes, which is how silent packets are recorded. The event is set
// under the lock, so it cannot cross with the reset in take(). The result is the number of bytes
// now held.
size_t REBUFFER::append(const void* data, size_t count) {
    std::lock_guard guard(lock);
    const size_t old = bytes.size();
    bytes.resize(old + count);
    if (data) std::memcpy(bytes.data() + old, data, count);
    else std::memset(bytes.data() + old, 0, count);
    SetEvent(event);
    return bytes.size();
}

// Removes at most count bytes from the front and returns how many went; a null destination throws
// them away. The event is reset only when this call empties the buffer.
size_t REBUFFER::take(void* destination, size_t count) {
    std::lock_guard guard(lock);
    const size_t n = std::min(count, bytes.size());
    if (destination && n) std::memcpy(destination, bytes.data(), n);
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(n));
    if (n && bytes.empty()) ResetEvent(event);
    return n;
}

size_t REBUFFER::size() {
    std::lock_guard guard(lock);
    return bytes.size();
}

AUDIOIN::AUDIOIN() = default;

// The capture and silence threads each hold a shared pointer to the input, so this runs only after
// both have let go and no thread can still be using these interfaces.
AUDIOIN::~AUDIOIN() {
    if (event) CloseHandle(event);
    channelBuffers.clear();
    raw.reset();
    if (renderClient) renderClient->Release();
    if (captureClient) captureClient->Release();
    if (renderAudioClient) renderAudioClient->Release();
    if (captureAudioClient) captureAudioClient->Release();
}

}  // namespace VideoMp4

// Describes interleaved 16-bit PCM. Two channels at 48000 Hz give a block of 4 bytes and 192000
// bytes per second.
WAVEFORMATEX recordingWaveFormat(int channels, uint32_t sampleRate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(channels * 2);
    format.nAvgBytesPerSec = DWORD(channels) * 2 * sampleRate;
    format.cbSize = 0;
    return format;
}

// Thread body that moves packets from WASAPI into raw. It holds its own reference to the input,
// and every way out of the loop reaches captureDone, on which stopAudioInputs waits.
void captureAudioInput(std::shared_ptr<AUDIOIN> input) {
    const UINT32 frameBytes = input->format.nChannels * input->format.wBitsPerSample / 8;
    while (input->running) {
        if (input->event) {
            // The wait has no timeout, so whoever clears running must also set the event. The flag
            // is tested again because that wake-up brings no packet.
            WaitForSingleObject(input->event, INFINITE);
            if (!input->running) break;
        }
        UINT32 frames = 0;
        DWORD flags = 0;
        BYTE* data = nullptr;
        const HRESULT hr = input->captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr)) break;
        // An empty buffer is reported with a success code, so the FAILED test above does not catch
        // it.
        if (hr == AUDCLNT_S_BUFFER_EMPTY || frames == 0) {
            // Loopback has no event: poll at a few milliseconds instead of spinning.
            if (!input->event) Sleep(2);
            continue;
        }
        input->packetData = data;
        input->packetFrames = frames;
        input->packetFlags = flags;
        // A packet flagged silent carries bytes the system declares meaningless: it is recorded as zeros.
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        input->raw->append(silent ? nullptr : data, size_t(frames) * frameBytes);
        // The packet's memory belongs to WASAPI and is valid only up to this call, so the copy
        // into raw has to come first.
        input->captureClient->ReleaseBuffer(frames);
    }
    input->captureDone = true;
}

// Keeps about one frame duration of silence queued on the endpoint. Duration is in units of 100
// ns: at 30 fps it is 333333, so at 48000 Hz the target is 48000 * 33 / 1000 = 1584 frames, and
// the sleep of 16 ms tops the queue up about twice in that time.
void feedLoopbackSilence(std::shared_ptr<AUDIOIN> input, int64_t duration) {
    const uint32_t rate = input->format.nSamplesPerSec;
    const UINT32 target = UINT32(int64_t(rate) * (duration / 10000) / 1000);
    const UINT32 frameBytes = input->format.wBitsPerSample * input->format.nChannels / 8;
    while (input->running && input->renderClient) {
        Sleep(DWORD(duration / 20000));
        if (!input->running) break;
        UINT32 padding = 0;
        if (FAILED(input->renderAudioClient->GetCurrentPadding(&padding))) break;
        if (padding >= target) continue;
        // The padding is what is queued but not yet played, so only the gap up to the target is
        // requested.
        const UINT32 frames = target - padding;
        BYTE* data = nullptr;
        if (FAILED(input->renderClient->GetBuffer(frames, &data))) break;
        std::memset(data, 0, size_t(frames) * frameBytes);
        input->renderClient->ReleaseBuffer(frames, 0);
    }
    input->silenceDone = true;
}

// A device that fails at any step is skipped, so the result may be shorter than the device list or
// empty. Each input returned is already started and has its threads running.
AudioInputs openAudioInputs(IMMDeviceEnumerator* enumerator, const VideoMp4::DESKTOPCAPTUREPARAMS& params) {
    AudioInputs inputs;
    if (!enumerator) return inputs;
    const WAVEFORMATEX format = recordingWaveFormat(params.channels, params.sampleRate);
    const REFERENCE_TIME duration = 10000000 / std::max(params.fps, 1);
    // Automatic conversion lets every endpoint deliver the one format requested here, whatever its
    // own mix format is. The mixer depends on all inputs sharing it.
    const DWORD common = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_NOPERSIST;
    for (const VideoMp4::AudioDevice& device : params.audioDevices) {
        auto input = std::make_shared<AUDIOIN>();
        IMMDevice* endpoint = nullptr;
        if (FAILED(enumerator->GetDevice(device.id.c_str(), &endpoint))) continue;
        bool ok = SUCCEEDED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                               reinterpret_cast<void**>(&input->captureAudioClient)));
        const DWORD flags = common | (device.loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
        ok = ok && SUCCEEDED(input->captureAudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration, 0,
                                                                   &format, nullptr));
        ok = ok && SUCCEEDED(input->captureAudioClient->GetService(__uuidof(IAudioCaptureClient),
                                                                   reinterpret_cast<void**>(&input->captureClient)));
        // Loopback delivers packets only while something plays on the endpoint, so a second client
        // on the same endpoint is opened for feedLoopbackSilence to write to.
        if (ok && device.loopback) {
            ok = SUCCEEDED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                              reinterpret_cast<void**>(&input->renderAudioClient))) &&
                 SUCCEEDED(input->renderAudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, common, duration, 0, &format,
                                                                nullptr)) &&
                 SUCCEEDED(input->renderAudioClient->GetService(__uuidof(IAudioRenderClient),
                                                                reinterpret_cast<void**>(&input->renderClient)));
        } else if (ok) {
            // Auto reset, so each signal releases the capture thread once. An event-driven client
            // needs its handle before Start, or Start fails.
            input->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            ok = input->event && SUCCEEDED(input->captureAudioClient->SetEventHandle(input->event));
        }
        ok = ok && SUCCEEDED(input->captureAudioClient->Start());
        if (ok) {
            input->format = format;
            if (device.loopback) ok = SUCCEEDED(input->renderAudioClient->Start());
        }
        endpoint->Release();
        if (!ok) continue;
        inputs.push_back(input);
        if (device.loopback) Rt::runDetached([input, duration] { feedLoopbackSilence(input, int64_t(duration)); });
        else input->silenceDone = true;
        Rt::runDetached([input] { captureAudioInput(input); });
    }
    return inputs;
}

// Only asks the threads to end and does not wait, so all inputs can wind down at the same time.
void signalAudioInputsStop(const AudioInputs& inputs) {
    for (const auto& input : inputs) {
        input->running = false;
        if (input->event) SetEvent(input->event);
    }
}

// Waits for the threads of each input in turn, up to 20 * 100 ms = 2 seconds apiece, and returns
// even if one has not finished.
void stopAudioInputs(const AudioInputs& inputs) {
    for (const auto& input : inputs) {
        input->running = false;
        if (input->event) SetEvent(input->event);
        for (int i = 0; i < 20 && !(input->captureDone && input->silenceDone); ++i) Sleep(100);
    }
}

AudioWait waitAudioInputs(const AudioInputs& inputs, const std::atomic<bool>& stopRequested) {
    std::vector<HANDLE> events;
    for (const auto& input : inputs) events.push_back(input->raw->event);
    if (events.empty()) return AudioWait::GiveUp;
    const uint64_t start = GetTickCount64();
    while (!stopRequested) {
        // Ready means that every input has bytes, not just one. The slices of 100 ms let a stop
        // request be noticed while waiting; after 2 seconds without all inputs, or on a failed
        // wait, the caller is told to give up.
        const DWORD r = WaitForMultipleObjects(DWORD(events.size()), events.data(), TRUE, 100);
        if (r < WAIT_OBJECT_0 + events.size()) return AudioWait::Ready;
        if (r != WAIT_TIMEOUT || GetTickCount64() - start >= 2000) return AudioWait::GiveUp;
    }
    return AudioWait::Stopping;
}

// Mixes what all inputs can supply into chunk_ and returns its length in units of 100 ns, or 0
// when there is nothing to mix. 480 frames at 48000 Hz return 100000, which is 10 ms.
int64_t AudioMixer::gather(const AudioInputs& inputs) {
    chunk_.clear();
    if (inputs.empty() || channels_ <= 0) return 0;
    const size_t frameBytes = size_t(channels_) * 2;
    size_t n = SIZE_MAX;
    // The input with the fewest whole frames sets the length. What the others hold beyond it stays
    // in raw for the next pass, which keeps the inputs in step.
    for (const auto& input : inputs) n = std::min(n, input->raw->size() / frameBytes);
    if (n == 0 || n == SIZE_MAX) return 0;
    for (const auto& input : inputs) {
        input->scratch.resize(n * frameBytes);
        input->raw->take(input->scratch.data(), input->scratch.size());
        while (input->channelBuffers.size() < size_t(channels_))
            input->channelBuffers.push_back(std::make_shared<REBUFFER>());
        const auto* pcm = reinterpret_cast<const int16_t*>(input->scratch.data());
        std::vector<float> floats(n);
        for (int c = 0; c < channels_; ++c) {
            // The factor is 1 / 32768, so 16384 becomes 0.5 and -32768 becomes -1.
            for (size_t k = 0; k < n; ++k) floats[k] = pcm[k * channels_ + c] * 3.0517578e-05f;
            input->channelBuffers[c]->append(floats.data(), n * sizeof(float));
        }
    }
    out_.resize(size_t(channels_));
    counts_.assign(size_t(channels_), 0);
    for (auto& channel : out_) channel.assign(n, 0.0f);
    // A single input keeps its channels apart and is not averaged.
    if (inputs.size() == 1) {
        for (int c = 0; c < channels_; ++c) inputs[0]->channelBuffers[c]->take(out_[c].data(), n * sizeof(float));
    } else {
        for (const auto& input : inputs) {
            input->samples.resize(n);
            // With several inputs, each audible channel is added to every output channel, so all
            // output channels carry the same mix.
            for (const auto& buffer : input->channelBuffers) {
                buffer->take(input->samples.data(), n * sizeof(float));
                const bool audible = std::any_of(input->samples.begin(), input->samples.end(),
                                                 [](float v) { return v > 0.001f || v < -0.001f; });
                // Quiet channels are left out of the count, so a silent microphone does not halve
                // the desktop sound. The limit lies at about 33 of 32768.
                if (!audible) continue;
                for (int c = 0; c < channels_; ++c) {
                    if (counts_[c] == 0) std::copy(input->samples.begin(), input->samples.end(), out_[c].begin());
                    else
                        for (size_t k = 0; k < n; ++k) out_[c][k] += input->samples[k];
                    ++counts_[c];
                }
            }
        }
        // Dividing by the number of contributors keeps the mix in range: 0.5 and 0.3 become 0.4.
        // This also means the conversion to 16 bits below cannot overflow.
        for (int c = 0; c < channels_; ++c) {
            if (counts_[c] > 1)
                for (float& v : out_[c]) v /= float(counts_[c]);
            counts_[c] = 0;
        }
    }
    chunk_.resize(n * channels_);
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < channels_; ++c) chunk_[k * channels_ + c] = int16_t(out_[c][k] * 32768.0f);
    return int64_t(n) * 10000000 / sampleRate_;
}
