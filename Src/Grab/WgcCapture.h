#pragma once
// Frames of a screen rectangle through Windows.Graphics.Capture: a free-threaded frame pool on the monitor under the
// rectangle, each frame cropped to the rectangle through a staging texture. The program's own windows are excluded
// from capture while it runs (where the system can) and given back their display affinity by stop.
//
// One instance per grabbing thread, never shared; the thread is in the multithreaded COM apartment.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "Grab/ScrollFrameSource.h"
#include "Grab/WgcAbi.h"

class WgcCapture : public ScrollFrameSession {
public:
    WgcCapture() = default;
    ~WgcCapture() override { WgcCapture::stop(); }
    WgcCapture(const WgcCapture&) = delete;
    WgcCapture& operator=(const WgcCapture&) = delete;

    // Stops first. False (and stopped, display affinities restored) when the system has no such capture or any
    // step fails.
    bool start(const RECT& rectangle, const std::vector<HWND>& ownWindows) override;
    // The next frame cropped to the rectangle as packed BGRA; empty after timeoutMs without a frame, when the
    // rectangle leaves the monitor or on any failure.
    std::vector<uint8_t> grabFrame(const RECT& rectangle, int timeoutMs) override;
    // Safe to call twice.
    void stop() override;

    bool allExcluded() const override { return allExcluded_; }

private:
    template <class T>
    using ComPtr = Microsoft::WRL::ComPtr<T>;

    bool startSession();
    void excludeWindows(const std::vector<HWND>& ownWindows);
    std::vector<uint8_t> readFrame(WgcAbi::IDirect3D11CaptureFrame* frame, const RECT& rectangle);

    RECT rectangle_{};
    RECT monitor_{};
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<WgcAbi::IDirect3D11CaptureFramePool> framePool_;
    ComPtr<WgcAbi::IGraphicsCaptureSession> session_;
    ComPtr<ID3D11Texture2D> staging_;
    int stagingWidth_ = 0, stagingHeight_ = 0;
    std::vector<HWND> excluded_;
    bool allExcluded_ = false;
};
