// The text caches' keys, their hash and the LRU lists.
#include "frontend/lua/painter/painter_text_cache.h"

#include <cstring>

#include "frontend/lua/painter/painter_text.h"

namespace LuaCore::Painter::Detail {

namespace {

// Finds cached text results by a 64-bit hash of their key and keeps them in order of use.
// text_key_hash folds the key's fields through Hasher; TextCache looks the hash up in index_,
// settles collisions with same_key and moves a hit to the front of entries_. index_ holds
// iterators into entries_, so both must change together. Keys that same_key calls equal must also
// hash equal, or a stored entry would not be found.
constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t fnv(const void* data, size_t n) {
  uint64_t h = kFnvBasis;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    // Unsigned overflow is intended here: the product is kept modulo 2^64.
    h *= kFnvPrime;
  }
  return h;
}

uint64_t fnv_text(const std::wstring& s) { return fnv(s.data(), s.size() * sizeof(wchar_t)); }

// Hashes raw bytes, so equal values of T must have equal bytes. Floats break that rule at zero and
// take the overload below.
template <class T>
uint64_t fnv_value(T v) {
  return fnv(&v, sizeof v);
}
// Both zeros compare equal, so both hash as the bytes of 0.
uint64_t fnv_value(float v) {
  if (v == 0.0f) v = 0.0f;
  return fnv(&v, sizeof v);
}

struct Hasher {
  uint64_t h;
  explicit Hasher(const std::wstring& text) : h(fnv_text(text)) {}
  // Mixing in shifted copies of `h` makes the order count, so swapping width and height normally
  // changes the hash.
  void field(uint64_t f) { h ^= f + 0x9e3779b9ull + (h << 6) + (h >> 2); }
  template <class T>
  Hasher& operator<<(T v) {
    field(fnv_value(v));
    return *this;
  }
  Hasher& operator<<(const std::wstring& s) {
    field(fnv_text(s));
    return *this;
  }
  Hasher& operator<<(const TextStyle& s) {
    return *this << s.family << s.size << s.weight << s.slant << s.underline << s.strikethrough << s.letter_spacing
                 << s.line_height << s.has_line_height << s.antialiased;
  }
};

bool same_style(const TextStyle& s, const TextStyle& t) {
  // A style field missing here would let two different styles share one entry; one missing from
  // the hash would only add collisions.
  return s.family == t.family && s.size == t.size && s.weight == t.weight && s.slant == t.slant &&
         s.underline == t.underline && s.strikethrough == t.strikethrough && s.letter_spacing == t.letter_spacing &&
         s.line_height == t.line_height && s.has_line_height == t.has_line_height && s.antialiased == t.antialiased;
}

}  // namespace

bool same_key(const TextLayoutKey& a, const TextLayoutKey& b) {
  return a.text == b.text && same_style(a.style, b.style) && a.align_x == b.align_x && a.align_y == b.align_y &&
         a.wrap == b.wrap && a.width == b.width && a.height == b.height && a.ellipsis == b.ellipsis && a.fit == b.fit;
}

bool same_key(const TextMeasurementKey& a, const TextMeasurementKey& b) {
  return a.text == b.text && same_style(a.style, b.style) && a.max_width == b.max_width &&
         a.max_height == b.max_height && a.max_lines == b.max_lines && a.wrap == b.wrap &&
         a.has_width == b.has_width && a.has_height == b.has_height;
}

uint64_t text_key_hash(const TextLayoutKey& k) {
  Hasher h(k.text);
  h << k.style << k.align_x << k.align_y << k.wrap << k.width << k.height << k.ellipsis << k.fit;
  return h.h;
}

uint64_t text_key_hash(const TextMeasurementKey& k) {
  Hasher h(k.text);
  h << k.style << k.max_width << k.max_height << k.max_lines << k.wrap << k.has_width << k.has_height;
  return h.h;
}

template <class Key, class Value>
TextCache<Key, Value>::~TextCache() {
  // Entries still held at the end get the same callback as evicted ones.
  if (on_evict_)
    for (auto& e : entries_) on_evict_(e.value);
  index_.clear();
  entries_.clear();
}

template <class Key, class Value>
typename TextCache<Key, Value>::Position TextCache<Key, Value>::find(const Key& key, uint64_t hash) {
  // Different keys can share a hash, so each candidate is compared in full.
  auto [first, last] = index_.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (same_key(it->second->key, key)) return it->second;
  return entries_.end();
}

template <class Key, class Value>
void TextCache<Key, Value>::erase(Position p) {
  // Matches by list position, not by key, since a key holding a NaN does not equal itself. The
  // list node goes last because `p` is read until then.
  auto [first, last] = index_.equal_range(p->hash);
  for (auto it = first; it != last; ++it)
    if (it->second == p) {
      index_.erase(it);
      break;
    }
  entries_.erase(p);
}

template <class Key, class Value>
Value* TextCache<Key, Value>::get(const Key& key) {
  const Position p = find(key, text_key_hash(key));
  if (p == entries_.end()) return nullptr;
  // splice relinks the node without moving its contents, so the iterators in index_ stay valid.
  entries_.splice(entries_.begin(), entries_, p);
  return &p->value;
}

template <class Key, class Value>
void TextCache<Key, Value>::put(const Key& key, Value value) {
  const uint64_t hash = text_key_hash(key);
  if (const Position p = find(key, hash); p != entries_.end()) {
    // The callback must see the old value before it is overwritten.
    if (on_evict_) on_evict_(p->value);
    p->value = std::move(value);
    entries_.splice(entries_.begin(), entries_, p);
    return;
  }
  // Must come before the eviction below, which would otherwise step back from the end of an empty
  // list.
  if (capacity_ == 0) return;
  if (entries_.size() >= capacity_) {
    const Position last = std::prev(entries_.end());
    if (on_evict_) on_evict_(last->value);
    erase(last);
  }
  entries_.push_front(Entry{key, std::move(value), hash});
  index_.emplace(hash, entries_.begin());
}

// The member bodies are visible only here, so a new key and value pair needs its instantiation in
// this place.
template class TextCache<TextLayoutKey, std::shared_ptr<TextLayout>>;
template class TextCache<TextMeasurementKey, TextMeasurement>;

}  // namespace LuaCore::Painter::Detail
