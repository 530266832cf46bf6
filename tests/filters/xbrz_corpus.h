#pragma once
// Small deterministic images for the texture scaler tests and benchmarks, and helpers that guard
// buffers with sentinel words so a test also proves that nothing is written outside its rows.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace xbrz_corpus {

struct Image {
  std::string name;
  int w = 0;
  int h = 0;
  std::vector<uint32_t> px;
};

inline uint32_t lcg(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

inline Image uniform(int w, int h) {
  return {"uniform", w, h, std::vector<uint32_t>(size_t(w) * h, 0xFF3080C0u)};
}

inline Image checkerboard(int w, int h) {
  Image im{"checkerboard", w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.px[size_t(y) * w + x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
  return im;
}

inline Image single_pixel(int w, int h) {
  Image im{"single_pixel", w, h, std::vector<uint32_t>(size_t(w) * h, 0xFFFFFFFFu)};
  im.px[size_t(h / 2) * w + w / 2] = 0xFF000000u;
  return im;
}

// Dark lines on a light ground at slopes 1/3, 1, 3 (and a horizontal one), one pixel thick.
inline Image lines(int w, int h) {
  Image im{"lines", w, h, std::vector<uint32_t>(size_t(w) * h, 0xFFE0E0E0u)};
  const auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && x < w && y >= 0 && y < h) im.px[size_t(y) * w + x] = c;
  };
  for (int x = 0; x < w; ++x) {
    put(x, x / 3, 0xFF202020u);
    put(x, x, 0xFF2040A0u);
    put(x, h - 1 - x / 2, 0xFF802020u);
    put(x, h / 2, 0xFF208020u);
  }
  for (int y = 0; y < h; ++y) put(y / 3 + w / 2, y, 0xFF000000u);
  return im;
}

inline Image disc(int w, int h) {
  Image im{"disc", w, h, std::vector<uint32_t>(size_t(w) * h)};
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = 0.4 * (w < h ? w : h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      im.px[size_t(y) * w + x] = d <= r ? 0xFFD04010u : d <= r + 1.5 ? 0x80D04010u : 0x00000000u;
    }
  return im;
}

// Random colours from a small palette (so that equal neighbours occur) and alphas 0, 128 and 255.
inline Image random_colours(int w, int h, uint32_t seed = 12345) {
  Image im{"random", w, h, std::vector<uint32_t>(size_t(w) * h)};
  static const uint32_t alphas[3] = {0x00000000u, 0x80000000u, 0xFF000000u};
  for (auto& p : im.px) {
    const uint32_t v = lcg(seed) >> 8;
    const uint32_t colour = (v & 7) < 4 ? 0x00102030u * (v & 7) : (lcg(seed) & 0x00FFFFFFu);
    p = colour | alphas[(v >> 3) % 3];
  }
  return im;
}

inline std::vector<Image> all(int w, int h) {
  return {uniform(w, h), checkerboard(w, h), single_pixel(w, h),
          lines(w, h),   disc(w, h),         random_colours(w, h)};
}

inline uint64_t fnv1a(const uint32_t* p, size_t n) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i)
    for (int b = 0; b < 4; ++b) {
      hash ^= (p[i] >> (8 * b)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  return hash;
}

// A buffer of `n` words with `guard` sentinel words on either side.
template <class T>
struct Guarded {
  static constexpr size_t guard = 64;
  static constexpr T sentinel = static_cast<T>(0xDEADBEEFCAFEF00Dull);
  std::vector<T> storage;
  size_t n;
  explicit Guarded(size_t count, T fill = sentinel) : storage(count + 2 * guard, sentinel), n(count) {
    for (size_t i = 0; i < n; ++i) storage[guard + i] = fill;
  }
  T* data() { return storage.data() + guard; }
  const T* data() const { return storage.data() + guard; }
  T& operator[](size_t i) { return storage[guard + i]; }
  bool guards_intact() const {
    for (size_t i = 0; i < guard; ++i)
      if (storage[i] != sentinel || storage[guard + n + i] != sentinel) return false;
    return true;
  }
};

}  // namespace xbrz_corpus
