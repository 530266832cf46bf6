#pragma once
// The per-realm text caches: layouts of drawn text runs and results of text measurement, each an LRU
// list of at most `capacity` entries under a 64-bit hash of the key. Keys compare floats with ==, so
// +0 and -0 are one key and a key holding a NaN is never found again (it simply ages out).
//
// Threads: GUI thread only; no locks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "frontend/lua/painter/painter_model.h"

namespace LuaCore::Painter::Detail {

class TextLayout;

// Fit runs store alignments 0 and the unbounded box; the ellipsis flag only for "ellipsis" without fit.
struct TextLayoutKey {
  std::wstring text;
  TextStyle style;
  uint32_t align_x = 0;
  uint32_t align_y = 0;
  uint32_t wrap = 0;
  float width = 0;
  float height = 0;
  uint8_t ellipsis = 0;
  uint8_t fit = 0;
};

struct TextMeasurementKey {
  std::wstring text;
  TextStyle style;
  float max_width = 0;
  float max_height = 0;
  int64_t max_lines = 0;
  uint32_t wrap = 0;
  uint8_t has_width = 0;
  uint8_t has_height = 0;
};

struct TextMeasurement {
  float width = 0;
  float height = 0;
  uint32_t line_count = 0;
  float baseline = 0;
  uint8_t truncated = 0;
};

bool same_key(const TextLayoutKey& a, const TextLayoutKey& b);
bool same_key(const TextMeasurementKey& a, const TextMeasurementKey& b);
// FNV-1a of the text's code units, then each further field folded in key order.
uint64_t text_key_hash(const TextLayoutKey& k);
uint64_t text_key_hash(const TextMeasurementKey& k);

template <class Key, class Value>
class TextCache {
 public:
  using Evicted = std::function<void(Value&)>;
  explicit TextCache(size_t capacity, Evicted on_evict = {}) : capacity_(capacity), on_evict_(std::move(on_evict)) {}
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The cached value, made the most recently used; null when absent. Valid until the next put.
  Value* get(const Key& key);
  // Stores or replaces, evicting the least recently used entry when full; capacity 0 keeps nothing.
  void put(const Key& key, Value value);
  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  struct Entry {
    Key key;
    Value value;
    uint64_t hash;
  };
  using Position = typename std::list<Entry>::iterator;
  Position find(const Key& key, uint64_t hash);
  void erase(Position p);

  size_t capacity_;
  Evicted on_evict_;
  std::list<Entry> entries_;                         // most recently used first
  std::unordered_multimap<uint64_t, Position> index_;  // by hash: NaN keys stay removable
};

extern template class TextCache<TextLayoutKey, std::shared_ptr<TextLayout>>;
extern template class TextCache<TextMeasurementKey, TextMeasurement>;

// Named classes, so the renderer that owns them can declare them ahead.
class TextLayoutCache : public TextCache<TextLayoutKey, std::shared_ptr<TextLayout>> {
 public:
  using TextCache::TextCache;
};
class TextMeasurementCache : public TextCache<TextMeasurementKey, TextMeasurement> {
 public:
  using TextCache::TextCache;
};

inline constexpr size_t kTextCacheCapacity = 2048;

}  // namespace LuaCore::Painter::Detail
