// A bounded cache with least-recently-used eviction, looked up by a 64-bit hash and
// confirmed by the caller's own equality test, so a lookup builds no key (no allocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace vell::toolkit::text {

template <class Entry>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }

  // The entry stored under `hash` when `matches(entry)` holds, made the most recent; null
  // otherwise.
  template <class Match>
  Entry* Find(std::uint64_t hash, Match&& matches) {
    auto it = index_.find(hash);
    if (it == index_.end() || !matches(it->second->Value)) {
      ++misses_;
      return nullptr;
    }
    order_.splice(order_.begin(), order_, it->second);
    ++hits_;
    return &it->second->Value;
  }

  // Stores `entry` under `hash` as the most recent, replacing whatever had that hash and
  // dropping the least recently used entry when full.
  Entry& Insert(std::uint64_t hash, Entry entry) {
    if (auto it = index_.find(hash); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    } else if (index_.size() >= capacity_ && !order_.empty()) {
      index_.erase(order_.back().Hash);
      order_.pop_back();
    }
    order_.push_front(Node{hash, std::move(entry)});
    index_.emplace(hash, order_.begin());
    return order_.front().Value;
  }

  void Clear() {
    index_.clear();
    order_.clear();
  }

  std::size_t Size() const { return index_.size(); }
  std::uint64_t Hits() const { return hits_; }
  std::uint64_t Misses() const { return misses_; }

 private:
  struct Node {
    std::uint64_t Hash;
    Entry Value;
  };
  std::size_t capacity_;
  std::list<Node> order_;  // most recent first
  std::unordered_map<std::uint64_t, typename std::list<Node>::iterator> index_;
  std::uint64_t hits_ = 0, misses_ = 0;
};

// Mixes `value` into `seed` (the 64-bit variant of boost's hash_combine).
inline std::uint64_t HashMix(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

}  // namespace vell::toolkit::text
