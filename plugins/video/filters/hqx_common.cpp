#include "plugins/video/filters/hqx_common.h"

#include "plugins/video/filters/texfilter_hqx.h"

#include <mutex>

// Static storage: 64 MiB that live as long as the process, never allocated and never freed.
alignas(64) uint32_t hqx_yuv_table[hqx_yuv_table_size];

namespace {

std::once_flag g_built;

// Every entry is the truncated double-precision result, products rounded one by one and summed in
// this grouping: scaled-integer arithmetic gives a different table (sums that fall just below a whole
// number truncate to one less). The unit is compiled without floating-point contraction for that
// reason. The products of r and g are shared by the 256 entries of a row; that changes no rounding.
void build_table() {
  double by[256], bu[256], bv[256];
  for (int b = 0; b < 256; ++b) {
    by[b] = b * 0.114;
    bu[b] = b * 0.5;
    bv[b] = b * -0.081;
  }
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      const double ry = r * 0.299 + g * 0.587;
      const double ru = r * -0.169 + g * -0.331;
      const double rv = r * 0.5 + g * -0.419;
      uint32_t* row = hqx_yuv_table + (r << 16 | g << 8);
      for (int b = 0; b < 256; ++b) {
        const double y = ry + by[b];
        const double u = (ru + bu[b]) + 128.0;
        const double v = (rv + bv[b]) + 128.0;
        // All three lie in [0, 255.5]: truncation toward zero needs no clamp.
        const auto y8 = static_cast<uint32_t>(static_cast<int32_t>(y));
        const auto u8 = static_cast<uint32_t>(static_cast<int32_t>(u));
        const auto v8 = static_cast<uint32_t>(static_cast<int32_t>(v));
        row[b] = y8 << 16 | u8 << 8 | v8;
      }
    }
  }
}

}  // namespace

void texfilter_hqx_build_yuv_table() { std::call_once(g_built, build_table); }
