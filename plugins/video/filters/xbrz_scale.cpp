// xBRZ scaling passes, one per scale factor and colour format, and the entry that checks the
// arguments and picks one.
#include "plugins/video/filters/xbrz_scale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "plugins/video/filters/xbrz_distance.h"
#include "plugins/video/filters/xbrz_kernels.h"
#include "plugins/video/filters/xbrz_rules.h"

namespace {

struct FormatRgb {
  using Distance = XbrzDistanceRgb;
  using Blend = XbrzBlendRgb;
};
struct FormatArgb {
  using Distance = XbrzDistanceArgb;
  using Blend = XbrzBlendArgb;
};
struct FormatArgbUnbuffered {
  using Distance = XbrzDistanceYcbcr;
  using Blend = XbrzBlendArgb;
};

// Source rows and clamped columns around one pixel.
struct Rows {
  const uint32_t* r[4];  // rows y-1 .. y+2, clamped to the image
};

inline Rows source_rows(const uint32_t* src, int w, int h, int y) {
  Rows rows;
  for (int k = 0; k < 4; ++k) {
    const int yy = std::clamp(y - 1 + k, 0, h - 1);
    rows.r[k] = src + static_cast<ptrdiff_t>(yy) * w;
  }
  return rows;
}

// The window of column 0; each next column shifts it left by one and reads one new column.
inline void load_window(XbrzWindow& win, const Rows& rows, int w) {
  const int c[4] = {0, 0, std::min(1, w - 1), std::min(2, w - 1)};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) win.px[k][j] = rows.r[k][c[j]];
}

inline void slide_window(XbrzWindow& win, const Rows& rows, int w, int x) {
  const int c = std::min(x + 2, w - 1);
  for (int k = 0; k < 4; ++k) {
    win.px[k][0] = win.px[k][1];
    win.px[k][1] = win.px[k][2];
    win.px[k][2] = win.px[k][3];
    win.px[k][3] = rows.r[k][c];
  }
}

// The N x N block as N rows of N stores, unrolled (the loops do not unroll well for N of 5 and 6).
template <int N>
inline void fill_block(uint32_t* block, ptrdiff_t trg_w, uint32_t colour) {
  [&]<size_t... R>(std::index_sequence<R...>) {
    const auto fill_row = [&](uint32_t* row) {
      [&]<size_t... C>(std::index_sequence<C...>) { ((row[C] = colour), ...); }
      (std::make_index_sequence<N>());
    };
    (fill_row(block + static_cast<ptrdiff_t>(R) * trg_w), ...);
  }
  (std::make_index_sequence<N>());
}

template <int N, class Format, int Rot>
inline void blend_rotation(const XbrzWindow& win, XbrzBlendInfo info, const XbrzConfig& config,
                           typename Format::Distance& dist, const XbrzOutputBlock& out) {
  const XbrzDecision d = xbrz_decide_corner<Rot>(win, info, config, dist);
  if (d.blend) xbrz_apply_kernel<N, Rot, typename Format::Blend>(d.op, d.colour, out);
}

