#pragma once
// The frame that the three Hqx scalers share, and the per-pattern code generated from a rule table.
//
// Each of the 256 patterns gets straight-line code: only the pair tests its rule set makes, and for
// every cell only its own blend with the weights as constants. Patterns with the same rule set share
// one function; one indexed call per source pixel selects it.
#include "plugins/video/filters/hqx_common.h"
#include "plugins/video/filters/hqx_rules.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

// Rows are addressed in bytes, so a pitch that is not a multiple of 4 still places every row where
// the caller put it; pixels are therefore loaded and stored without assuming alignment (one plain
// move on x86).
HQX_INLINE uint32_t hqx_load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

HQX_INLINE void hqx_store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

template <HqxBlend B>
HQX_INLINE uint32_t hqx_blend(const HqxWindow& w) {
  if constexpr (B.shift == 0) {
    return w[B.px[0]];
  } else {
    uint64_t sum = hqx_lanes(w[B.px[0]]) * B.wt[0] + hqx_lanes(w[B.px[1]]) * B.wt[1];
    if constexpr (B.wt[2] != 0) sum += hqx_lanes(w[B.px[2]]) * B.wt[2];
    return hqx_unlanes(sum, B.shift);
  }
}

template <HqxRule R>
HQX_INLINE uint32_t hqx_cell(const HqxWindow& w, const bool (&differ)[4]) {
  if constexpr (R.test < 0)
    return hqx_blend<R.then>(w);
  else
    return differ[R.test] ? hqx_blend<R.then>(w) : hqx_blend<R.otherwise>(w);
}

// Writes the N x N block of one source pixel; out is its top-left cell, row_bytes the distance
// between two rows of the block.
using HqxBlockFn = void (*)(const HqxWindow& w, uint8_t* out, ptrdiff_t row_bytes);

template <int N, const auto& Table, unsigned P>
void hqx_block(const HqxWindow& win, uint8_t* out, ptrdiff_t row_bytes) {
  constexpr unsigned used = Table.set[P].tests_used();
  bool differ[4] = {false, false, false, false};
  if constexpr ((used & 1) != 0) differ[0] = hqx_differ(win[2], win[4]);
  if constexpr ((used & 2) != 0) differ[1] = hqx_differ(win[2], win[6]);
  if constexpr ((used & 4) != 0) differ[2] = hqx_differ(win[4], win[8]);
  if constexpr ((used & 8) != 0) differ[3] = hqx_differ(win[6], win[8]);
  // The stores go through a byte pointer, which could alias the window: without a copy held in
  // registers every cell would load its pixels again.
  const HqxWindow w = win;
  [&]<std::size_t... C>(std::index_sequence<C...>) {
    (hqx_store(out + static_cast<ptrdiff_t>(C / N) * row_bytes + (C % N) * 4,
               hqx_cell<Table.set[P].cell[C]>(w, differ)),
     ...);
  }(std::make_index_sequence<N * N>{});
}

template <int N, const auto& Table, std::size_t... P>
constexpr std::array<HqxBlockFn, 256> hqx_make_dispatch(std::index_sequence<P...>) {
  return {{&hqx_block<N, Table, Table.canon[P]>...}};
}

template <int N, const auto& Table>
inline constexpr std::array<HqxBlockFn, 256> hqx_dispatch =
    hqx_make_dispatch<N, Table>(std::make_index_sequence<256>{});

// The walk over the source: every pixel's window, with the image's edges replicated (the first row is
// its own upper neighbour, the last its own lower one, and likewise for the columns), its pattern and
// its block. Offsets are signed and the target band advance is formed in 64 bits, so the row above is
// never taken as an offset of almost 4 GiB forward.
template <int N>
void hqx_scale(const std::array<HqxBlockFn, 256>& blocks, const uint32_t* src, uint32_t src_pitch,
               uint32_t* dst, uint32_t dst_pitch, int32_t width, int32_t height) {
  if (height < 1 || width < 1) return;
  const ptrdiff_t row = static_cast<ptrdiff_t>(src_pitch >> 2) * 4;
  const ptrdiff_t out_row = static_cast<ptrdiff_t>(dst_pitch >> 2) * 4;
  const std::size_t out_band = static_cast<std::size_t>(N) * dst_pitch;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src) + static_cast<std::size_t>(y) * src_pitch;
    uint8_t* out = reinterpret_cast<uint8_t*>(dst) + static_cast<std::size_t>(y) * out_band;
    const ptrdiff_t up = y > 0 ? -row : 0;
    const ptrdiff_t down = y < height - 1 ? row : 0;
    // Columns of three pixels (above, level, below) and their table entries, slid left by one per
    // pixel; the left column of pixel 0 is its own.
    uint32_t cur[3] = {hqx_load(in + up), hqx_load(in), hqx_load(in + down)};
    uint32_t cur_e[3] = {hqx_yuv(cur[0]), hqx_yuv(cur[1]), hqx_yuv(cur[2])};
    uint32_t left[3] = {cur[0], cur[1], cur[2]};
    uint32_t left_e[3] = {cur_e[0], cur_e[1], cur_e[2]};
    uint8_t* block = out;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t right[3], right_e[3];
      if (x < width - 1) {
        const uint8_t* p = in + static_cast<ptrdiff_t>(x + 1) * 4;
        right[0] = hqx_load(p + up);
        right[1] = hqx_load(p);
        right[2] = hqx_load(p + down);
        for (int i = 0; i < 3; ++i) right_e[i] = hqx_yuv(right[i]);
      } else {
        for (int i = 0; i < 3; ++i) {
          right[i] = cur[i];
          right_e[i] = cur_e[i];
        }
      }
      const HqxWindow w = {0,       left[0], cur[0], right[0], left[1],
                           cur[1],  right[1], left[2], cur[2], right[2]};
      const unsigned pattern = hqx_pattern_of_entries(cur_e[1], left_e[0], cur_e[0], right_e[0], left_e[1],
                                                      right_e[1], left_e[2], cur_e[2], right_e[2]);
      blocks[pattern](w, block, out_row);
      block += N * 4;
      for (int i = 0; i < 3; ++i) {
        left[i] = cur[i];
        left_e[i] = cur_e[i];
        cur[i] = right[i];
        cur_e[i] = right_e[i];
      }
    }
  }
}
