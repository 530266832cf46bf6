#pragma once
// A small least-recently-used cache keyed by text. The action registry memoises path segmenting and
// filter matching with it: callers pass the same few texts over and over (menus, hotkeys, scripts).
// Keys are compared as exact texts; lookups take a string_view and allocate nothing.
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <typename Value>
class LRUCache {
 public:
  using EvictFn = std::function<void(Value)>;

  explicit LRUCache(std::size_t capacity, EvictFn on_evict = {})
      : capacity_(capacity), on_evict_(std::move(on_evict)) {}
  LRUCache(const LRUCache&) = delete;
  LRUCache& operator=(const LRUCache&) = delete;

  // A copy of the value under `key`, which becomes the most recent entry; nothing on a miss.
  std::optional<Value> get(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
  }

  // Stores `value` under `key` as the most recent entry. A value it replaces, and the least recent
  // entry's value when the cache is full, go to the evict callback.
  void put(std::string_view key, Value value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      Value old = std::exchange(it->second->second, std::move(value));
      entries_.splice(entries_.begin(), entries_, it->second);
      evict(std::move(old));
      return;
    }
    if (capacity_ == 0) return;
    if (entries_.size() >= capacity_) {
      auto last = std::prev(entries_.end());
      index_.erase(std::string_view(last->first));
      Value old = std::move(last->second);
      entries_.pop_back();
      evict(std::move(old));
    }
    entries_.emplace_front(std::string(key), std::move(value));
    // The index keys view the texts inside the list's nodes, which never move.
    index_.emplace(std::string_view(entries_.front().first), entries_.begin());
  }

  // Hands every value to the evict callback, most recent first, and empties the cache.
  void clear() {
    auto entries = std::move(entries_);
    entries_.clear();
    index_.clear();
    for (auto& e : entries) evict(std::move(e.second));
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }
  bool contains(std::string_view key) const { return index_.contains(key); }

 private:
  void evict(Value v) {
    if (on_evict_) on_evict_(std::move(v));
  }

  std::size_t capacity_;
  EvictFn on_evict_;
  std::list<std::pair<std::string, Value>> entries_;  // most recent first
  std::unordered_map<std::string_view, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};
