// The painter's records: float conversion, pool keys and the pools' hash index.
#include "frontend/lua/painter/painter_model.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace LuaCore::Painter::Detail {

// Converting a double outside the float range is undefined in C++, so such values become
// infinities first: 1e39 gives infinity and -1e39 negative infinity. NaN has its own test because
// it fails both comparisons.
float to_float(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

namespace {

// A color holding a NaN does not equal even itself, so it gets a new pool entry each time.
bool same(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Equal floats hash alike: both zeros share a hash (they compare equal).
void mix(uint64_t& h, float f) {
  uint32_t bits = 0;
  if (f != 0.0f) std::memcpy(&bits, &f, sizeof bits);
  h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}
// The result depends on the order of the values. Integers are cast to uint64_t at the calls,
// because a plain int would be ambiguous between this overload and the float one.
void mix(uint64_t& h, uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
void mix(uint64_t& h, const Color& c) {
  mix(h, c.r);
  mix(h, c.g);
  mix(h, c.b);
  mix(h, c.a);
}

}  // namespace

bool same_key(const SolidPaint& a, const SolidPaint& b) { return same(a.color, b.color); }

// The stop counts are compared first, which lets the loop index both lists.
bool same_key(const GradientPaint& a, const GradientPaint& b) {
  if (a.kind != b.kind || a.stops.size() != b.stops.size()) return false;
  for (int i = 0; i < 4; ++i)
    if (!(a.geometry[i] == b.geometry[i])) return false;
  for (size_t i = 0; i < a.stops.size(); ++i)
    if (!(a.stops[i].offset == b.stops[i].offset) || !same(a.stops[i].color, b.stops[i].color)) return false;
  return true;
}

bool same_key(const StrokeStyle& a, const StrokeStyle& b) {
  if (a.has_style != b.has_style || !(a.width == b.width) || a.dashes.size() != b.dashes.size()) return false;
  for (size_t i = 0; i < a.dashes.size(); ++i)
    if (!(a.dashes[i] == b.dashes[i])) return false;
  // Without has_style the remaining fields do not count, so strokes that differ only there share
  // an entry.
  if (a.has_style)
    return a.start_cap == b.start_cap && a.end_cap == b.end_cap && a.dash_cap == b.dash_cap &&
           a.line_join == b.line_join && a.miter_limit == b.miter_limit && a.dash_style == b.dash_style &&
           a.dash_offset == b.dash_offset;
  return true;
}

bool same_key(const TextFormatEntry& a, const TextFormatEntry& b) {
  const TextStyle& s = a.style;
  const TextStyle& t = b.style;
  return a.align_x == b.align_x && a.align_y == b.align_y && a.wrap == b.wrap && s.family == t.family &&
         s.size == t.size && s.weight == t.weight && s.slant == t.slant && s.underline == t.underline &&
         s.strikethrough == t.strikethrough && s.letter_spacing == t.letter_spacing &&
         s.line_height == t.line_height && s.has_line_height == t.has_line_height && s.antialiased == t.antialiased;
}

size_t key_hash(const SolidPaint& k) {
  uint64_t h = 1;
  mix(h, k.color);
  return static_cast<size_t>(h);
}

size_t key_hash(const GradientPaint& k) {
  uint64_t h = 2;
  mix(h, static_cast<uint64_t>(k.kind));
  for (float g : k.geometry) mix(h, g);
  mix(h, static_cast<uint64_t>(k.stops.size()));
  for (const auto& s : k.stops) {
    mix(h, s.offset);
    mix(h, s.color);
  }
  return static_cast<size_t>(h);
}

// Caps, join, miter limit and dash settings are left out on purpose of the rule that equal keys
// must hash alike: same_key ignores them when has_style is false. Keys that differ only there
// collide and same_key separates them.
size_t key_hash(const StrokeStyle& k) {
  uint64_t h = 3;
  mix(h, static_cast<uint64_t>(k.has_style));
  mix(h, k.width);
  mix(h, static_cast<uint64_t>(k.dashes.size()));
  for (float d : k.dashes) mix(h, d);
  return static_cast<size_t>(h);
}

size_t key_hash(const TextFormatEntry& k) {
  uint64_t h = 4;
  // Packs three small numbers into separate bytes: align_x 1, align_y 2 and wrap 4 give 1 + 512 +
  // 262144 = 262657.
  mix(h, static_cast<uint64_t>(k.align_x) | static_cast<uint64_t>(k.align_y) << 8 | static_cast<uint64_t>(k.wrap) << 16);
  for (wchar_t c : k.style.family) mix(h, static_cast<uint64_t>(c));
  mix(h, k.style.size);
  mix(h, static_cast<uint64_t>(static_cast<uint32_t>(k.style.weight)));
  return static_cast<size_t>(h);
}

// Linear probing that wraps at the end: hash 21 in 16 slots starts at slot 5, then tries 6. The
// mask needs a power-of-two size, and the search ends because intern keeps at least half the slots
// empty.
template <class T>
int64_t Pool<T>::find(const T& key, size_t h) const {
  if (table_.empty()) return -1;
  const size_t mask = table_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    int64_t e = table_[i];
    if (e < 0) return -1;
    if (hashes_[static_cast<size_t>(e)] == h && same_key(entries_[static_cast<size_t>(e)], key)) return e;
  }
}

// Expects a free slot and a key not yet in the table; it checks neither.
template <class T>
void Pool<T>::insert_hash(size_t h, uint32_t index) {
  const size_t mask = table_.size() - 1;
  size_t i = h & mask;
  while (table_[i] >= 0) i = (i + 1) & mask;
  table_[i] = index;
}

// Only the first of several equal keys is ever appended (later ones find it), and keys holding a NaN
// never match, so a hash probe returns the same position as a search from the front.
template <class T>
uint32_t Pool<T>::intern(T&& key) {
  const size_t h = key_hash(key);
  if (int64_t e = find(key, h); e >= 0) return static_cast<uint32_t>(e);
  // Keeps the table at most half full: 16 slots take 8 entries, and the ninth (18 > 16) doubles
  // them to 32. Slots depend on the size, so the entries are placed again from their stored
  // hashes, while their indexes stay the same.
  if ((entries_.size() + 1) * 2 > table_.size()) {
    table_.assign(table_.empty() ? 16 : table_.size() * 2, -1);
    for (size_t i = 0; i < entries_.size(); ++i) insert_hash(static_cast<size_t>(hashes_[i]), static_cast<uint32_t>(i));
  }
  const auto index = static_cast<uint32_t>(entries_.size());
  entries_.push_back(std::move(key));
  hashes_.push_back(h);
  insert_hash(h, index);
  return index;
}

// Copies the key even when an equal one is already pooled; pass a temporary or a moved key to
// avoid that.
template <class T>
uint32_t Pool<T>::intern(const T& key) {
  T copy = key;
  return intern(std::move(copy));
}

// Indexes handed out earlier are meaningless afterwards. The empty table makes find return at
// once, and the next intern starts again at 16 slots.
template <class T>
void Pool<T>::clear() {
  entries_.clear();
  hashes_.clear();
  table_.clear();
}

// The templates are defined in this source file, so a new key type needs a line here as well as
// its own same_key and key_hash.
template class Pool<SolidPaint>;
template class Pool<GradientPaint>;
template class Pool<StrokeStyle>;
template class Pool<TextFormatEntry>;

}  // namespace LuaCore::Painter::Detail
