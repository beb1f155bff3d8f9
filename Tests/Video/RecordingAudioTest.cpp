// The sound of MP4 recordings, fed through the inputs' buffers: mixing, giving up silent inputs, silent packets.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Video/VideoMp4.h"

using VideoMp4::AUDIOIN;
using VideoMp4::AudioInputs;

namespace {

std::shared_ptr<AUDIOIN> inputWith(const std::vector<int16_t>& interleaved) {
    auto input = std::make_shared<AUDIOIN>();
    input->format = recordingWaveFormat(2, 44100);
    if (!interleaved.empty()) input->raw->append(interleaved.data(), interleaved.size() * 2);
    return input;
}

// Stereo frames: a block of n frames with (left, right).
std::vector<int16_t> stereo(size_t n, int16_t left, int16_t right) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(left);
        out.push_back(right);
    }
    return out;
}

// A capture service that hands out one packet and then fails.
class OnePacketCapture : public IAudioCaptureClient {
public:
    OnePacketCapture(std::vector<int16_t> data, DWORD flags) : data_(std::move(data)), flags_(flags) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*, UINT64*) override {
        if (handed_) return AUDCLNT_E_DEVICE_INVALIDATED;
        handed_ = true;
        *data = reinterpret_cast<BYTE*>(data_.data());
        *frames = UINT32(data_.size() / 2);
        *flags = flags_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        *frames = 0;
        return S_OK;
    }

private:
    std::vector<int16_t> data_;
    DWORD flags_;
    bool handed_ = false;
    std::atomic<ULONG> refs_{2};
};

}  // namespace

TEST(RecordingAudio, BufferAppendsTakesAndSignals) {
    VideoMp4::REBUFFER buffer;
    EXPECT_EQ(WaitForSingleObject(buffer.event, 0), DWORD(WAIT_TIMEOUT));
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(buffer.append(bytes, 3), 3u);
    EXPECT_EQ(buffer.append(nullptr, 2), 5u);  // zeros
    EXPECT_EQ(WaitForSingleObject(buffer.event, 0), WAIT_OBJECT_0);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(buffer.take(out, 4), 4u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(WaitForSingleObject(buffer.event, 0), WAIT_OBJECT_0) << "one byte left";
    EXPECT_EQ(buffer.take(out, 4), 1u);
    EXPECT_EQ(WaitForSingleObject(buffer.event, 0), DWORD(WAIT_TIMEOUT));
}

TEST(RecordingAudio, MicrophoneAlonePassesChannelByChannel) {
    AudioInputs inputs = {inputWith(stereo(441, 1000, -32768))};
    AudioMixer mixer(2, 44100);
    EXPECT_EQ(mixer.gather(inputs), 100000);  // 441 frames at 44.1 kHz: 10 ms
    ASSERT_EQ(mixer.chunk().size(), 882u);
    EXPECT_EQ(mixer.chunk()[0], 1000);
    EXPECT_EQ(mixer.chunk()[1], -32768) << "full-scale negative stays";
    EXPECT_EQ(mixer.gather(inputs), 0) << "nothing left";
}

TEST(RecordingAudio, TwoInputsMixTheirAudibleBlocksOnEveryChannel) {
    // Loopback with sound in its left channel only; a microphone within the silence bound (a block of 30, 0.0009).
    auto loopback = inputWith(stereo(100, 16384, 0));
    auto mic = inputWith(stereo(100, 30, -30));
    AudioMixer mixer(2, 44100);
    EXPECT_GT(mixer.gather({loopback, mic}), 0);
    ASSERT_EQ(mixer.chunk().size(), 200u);
    EXPECT_EQ(mixer.chunk()[0], 16384) << "left of the loopback at full level";
    EXPECT_EQ(mixer.chunk()[1], 16384) << "and on the right as well";
    // Both audible: the average of the audible blocks, on both channels.
    auto a = inputWith(stereo(10, 8000, 0));
    auto b = inputWith(stereo(10, 2000, 0));
    EXPECT_GT(mixer.gather({a, b}), 0);
    EXPECT_EQ(mixer.chunk()[0], 5000);
    EXPECT_EQ(mixer.chunk()[1], 5000);
    // Everything silent: silence.
    auto c = inputWith(stereo(10, 20, 20));
    auto d = inputWith(stereo(10, 0, 0));
    EXPECT_GT(mixer.gather({c, d}), 0);
    EXPECT_EQ(mixer.chunk()[0], 0);
    // The inputs give what they hold in common; the rest waits for the next pass.
    auto e = inputWith(stereo(10, 100, 100));
    auto f = inputWith(stereo(4, 100, 100));
    mixer.gather({e, f});
    EXPECT_EQ(mixer.chunk().size(), 8u);
    EXPECT_EQ(e->raw->size(), 6u * 4);
}

TEST(RecordingAudio, InputWithoutDataIsGivenUp) {
    auto talking = inputWith(stereo(10, 5, 5));
    auto mute = inputWith({});
    std::atomic<bool> stop{false};
    EXPECT_EQ(waitAudioInputs({talking}, stop), AudioWait::Ready);
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(waitAudioInputs({talking, mute}, stop), AudioWait::GiveUp);
    EXPECT_GE(GetTickCount64() - start, 1900u);
    // Giving up tells the inputs to stop without waiting for them.
    signalAudioInputsStop({talking, mute});
    EXPECT_FALSE(mute->running);
    stop = true;
    EXPECT_EQ(waitAudioInputs({talking, mute}, stop), AudioWait::Stopping);
}

TEST(RecordingAudio, SilentFlaggedPacketIsRecordedAsZeros) {
    for (DWORD flags : {DWORD(0), DWORD(AUDCLNT_BUFFERFLAGS_SILENT)}) {
        auto input = inputWith({});
        OnePacketCapture capture(stereo(8, 1234, -1234), flags);
        input->captureClient = &capture;
        captureAudioInput(input);  // one packet, then the failing read ends the thread body
        input->captureClient = nullptr;
        EXPECT_TRUE(input->captureDone);
        std::vector<int16_t> got(16, 77);
        ASSERT_EQ(input->raw->take(got.data(), 32), 32u);
        EXPECT_EQ(input->packetFlags, flags);
        EXPECT_EQ(got[0], flags ? 0 : 1234);
        EXPECT_EQ(got[15], flags ? 0 : -1234);
    }
}
