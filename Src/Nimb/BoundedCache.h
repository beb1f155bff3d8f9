#pragma once
// A cache bounded by the bytes of what it keeps: the least recently used go first once the bound is passed (the
// newest entry always stays). Not thread-safe: a cache shared by threads holds its own lock.
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace Nimb {

template <class Key, class Value, class Hash = std::hash<Key>>
class BoundedCache {
public:
    explicit BoundedCache(size_t maxBytes) : maxBytes_(maxBytes) {}

    // The value kept for the key, now the most recently used, or null.
    const Value* find(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    // Keeps the value as the most recently used unless the key is kept already; bytes is what it counts against the bound.
    void keep(Key key, Value value, size_t bytes) {
        if (index_.count(key)) return;
        order_.push_front(Entry{key, std::move(value), bytes});
        index_.emplace(std::move(key), order_.begin());
        bytes_ += bytes;
        while (bytes_ > maxBytes_ && order_.size() > 1) {
            auto last = std::prev(order_.end());
            bytes_ -= last->bytes;
            index_.erase(last->key);
            order_.erase(last);
        }
    }

    void clear() {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }

    size_t size() const { return index_.size(); }
    size_t bytes() const { return bytes_; }

private:
    struct Entry {
        Key key;
        Value value;
        size_t bytes;
    };
    size_t maxBytes_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
    size_t bytes_ = 0;
};

}  // namespace Nimb
