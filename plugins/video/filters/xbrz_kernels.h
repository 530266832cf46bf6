#pragma once
// xBRZ blends and kernel operations. Each operation is a constant list of cell writes in the
// block's logical frame (the corner being blended is the bottom-right one); a routine for one
// factor, operation and rotation is instantiated from its list with every cell offset fixed at
// compile time, so the scaling loop runs straight-line mixes and stores.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// View of the N x N target block of one source texel.
struct XbrzOutputBlock {
  uint32_t* target;  // top-left cell of the block
  int32_t stride;    // length of a target row in pixels
};

enum class XbrzKernelOp : uint8_t { steep_shallow, shallow, steep, diagonal, corner };

// Alpha-aware mix of front over back with front share m/n; truncating, no rounding term.
inline uint32_t xbrz_mix_argb(uint32_t front, uint32_t back, uint32_t m, uint32_t n) {
  const uint32_t wf = (front >> 24) * m;
  const uint32_t wb = (back >> 24) * (n - m);
  const uint32_t s = wf + wb;
  if (s == 0) return 0;
  const auto channel = [&](int shift) {
    return (((front >> shift) & 0xFF) * wf + ((back >> shift) & 0xFF) * wb) / s;
  };
  return (s / n) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// Mix of the rgb format: the three colour channels only, bits 24-31 cleared.
inline uint32_t xbrz_mix_rgb(uint32_t front, uint32_t back, uint32_t m, uint32_t n) {
  const auto channel = [&](int shift) {
    return (((front >> shift) & 0xFF) * m + ((back >> shift) & 0xFF) * (n - m)) / n;
  };
  return channel(16) << 16 | channel(8) << 8 | channel(0);
}

// Blend policies with the weight as constants of the place of use.
struct XbrzBlendArgb {
  template <uint32_t M, uint32_t N>
  static uint32_t mix(uint32_t front, uint32_t back) {
    return xbrz_mix_argb(front, back, M, N);
  }
};
struct XbrzBlendRgb {
  template <uint32_t M, uint32_t N>
  static uint32_t mix(uint32_t front, uint32_t back) {
    return xbrz_mix_rgb(front, back, M, N);
  }
};

// One write: logical cell and the blend colour's share m/n; n == 0 copies the blend colour.
struct XbrzKernelEntry {
  int8_t row;
  int8_t col;
  uint8_t m;
  uint8_t n;
};
inline constexpr uint8_t kXbrzCopy = 0;

namespace xbrz_tables {
using E = XbrzKernelEntry;
constexpr uint8_t C = kXbrzCopy;
// clang-format off
inline constexpr std::array f2_shallow{E{1,0,1,4}, E{1,1,3,4}};
inline constexpr std::array f2_steep{E{0,1,1,4}, E{1,1,3,4}};
inline constexpr std::array f2_steep_shallow{E{1,0,1,4}, E{0,1,1,4}, E{1,1,5,6}};
inline constexpr std::array f2_diagonal{E{1,1,1,2}};
inline constexpr std::array f2_corner{E{1,1,21,100}};

inline constexpr std::array f3_shallow{E{2,0,1,4}, E{1,2,1,4}, E{2,1,3,4}, E{2,2,0,C}};
inline constexpr std::array f3_steep{E{0,2,1,4}, E{2,1,1,4}, E{1,2,3,4}, E{2,2,0,C}};
inline constexpr std::array f3_steep_shallow{E{2,0,1,4}, E{0,2,1,4}, E{2,1,3,4}, E{1,2,3,4}, E{2,2,0,C}};
inline constexpr std::array f3_diagonal{E{1,2,1,8}, E{2,1,1,8}, E{2,2,7,8}};
inline constexpr std::array f3_corner{E{2,2,45,100}};

inline constexpr std::array f4_shallow{E{3,0,1,4}, E{2,2,1,4}, E{3,1,3,4}, E{2,3,3,4}, E{3,2,0,C}, E{3,3,0,C}};
inline constexpr std::array f4_steep{E{0,3,1,4}, E{2,2,1,4}, E{1,3,3,4}, E{3,2,3,4}, E{2,3,0,C}, E{3,3,0,C}};
inline constexpr std::array f4_steep_shallow{E{3,1,3,4}, E{1,3,3,4}, E{3,0,1,4}, E{0,3,1,4}, E{2,2,1,3},
                                             E{3,3,0,C}, E{3,2,0,C}, E{2,3,0,C}};
inline constexpr std::array f4_diagonal{E{3,2,1,2}, E{2,3,1,2}, E{3,3,0,C}};
inline constexpr std::array f4_corner{E{3,3,68,100}, E{3,2,9,100}, E{2,3,9,100}};

inline constexpr std::array f5_shallow{E{4,0,1,4}, E{3,2,1,4}, E{2,4,1,4}, E{4,1,3,4}, E{3,3,3,4},
                                       E{4,2,0,C}, E{4,3,0,C}, E{4,4,0,C}, E{3,4,0,C}};
inline constexpr std::array f5_steep{E{0,4,1,4}, E{2,3,1,4}, E{4,2,1,4}, E{1,4,3,4}, E{3,3,3,4},
                                     E{2,4,0,C}, E{3,4,0,C}, E{4,4,0,C}, E{4,3,0,C}};
inline constexpr std::array f5_steep_shallow{E{0,4,1,4}, E{2,3,1,4}, E{1,4,3,4}, E{4,0,1,4}, E{3,2,1,4},
                                             E{4,1,3,4}, E{3,3,2,3}, E{2,4,0,C}, E{3,4,0,C}, E{4,4,0,C},
                                             E{4,2,0,C}, E{4,3,0,C}};
inline constexpr std::array f5_diagonal{E{4,2,1,8}, E{3,3,1,8}, E{2,4,1,8}, E{4,3,7,8}, E{3,4,7,8},
                                        E{4,4,0,C}};
inline constexpr std::array f5_corner{E{4,4,86,100}, E{4,3,23,100}, E{3,4,23,100}};

inline constexpr std::array f6_shallow{E{5,0,1,4}, E{4,2,1,4}, E{3,4,1,4}, E{5,1,3,4}, E{4,3,3,4},
                                       E{3,5,3,4}, E{5,2,0,C}, E{5,3,0,C}, E{5,4,0,C}, E{5,5,0,C},
                                       E{4,4,0,C}, E{4,5,0,C}};
inline constexpr std::array f6_steep{E{0,5,1,4}, E{2,4,1,4}, E{4,3,1,4}, E{1,5,3,4}, E{3,4,3,4},
                                     E{5,3,3,4}, E{2,5,0,C}, E{3,5,0,C}, E{4,5,0,C}, E{5,5,0,C},
                                     E{4,4,0,C}, E{5,4,0,C}};
inline constexpr std::array f6_steep_shallow{E{0,5,1,4}, E{2,4,1,4}, E{1,5,3,4}, E{3,4,3,4}, E{5,0,1,4},
                                             E{4,2,1,4}, E{5,1,3,4}, E{4,3,3,4}, E{2,5,0,C}, E{3,5,0,C},
                                             E{4,5,0,C}, E{5,5,0,C}, E{4,4,0,C}, E{5,4,0,C}, E{5,2,0,C},
                                             E{5,3,0,C}};
inline constexpr std::array f6_diagonal{E{5,3,1,2}, E{4,4,1,2}, E{3,5,1,2}, E{4,5,0,C}, E{5,5,0,C},
                                        E{5,4,0,C}};
inline constexpr std::array f6_corner{E{5,5,97,100}, E{4,5,42,100}, E{5,4,42,100}, E{5,3,6,100},
                                      E{3,5,6,100}};
// clang-format on
}  // namespace xbrz_tables

// The entry list of one factor's operation.
template <int N, XbrzKernelOp Op>
constexpr const auto& xbrz_kernel_entries() {
  using namespace xbrz_tables;
  static_assert(N >= 2 && N <= 6);
#define XBRZ_PICK(f)                                    \
  if constexpr (Op == XbrzKernelOp::shallow)            \
    return f##_shallow;                                 \
  else if constexpr (Op == XbrzKernelOp::steep)         \
    return f##_steep;                                   \
  else if constexpr (Op == XbrzKernelOp::steep_shallow) \
    return f##_steep_shallow;                           \
  else if constexpr (Op == XbrzKernelOp::diagonal)      \
    return f##_diagonal;                                \
  else                                                  \
    return f##_corner;
  if constexpr (N == 2) {
    XBRZ_PICK(f2)
  } else if constexpr (N == 3) {
    XBRZ_PICK(f3)
  } else if constexpr (N == 4) {
    XBRZ_PICK(f4)
  } else if constexpr (N == 5) {
    XBRZ_PICK(f5)
  } else {
    XBRZ_PICK(f6)
  }
#undef XBRZ_PICK
}

// Physical cell of logical cell (i, j) under rotation Rot (0..3 quarter turns clockwise).
struct XbrzCell {
  int row;
  int col;
};
constexpr XbrzCell xbrz_rotate_cell(int n, int rot, int i, int j) {
  switch (rot) {
    case 0:
      return {i, j};
    case 1:
      return {n - 1 - j, i};
    case 2:
      return {n - 1 - i, n - 1 - j};
    default:
      return {j, n - 1 - i};
  }
}

template <int N, int Rot, XbrzKernelEntry E, class Blend>
inline void xbrz_kernel_write(uint32_t colour, const XbrzOutputBlock& out) {
  constexpr XbrzCell cell = xbrz_rotate_cell(N, Rot, E.row, E.col);
  uint32_t& dst = out.target[static_cast<ptrdiff_t>(cell.row) * out.stride + cell.col];
  if constexpr (E.n == kXbrzCopy)
    dst = colour;
  else
    dst = Blend::template mix<E.m, E.n>(colour, dst);
}

template <int N, int Rot, XbrzKernelOp Op, class Blend, size_t... I>
inline void xbrz_kernel_writes(uint32_t colour, const XbrzOutputBlock& out, std::index_sequence<I...>) {
  constexpr const auto& entries = xbrz_kernel_entries<N, Op>();
  (xbrz_kernel_write<N, Rot, entries[I], Blend>(colour, out), ...);
}

// Kernel operation Op of factor N under rotation Rot: its entries in list order.
template <int N, int Rot, XbrzKernelOp Op, class Blend>
inline void xbrz_kernel(uint32_t colour, const XbrzOutputBlock& out) {
  xbrz_kernel_writes<N, Rot, Op, Blend>(colour, out,
                                        std::make_index_sequence<xbrz_kernel_entries<N, Op>().size()>());
}

// Runs the operation chosen at run time; the switch is over a value the pass has just decided.
template <int N, int Rot, class Blend>
inline void xbrz_apply_kernel(XbrzKernelOp op, uint32_t colour, const XbrzOutputBlock& out) {
  switch (op) {
    case XbrzKernelOp::steep_shallow:
      xbrz_kernel<N, Rot, XbrzKernelOp::steep_shallow, Blend>(colour, out);
      break;
    case XbrzKernelOp::shallow:
      xbrz_kernel<N, Rot, XbrzKernelOp::shallow, Blend>(colour, out);
      break;
    case XbrzKernelOp::steep:
      xbrz_kernel<N, Rot, XbrzKernelOp::steep, Blend>(colour, out);
      break;
    case XbrzKernelOp::diagonal:
      xbrz_kernel<N, Rot, XbrzKernelOp::diagonal, Blend>(colour, out);
      break;
    case XbrzKernelOp::corner:
      xbrz_kernel<N, Rot, XbrzKernelOp::corner, Blend>(colour, out);
      break;
  }
}

// Shape checks of the lists: steep is shallow transposed entry by entry, and the other three
// operations are symmetric sets; every cell lies in the block and occurs once.
namespace xbrz_tables {
template <class A, class B>
constexpr bool transposed(const A& a, const B& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].row != b[k].col || a[k].col != b[k].row || a[k].m != b[k].m || a[k].n != b[k].n) return false;
  return true;
}
template <class A>
constexpr bool sound(const A& a, int n, bool symmetric) {
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].row < 0 || a[k].row >= n || a[k].col < 0 || a[k].col >= n) return false;
    if (a[k].n != kXbrzCopy && (a[k].m == 0 || a[k].m >= a[k].n)) return false;
    bool mirrored = false;
    for (size_t l = 0; l < a.size(); ++l) {
      if (l != k && a[l].row == a[k].row && a[l].col == a[k].col) return false;
      if (a[l].row == a[k].col && a[l].col == a[k].row && a[l].m == a[k].m && a[l].n == a[k].n)
        mirrored = true;
    }
    if (symmetric && !mirrored) return false;
  }
  return true;
}
template <int N>
constexpr bool factor_sound() {
  return transposed(xbrz_kernel_entries<N, XbrzKernelOp::shallow>(),
                    xbrz_kernel_entries<N, XbrzKernelOp::steep>()) &&
         sound(xbrz_kernel_entries<N, XbrzKernelOp::shallow>(), N, false) &&
         sound(xbrz_kernel_entries<N, XbrzKernelOp::steep_shallow>(), N, true) &&
         sound(xbrz_kernel_entries<N, XbrzKernelOp::diagonal>(), N, true) &&
         sound(xbrz_kernel_entries<N, XbrzKernelOp::corner>(), N, true);
}
static_assert(factor_sound<2>() && factor_sound<3>() && factor_sound<4>() && factor_sound<5>() &&
              factor_sound<6>());
}  // namespace xbrz_tables
