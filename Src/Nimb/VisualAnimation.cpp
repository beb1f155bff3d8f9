/*
 * Animates the opacity of visuals from one shared table, keyed by visual address, that holds a
 * weak reference, the animation and its start tick. startAnimation applies the first value and
 * invalidates the compositor. advanceAnimations then walks the tree from the root, sets the value
 * for the given time and drops finished entries; its result tells the caller whether another frame
 * is needed.
 */
#include "Nimb/VisualAnimation.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace Nimb {

namespace {

struct Running {
    std::weak_ptr<Visual> visual;  // an entry whose visual is gone (or whose address was reused) is stale
    std::shared_ptr<ScalarKeyFrameAnimation> animation;
    uint64_t start = 0;
};

// Opacity animations by visual; used on the UI thread only.
std::unordered_map<const Visual*, Running>& running() {
    static std::unordered_map<const Visual*, Running> table;
    return table;
}

bool isOpacity(const wchar_t* property) { return property && std::wstring_view(property) == L"Opacity"; }

bool advance(Visual& v, uint64_t now) {
    bool any = false;
    auto& table = running();
    if (auto it = table.find(&v); it != table.end()) {
        // A new visual may get the address of a destroyed one, so the weak reference must lead
        // back to v itself.
        if (it->second.visual.expired() || it->second.visual.lock().get() != &v) {
            table.erase(it);
        } else {
            bool finished = false;
            // A start later than now counts as 0, as the unsigned difference would wrap to a huge
            // time.
            uint64_t elapsed = now > it->second.start ? now - it->second.start : 0;
            v.setOpacity(it->second.animation->valueAt(elapsed, finished));
            if (finished) table.erase(it);
            else any = true;
        }
    }
    // The call stands left of ||, so children advance even when any is already true.
    for (auto& child : v.children()) any = advance(*child, now) || any;
    return any;
}

}  // namespace

std::shared_ptr<LinearGradientBrush> createLinearGradientBrush(Compositor& compositor) {
    return std::make_shared<LinearGradientBrush>(compositor.weak_from_this());
}

void ScalarKeyFrameAnimation::insertKeyFrame(float normalizedTime, float value) {
    float t = std::clamp(normalizedTime, 0.0f, 1.0f);
    // Skipping equal times keeps the divisor in valueAt from being zero.
    if (!keys_.empty() && t <= keys_.back().time) return;
    keys_.push_back(Key{t, value});
}

float ScalarKeyFrameAnimation::valueAt(uint64_t elapsedMs, bool& finished) const {
    finished = !forever_ && elapsedMs >= durationMs_;
    if (keys_.empty()) return 0;
    // With a duration of 1000 and 1250 elapsed, a repeating run gives t = 0.25, a single run 1.
    float t = finished ? 1.0f : float(elapsedMs % durationMs_) / float(durationMs_);
    if (t <= keys_.front().time) return keys_.front().value;
    for (size_t i = 1; i < keys_.size(); ++i) {
        const Key &a = keys_[i - 1], &b = keys_[i];
        if (t <= b.time) return a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time);
    }
    return keys_.back().value;
}

void startAnimation(Compositor& compositor, const std::shared_ptr<Visual>& visual, const wchar_t* property,
                    std::shared_ptr<ScalarKeyFrameAnimation> animation) {
    if (!visual || !animation || !isOpacity(property)) return;
    auto& table = running();
    // The tree walk no longer reaches destroyed visuals, so their entries are swept here.
    std::erase_if(table, [](const auto& entry) { return entry.second.visual.expired(); });
    uint64_t now = GetTickCount64();
    bool finished = false;
    // Must come before animation is moved into the table.
    float first = animation->valueAt(0, finished);
    table[visual.get()] = Running{visual, std::move(animation), now};
    visual->setOpacity(first);
    compositor.invalidate();  // the window draws, and so advances the animation
}

void stopAnimation(const Visual& visual, const wchar_t* property) {
    if (isOpacity(property)) running().erase(&visual);
}

bool isAnimating(const Visual& visual) {
    auto& table = running();
    auto it = table.find(&visual);
    // An expired reference locks to null, which never equals &visual.
    return it != table.end() && it->second.visual.lock().get() == &visual;
}

bool advanceAnimations(Visual& root, uint64_t now) { return !running().empty() && advance(root, now); }

}  // namespace Nimb
