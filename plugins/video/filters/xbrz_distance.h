#pragma once
// Colour distances of the xBRZ passes, inline for the scaling loops. Differences are measured in an
// analog YCbCr space with the BT.2020 luma coefficients; bits 16-23 take the place of red and
// bits 0-7 that of blue (in the video plugin's RGBA8 texels those are blue and red).
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "plugins/video/filters/xbrz_scale.h"

inline constexpr double kXbrzLumaWeight16 = 0.2627;  // K_R
inline constexpr double kXbrzLumaWeight0 = 0.0593;   // K_B
inline constexpr double kXbrzLumaWeight8 = (1.0 - kXbrzLumaWeight0) - kXbrzLumaWeight16;
inline constexpr double kXbrzChromaScale0 = 0.5315190815350271;   // 0.5 / (1 - K_B)
inline constexpr double kXbrzChromaScale16 = 0.6781500067815001;  // 0.5 / (1 - K_R)
static_assert(std::bit_cast<uint64_t>(kXbrzLumaWeight8) == 0x3FE5B22D0E560418ull);
inline constexpr uint32_t kXbrzDistanceTableSize = 1u << 24;

// Colour part of a distance: the three channel differences and the weight of the luma term.
inline double xbrz_colour_part(double x16, double x8, double x0, double luma_weight) {
  const double y = (kXbrzLumaWeight16 * x16 + kXbrzLumaWeight8 * x8) + kXbrzLumaWeight0 * x0;
  const double cb = kXbrzChromaScale0 * (x0 - y);
  const double cr = kXbrzChromaScale16 * (x16 - y);
  const double l = luma_weight * y;
  return std::sqrt((l * l + cb * cb) + cr * cr);
}

// alpha / 255.0 for every alpha, folded by the compiler exactly as the division would round.
inline constexpr auto kXbrzAlphaScale = [] {
  std::array<double, 256> a{};
  for (int i = 0; i < 256; ++i) a[i] = static_cast<double>(i) / 255.0;
  return a;
}();

// 255 * |a1 - a2| + min(a1, a2) * d, written so that it rounds as the passes need it to.
inline double xbrz_alpha_weighting(uint32_t pixel1, uint32_t pixel2, double d) {
  const double a1 = kXbrzAlphaScale[pixel1 >> 24];
  const double a2 = kXbrzAlphaScale[pixel2 >> 24];
  if (a1 < a2) return (a2 - a1) * 255.0 + a1 * d;
  return (a1 - a2) * 255.0 + a2 * d;
}

// Table index of a pair: each difference halved towards minus infinity after adding 255.
inline uint32_t xbrz_table_index(uint32_t pixel1, uint32_t pixel2) {
  const int d16 = static_cast<int>((pixel1 >> 16) & 0xFF) - static_cast<int>((pixel2 >> 16) & 0xFF);
  const int d8 = static_cast<int>((pixel1 >> 8) & 0xFF) - static_cast<int>((pixel2 >> 8) & 0xFF);
  const int d0 = static_cast<int>(pixel1 & 0xFF) - static_cast<int>(pixel2 & 0xFF);
  return static_cast<uint32_t>((d16 + 255) >> 1) << 16 | static_cast<uint32_t>((d8 + 255) >> 1) << 8 |
         static_cast<uint32_t>((d0 + 255) >> 1);
}

// The table, null until built. Only xbrz_distance.cpp stores it.
extern std::atomic<const float*> g_xbrz_distance_table;
// Builds the table once per process (concurrent callers wait for the builder); throws
// std::bad_alloc when its storage cannot be had, leaving it unbuilt for the next caller to retry.
const float* xbrz_distance_table_build();

inline const float* xbrz_distance_table() {
  const float* table = g_xbrz_distance_table.load(std::memory_order_acquire);
  if (table == nullptr) [[unlikely]]
    table = xbrz_distance_table_build();
  return table;
}

// Tests only: the next `count` builds fail as if the allocation had failed.
void xbrz_distance_table_fail_builds_for_testing(int count);

// Distance functors of the passes. The table ones fetch the table at their first distance, not
// before, so a pass that compares no colours leaves the table unbuilt.
struct XbrzDistanceRgb {
  const float* table = nullptr;
  explicit XbrzDistanceRgb(const XbrzConfig&) {}
  [[gnu::always_inline]] double operator()(uint32_t pixel1, uint32_t pixel2) {
    if (table == nullptr) [[unlikely]]
      table = xbrz_distance_table();
    return table[xbrz_table_index(pixel1, pixel2)];
  }
};

struct XbrzDistanceArgb {
  const float* table = nullptr;
  explicit XbrzDistanceArgb(const XbrzConfig&) {}
  [[gnu::always_inline]] double operator()(uint32_t pixel1, uint32_t pixel2) {
    if (table == nullptr) [[unlikely]]
      table = xbrz_distance_table();
    return xbrz_alpha_weighting(pixel1, pixel2, table[xbrz_table_index(pixel1, pixel2)]);
  }
};

struct XbrzDistanceYcbcr {
  double luminance_weight;
  explicit XbrzDistanceYcbcr(const XbrzConfig& config) : luminance_weight(config.luminance_weight) {}
  [[gnu::always_inline]] double operator()(uint32_t pixel1, uint32_t pixel2) const {
    const double x16 = static_cast<int>((pixel1 >> 16) & 0xFF) - static_cast<int>((pixel2 >> 16) & 0xFF);
    const double x8 = static_cast<int>((pixel1 >> 8) & 0xFF) - static_cast<int>((pixel2 >> 8) & 0xFF);
    const double x0 = static_cast<int>(pixel1 & 0xFF) - static_cast<int>(pixel2 & 0xFF);
    return xbrz_alpha_weighting(pixel1, pixel2, xbrz_colour_part(x16, x8, x0, luminance_weight));
  }
};
