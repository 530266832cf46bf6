// The xBRZ distance table: 2^24 single-precision colour distances, one per triple of halved channel
// differences, built once per process at the first table distance and then only read.
//
// The table is never released. A scaler may still be running on the render thread while static
// destructors or exit handlers run, so freeing it at exit could pull the memory out from under a
// pass; the operating system takes the 64 MiB back when the process ends.
#include "plugins/video/filters/xbrz_distance.h"

#include <memory>
#include <mutex>
#include <new>

std::atomic<const float*> g_xbrz_distance_table{nullptr};

namespace {
std::mutex g_build_mutex;
std::atomic<int> g_failing_builds{0};

void fill_table(float* table) {
  for (uint32_t i = 0; i < kXbrzDistanceTableSize; ++i) {
    const double x16 = 2.0 * static_cast<double>((i >> 16) & 0xFF) - 255.0;
    const double x8 = 2.0 * static_cast<double>((i >> 8) & 0xFF) - 255.0;
    const double x0 = 2.0 * static_cast<double>(i & 0xFF) - 255.0;
    table[i] = static_cast<float>(xbrz_colour_part(x16, x8, x0, 1.0));
  }
}
}  // namespace

const float* xbrz_distance_table_build() {
  // A thread that finds the table missing waits here while another builds it; if that build fails,
  // the next waiter tries again, so no caller ever reads a partly built table.
  std::lock_guard lock(g_build_mutex);
  if (const float* table = g_xbrz_distance_table.load(std::memory_order_acquire)) return table;
  if (g_failing_builds.load() > 0) {
    g_failing_builds.fetch_sub(1);
    throw std::bad_alloc();
  }
  std::unique_ptr<float[]> table(new (std::nothrow) float[kXbrzDistanceTableSize]);
  if (!table) throw std::bad_alloc();
  fill_table(table.get());
  const float* built = table.release();
  g_xbrz_distance_table.store(built, std::memory_order_release);
  return built;
}

void xbrz_distance_table_fail_builds_for_testing(int count) { g_failing_builds.store(count); }

bool xbrz_distance_table_built() { return g_xbrz_distance_table.load(std::memory_order_acquire) != nullptr; }

double xbrz_distance_rgb(uint32_t pixel1, uint32_t pixel2) {
  return xbrz_distance_table()[xbrz_table_index(pixel1, pixel2)];
}

double xbrz_distance_argb(uint32_t pixel1, uint32_t pixel2) {
  return xbrz_alpha_weighting(pixel1, pixel2, xbrz_distance_table()[xbrz_table_index(pixel1, pixel2)]);
}

double xbrz_distance_ycbcr(uint32_t pixel1, uint32_t pixel2, double luminance_weight) {
  XbrzConfig config;
  config.luminance_weight = luminance_weight;
  return XbrzDistanceYcbcr(config)(pixel1, pixel2);
}