template <int N, class Format>
void xbrz_scale_pass(const uint32_t* src, uint32_t* trg, int w, int h, const XbrzConfig& config, int y_first,
                     int y_last) {
  const int y0 = std::max(y_first, 0);
  const int y1 = std::min(y_last, h);
  if (y0 >= y1) return;

  typename Format::Distance dist(config);
  const ptrdiff_t trg_w = static_cast<ptrdiff_t>(N) * w;

  // The row buffer borrows the last w bytes of the last target row this call writes. The offset is
  // taken in 64 bits: 4 * N^2 * w * y1 passes 2^31 for targets beyond 2^29 pixels.
  uint8_t* row_buf = reinterpret_cast<uint8_t*>(trg) +
                     (static_cast<ptrdiff_t>(4) * N * trg_w * y1 - static_cast<ptrdiff_t>(w));
  std::memset(row_buf, 0, static_cast<size_t>(w));

  XbrzWindow win;
  if (y0 > 0) {
    // Derive from the source what the rows above would have left in the buffer.
    const Rows rows = source_rows(src, w, h, y0 - 1);
    load_window(win, rows, w);
    for (int x = 0; x < w; ++x) {
      if (x > 0) slide_window(win, rows, w, x);
      xbrz_seed_row_buffer(row_buf, x, w, xbrz_classify_corners(win, config, dist));
    }
  }

  for (int y = y0; y < y1; ++y) {
    const Rows rows = source_rows(src, w, h, y);
    uint32_t* block_row = trg + static_cast<ptrdiff_t>(N) * y * trg_w;
    uint8_t carried = 0;
    load_window(win, rows, w);
    for (int x = 0; x < w; ++x) {
      if (x > 0) slide_window(win, rows, w, x);
      // Merge before the fill: in the call's last row the block may cover this column's entry.
      const XbrzBlendInfo info =
          xbrz_merge_corner_result(row_buf, x, w, carried, xbrz_classify_corners(win, config, dist));

      const uint32_t colour = win.at(0, 0);
      uint32_t* block = block_row + static_cast<ptrdiff_t>(N) * x;
      fill_block<N>(block, trg_w, colour);
      if (info == 0) continue;

      const XbrzOutputBlock out{block, static_cast<int32_t>(trg_w)};
      blend_rotation<N, Format, 0>(win, info, config, dist, out);
      blend_rotation<N, Format, 1>(win, info, config, dist, out);
      blend_rotation<N, Format, 2>(win, info, config, dist, out);
      blend_rotation<N, Format, 3>(win, info, config, dist, out);
    }
  }
}

using PassFn = void (*)(const uint32_t*, uint32_t*, int, int, const XbrzConfig&, int, int);

template <class Format>
PassFn pass_for(uint64_t factor) {
  switch (factor) {
    case 2:
      return &xbrz_scale_pass<2, Format>;
    case 3:
      return &xbrz_scale_pass<3, Format>;
    case 4:
      return &xbrz_scale_pass<4, Format>;
    case 5:
      return &xbrz_scale_pass<5, Format>;
    default:
      return &xbrz_scale_pass<6, Format>;
  }
}

constexpr int64_t kMaxPixels = std::numeric_limits<int32_t>::max();

}  // namespace

bool xbrz_target_fits(uint64_t factor, int32_t src_width, int32_t src_height) {
  if (src_height <= 0 || src_width <= 0 || factor < 2 || factor > 6) return false;
  const int64_t n = static_cast<int64_t>(factor);
  const int64_t tw = static_cast<int64_t>(src_width) * n;
  if (tw > kMaxPixels) return false;
  if (tw > kMaxPixels / n) return false;
  return static_cast<int64_t>(src_height) * n <= kMaxPixels / tw;
}

XbrzStatus texfilter_xbrz_scale(uint64_t factor, const uint32_t* src, uint32_t* trg, int32_t src_width,
                                int32_t src_height, XbrzColourFormat colour_format, const XbrzConfig& config,
                                int32_t y_first, int32_t y_last) {
  if (src == nullptr || trg == nullptr || !xbrz_target_fits(factor, src_width, src_height))
    return XbrzStatus::rejected;
  PassFn pass = nullptr;
  switch (colour_format) {
    case XbrzColourFormat::rgb:
      pass = pass_for<FormatRgb>(factor);
      break;
    case XbrzColourFormat::argb:
      pass = pass_for<FormatArgb>(factor);
      break;
    case XbrzColourFormat::argb_unbuffered:
      pass = pass_for<FormatArgbUnbuffered>(factor);
      break;
    default:
      return XbrzStatus::rejected;
  }
  try {
    pass(src, trg, src_width, src_height, config, y_first, y_last);
  } catch (const std::bad_alloc&) {
    // The distance table could not be built. The render thread must not die of it: the caller
    // uploads the unfiltered texture, and the next call tries the build again.
    return XbrzStatus::out_of_memory;
  }
  return XbrzStatus::ok;
}
