#pragma once
// Event lists: handlers are added with a token and removed by it; raising calls a snapshot of the list,
// so a handler may add or remove handlers (its own included) while it runs.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Rt {

struct EventToken {
    int64_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(EventToken a, EventToken b) { return a.value == b.value; }
};

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    EventToken add(Handler handler) {
        std::lock_guard lock(mutex_);
        EventToken token{++lastToken_};
        auto next = std::make_shared<List>(list_ ? *list_ : List{});
        next->emplace_back(token.value, std::move(handler));
        list_ = std::move(next);
        return token;
    }
    void remove(EventToken token) {
        std::lock_guard lock(mutex_);
        if (!list_) return;
        auto next = std::make_shared<List>(*list_);
        next->erase(std::remove_if(next->begin(), next->end(), [&](auto& e) { return e.first == token.value; }),
                    next->end());
        list_ = std::move(next);
    }
    // The projection's shorthand: event(handler) adds, event(token) removes.
    EventToken operator()(Handler handler) { return add(std::move(handler)); }
    void operator()(EventToken token) { remove(token); }

    void invoke(Args... args) const {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = list_;
        }
        if (!snapshot) return;
        for (auto& entry : *snapshot) entry.second(args...);
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return !list_ || list_->empty();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        list_.reset();
    }

private:
    using List = std::vector<std::pair<int64_t, Handler>>;
    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_;
    int64_t lastToken_ = 0;
};

}  // namespace Rt
