#pragma once
// What the three Hqx scalers share: the YUV table, the similarity test, the neighbourhood pattern and
// the blend arithmetic.
//
// A window holds the 3x3 neighbourhood of a source pixel indexed by position, w[1] above-left ...
// w[5] the pixel itself ... w[9] below-right (w[0] is unused), so code reads like the rule tables.
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr uint32_t hqx_yuv_table_size = 1u << 24;

// Y in bits 16-23, U in bits 8-15, V in bits 0-7, indexed by the low 24 bits of a pixel. Zero until
// texfilter_hqx_build_yuv_table has run; read-only afterwards.
extern uint32_t hqx_yuv_table[hqx_yuv_table_size];

using HqxWindow = std::array<uint32_t, 10>;

// The helpers below sit in the scalers' inner loops; they are forced inline so that each generated
// block is one straight run of code.
#define HQX_INLINE [[gnu::always_inline]] inline

// Thresholds of the similarity test, in 8-bit units of the table's fields (strictly greater differs).
inline constexpr int hqx_y_threshold = 0x30;
inline constexpr int hqx_u_threshold = 0x07;
inline constexpr int hqx_v_threshold = 0x06;

HQX_INLINE uint32_t hqx_yuv(uint32_t pixel) { return hqx_yuv_table[pixel & 0xFFFFFFu]; }

// Two table entries differ when any field differs by more than its threshold.
HQX_INLINE bool hqx_entries_differ(uint32_t ea, uint32_t eb) {
  const int dy = static_cast<int>(ea >> 16 & 0xFF) - static_cast<int>(eb >> 16 & 0xFF);
  const int du = static_cast<int>(ea >> 8 & 0xFF) - static_cast<int>(eb >> 8 & 0xFF);
  const int dv = static_cast<int>(ea & 0xFF) - static_cast<int>(eb & 0xFF);
  return (dy > hqx_y_threshold) | (-dy > hqx_y_threshold) | (du > hqx_u_threshold) | (-du > hqx_u_threshold) |
         (dv > hqx_v_threshold) | (-dv > hqx_v_threshold);
}

// The similarity test of all Hqx scalers; alpha (bits 24-31) never takes part.
HQX_INLINE bool hqx_colours_differ(uint32_t a, uint32_t b) {
  return hqx_entries_differ(hqx_yuv(a), hqx_yuv(b));
}
HQX_INLINE bool hqx_differ(uint32_t a, uint32_t b) { return hqx_colours_differ(a, b); }

// Bit 0 w1, bit 1 w2, bit 2 w3, bit 3 w4, bit 4 w6, bit 5 w7, bit 6 w8, bit 7 w9: set when that
// neighbour differs from the centre. A neighbour equal to the centre in all 32 bits needs no lookup.
inline uint8_t hqx_pattern(const HqxWindow& w) {
  static constexpr int order[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  const uint32_t e5 = hqx_yuv(w[5]);
  unsigned pattern = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint32_t wk = w[order[bit]];
    if (wk != w[5] && hqx_entries_differ(e5, hqx_yuv(wk))) pattern |= 1u << bit;
  }
  return static_cast<uint8_t>(pattern);
}

// The pattern from the table entries of the centre and of the eight neighbours in bit order (w1 w2 w3
// w4 w6 w7 w8 w9). Equal pixels have equal entries, which never differ, so no equality test is
// needed once the entries are at hand. With SSE2 the eight tests run as two vector comparisons of
// byte-wise distances: an entry's bytes are V, U, Y and a zero byte.
HQX_INLINE unsigned hqx_pattern_of_entries(uint32_t e5, uint32_t e1, uint32_t e2, uint32_t e3, uint32_t e4,
                                           uint32_t e6, uint32_t e7, uint32_t e8, uint32_t e9) {
#if defined(__SSE2__)
  const __m128i centre = _mm_set1_epi32(static_cast<int>(e5));
  const __m128i limits = _mm_set1_epi32(hqx_y_threshold << 16 | hqx_u_threshold << 8 | hqx_v_threshold);
  auto alike = [&](__m128i v) {
    const __m128i dist = _mm_or_si128(_mm_subs_epu8(v, centre), _mm_subs_epu8(centre, v));
    const __m128i over = _mm_subs_epu8(dist, limits);
    const __m128i within = _mm_cmpeq_epi32(over, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(within)));
  };
  const unsigned low = alike(_mm_set_epi32(static_cast<int>(e4), static_cast<int>(e3), static_cast<int>(e2),
                                           static_cast<int>(e1)));
  const unsigned high = alike(_mm_set_epi32(static_cast<int>(e9), static_cast<int>(e8), static_cast<int>(e7),
                                            static_cast<int>(e6)));
  return ~(low | high << 4) & 0xFFu;
#else
  const uint32_t e[8] = {e1, e2, e3, e4, e6, e7, e8, e9};
  unsigned pattern = 0;
  for (int bit = 0; bit < 8; ++bit) pattern |= static_cast<unsigned>(hqx_entries_differ(e5, e[bit])) << bit;
  return pattern;
#endif
}

// Blends: each 8-bit channel is the weighted sum of that channel divided by the total of the weights
// (a power of two) and truncated; alpha is blended like the colour channels. These are the plain
// per-channel forms; the scalers use the lane form below, which gives the same values.
inline uint32_t hqx_mix3(uint32_t p, uint32_t q, uint32_t r, unsigned a, unsigned b, unsigned c) {
  const unsigned total = a + b + c;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned sum = a * (p >> shift & 0xFF) + b * (q >> shift & 0xFF) + c * (r >> shift & 0xFF);
    out |= (sum / total) << shift;
  }
  return out;
}

inline uint32_t hqx_mix2(uint32_t p, uint32_t q, unsigned a, unsigned b) {
  if (p == q) return p;
  return hqx_mix3(p, q, 0, a, b, 0);
}

// The four channels spread into 16-bit lanes of one 64-bit word (bits 0-7 and 16-23 stay, bits 8-15
// and 24-31 move up by 24), so that a weighted sum of up to 16 x 255 per channel never carries into
// the next lane.
HQX_INLINE uint64_t hqx_lanes(uint32_t c) {
  return (c & 0x00FF00FFu) | (static_cast<uint64_t>(c & 0xFF00FF00u) << 24);
}

HQX_INLINE uint32_t hqx_unlanes(uint64_t sum, unsigned shift) {
  const uint64_t v = (sum >> shift) & 0x00FF00FF00FF00FFull;
  return static_cast<uint32_t>(v & 0x00FF00FFu) | static_cast<uint32_t>((v >> 24) & 0xFF00FF00u);
}
