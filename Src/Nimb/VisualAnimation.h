#pragma once
// What the visual layer adds for animated windows: a linear-gradient brush, and key-frame animations of a
// visual's opacity that the window advances on every frame it draws (a single run, or repeated for ever).
#include <cstdint>
#include <memory>
#include <vector>

#include "Nimb/Visual.h"

namespace Nimb {

// A colour ramp between two points given relative to the visual's size ((0, 0) top-left, (1, 1) bottom-right).
class LinearGradientBrush : public Brush {
public:
    struct Stop {
        float offset = 0;
        Color color;
    };
    using Brush::Brush;
    Vec2 startPoint() const { return start_; }
    Vec2 endPoint() const { return end_; }
    const std::vector<Stop>& stops() const { return stops_; }
    void setStartPoint(Vec2 v) { assign(start_, v); }
    void setEndPoint(Vec2 v) { assign(end_, v); }
    void appendStop(float offset, Color color) {
        stops_.push_back(Stop{offset, color});
        changed();
    }

private:
    Vec2 start_, end_{1, 0};
    std::vector<Stop> stops_;
};

std::shared_ptr<LinearGradientBrush> createLinearGradientBrush(Compositor& compositor);

// Values of one scalar property over time: keys at normalised times (0 to 1 of the duration), linear in between;
// before the first key the first value holds, after the last the last.
class ScalarKeyFrameAnimation {
public:
    struct Key {
        float time = 0, value = 0;
    };
    // Times are clamped to [0, 1]; a key whose time is not after the previous key's is skipped.
    void insertKeyFrame(float normalizedTime, float value);
    void setDuration(uint32_t ms) { durationMs_ = ms < 1 ? 1 : ms; }
    // Repeats for ever instead of ending after one run.
    void setForever(bool on) { forever_ = on; }
    const std::vector<Key>& keys() const { return keys_; }
    // The value elapsedMs after the start; finished once a single run is over.
    float valueAt(uint64_t elapsedMs, bool& finished) const;

private:
    std::vector<Key> keys_;
    uint32_t durationMs_ = 1;
    bool forever_ = false;
};

// Runs the animation on a property of a visual of the compositor's window from now on ("Opacity" is the one
// that animates), replacing one running there. A finished single run leaves the property at its last value.
void startAnimation(Compositor& compositor, const std::shared_ptr<Visual>& visual, const wchar_t* property,
                    std::shared_ptr<ScalarKeyFrameAnimation> animation);
void stopAnimation(const Visual& visual, const wchar_t* property);
bool isAnimating(const Visual& visual);
// Moves the animations of the tree under root to the time now (ms); true while any of them still runs.
bool advanceAnimations(Visual& root, uint64_t now);

}  // namespace Nimb
