#pragma once
// The channel through which a running recording feeds the live magnifier with the pixels it wants, so that the
// magnifier needs no second screen capture while recording.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace LensScene {

struct Tap {
    std::mutex lock;  // guards every field but active
    std::atomic<bool> active{false};
    RECT requestRect{};  // what the magnifier wants, widened by the margin
    bool requested = false;
    RECT dataRect{};
    std::vector<uint8_t> pixels;  // BGRA, top-down, dataRect's size
    bool hasData = false;
    uint64_t requestTime = 0;
    uint64_t dataTime = 0;

    // Requests are served this long after they were made.
    static constexpr uint64_t kRequestLifetimeMs = 400;

    // The magnifier's side: asks for wanted and gets what the recording published of it.
    bool read(const RECT& wanted, int& x, int& y, std::vector<uint8_t>& out);
    // The recording's side: copies the requested area out of a frame whose top-left is at (originX, originY).
    void publish(const uint8_t* frame, int width, int height, int originX, int originY, bool bottomUp);
    // Forgets the published pixels (pause, stop).
    void clearData();
};

}  // namespace LensScene
