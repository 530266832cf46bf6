// The texture cache and the combiner selection on the render thread's hot paths, over an OpenGL
// table whose functions do nothing (the cache's own cost, not the driver's): a texcache_update hit
// (32 x 32 RGBA16, 64 x 64 CI8; 1, 64 and 512 textures cached), a miss (convert, filter, upload) of
// a 64 x 64 texture per filter and factor, and a combiner_select hit.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/filters/texfilter_hqx.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_config.h"
#include "tests/video/support/noop_gl.h"

namespace {

// Nanoseconds per call of f, the best of five samples of at least 0.2 s.
template <class F>
double ns_per_call(F f) {
  double best = 1e30;
  for (int sample = 0; sample < 5; ++sample) {
    long count = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      for (int i = 0; i < 64; ++i) f();
      count += 64;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.2);
    best = std::min(best, seconds * 1e9 / double(count));
  }
  return best;
}

struct Shape {
  const char* name;
  uint32_t format, size, line, lrs, lrt, image_bytes;
};
const Shape kRgba16 = {"32 x 32 RGBA16", TEXEL_RGBA, TEXEL_16BIT, 8, 31, 31, 2048};
const Shape kCi8 = {"64 x 64 CI8", TEXEL_CI, TEXEL_8BIT, 8, 63, 63, 4096};

void set_shape(const Shape& s) {
  rdp_set_tile(0, s.format, s.size, s.line, 0, 0, 0, 0, 0, 0, 0, 0);
  rdp_set_tile_size(0, 0, 0, s.lrs << 2, s.lrt << 2);
  // The CI8 texture fills texture memory: sized by its 64 x 64 load.
  rdp_set_tile(7, s.format, s.size, s.line, 0, 0, 0, 0, 0, 0, 0, 0);
  rdp.tiles[7].lrs = s.lrs, rdp.tiles[7].lrt = s.lrt;
  rdp.load_tile = &rdp.tiles[7];
  rdp.loaded_by_tile = 1;
}

void fresh_cache(int32_t filter, int32_t scale, uint32_t budget) {
  texcache_destroy();
  video_config.texture_filter = filter;
  video_config.filter_scale = scale;
  video_config.texture_cache_size = budget;
  texcache_init();
}

void hits(const Shape& shape) {
  for (uint32_t cached : {1u, 64u, 512u}) {
    fresh_cache(FILTER_NONE, 2, 1u << 30);
    set_shape(shape);
    std::vector<std::vector<uint8_t>> images(cached, std::vector<uint8_t>(shape.image_bytes));
    for (uint32_t k = 0; k < cached; ++k) {
      for (uint32_t i = 0; i < shape.image_bytes; ++i) images[k][i] = uint8_t(i * 13 + k * 7 + (k >> 8));
      std::memcpy(rdp.tmem, images[k].data(), shape.image_bytes);
      texcache_update(0);
    }
    // The same texture again: found at the newest end after its first bind.
    const double same = ns_per_call([] { texcache_update(0); });
    // Every texture in turn: each is the oldest when it is looked up (the walk's worst case; the
    // time includes copying its bytes into texture memory, measured alone beside it).
    uint32_t k = 0;
    const double turn = ns_per_call([&] {
      std::memcpy(rdp.tmem, images[k].data(), shape.image_bytes);
      texcache_update(0);
      if (++k == cached) k = 0;
    });
    const double copy = ns_per_call([&] {
      std::memcpy(rdp.tmem, images[k].data(), shape.image_bytes);
      if (++k == cached) k = 0;
      asm volatile("" ::: "memory");
    });
    std::printf("hit  %-15s %4u cached: same %8.0f ns   in turn %8.0f ns (copy %5.0f ns)\n", shape.name,
                cached, same, turn, copy);
  }
}

void misses() {
  struct Mode {
    const char* name;
    int32_t filter, scale;
  } const modes[] = {{"None", FILTER_NONE, 2},    {"2xSaI x2", FILTER_2XSAI, 2}, {"xBRZ x2", FILTER_XBRZ, 2},
                     {"xBRZ x3", FILTER_XBRZ, 3}, {"xBRZ x4", FILTER_XBRZ, 4},   {"xBRZ x5", FILTER_XBRZ, 5},
                     {"xBRZ x6", FILTER_XBRZ, 6}, {"Hqx x2", FILTER_HQX, 2},     {"Hqx x3", FILTER_HQX, 3},
                     {"Hqx x4", FILTER_HQX, 4}};
  const Shape shape = {"64 x 64 I8", TEXEL_I, TEXEL_8BIT, 8, 63, 63, 4096};
  for (const Mode& m : modes) {
    fresh_cache(m.filter, m.scale, 0);  // budget 0: each miss evicts the last one
    set_shape(shape);
    for (uint32_t i = 0; i < 4096; ++i) rdp.tmem[i] = uint8_t(i * 29);
    uint32_t n = 0;
    // Warm: the xBRZ distance table is built at its first use.
    for (int i = 0; i < 3; ++i) {
      ++n;
      std::memcpy(rdp.tmem, &n, 4);
      texcache_update(0);
    }
    const double t = [&] {
      // Each call a new texture: one changed texel.
      double best = 1e30;
      for (int sample = 0; sample < 3; ++sample) {
        long count = 0;
        const auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        do {
          ++n;
          std::memcpy(rdp.tmem, &n, 4);
          texcache_update(0);
          ++count;
          seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (seconds < 0.3);
        best = std::min(best, seconds * 1e6 / double(count));
      }
      return best;
    }();
    const CachedTexture* c = texcache_current[0];
    uint32_t f = 1;
    while (uint64_t(c->gl_width) * c->gl_height * 4 * f * f < c->bytes) ++f;
    std::printf("miss 64 x 64 %-9s %9.1f us  (%u x %u uploaded)\n", m.name, t, c->gl_width * f,
                c->gl_height * f);
  }
}

void selections() {
  combiner_init();
  rdp.other_mode_high = CYCLE_TWO << 20;
  // 64 modes in the tree; the one selected lies at its depth.
  for (uint64_t k = 0; k < 64; ++k) combiner_select(0x00FFFFFFFFFCF279ull ^ (k * 0x9E3779B97F4A7C15ull >> 8));
  const uint64_t mode = 0x00FFFFFFFFFCF279ull ^ (37 * 0x9E3779B97F4A7C15ull >> 8);
  const double t = ns_per_call([&] { combiner_select(mode); });
  std::printf("combiner_select hit, 64 modes: %6.1f ns\n", t);
  combiner_destroy();
}

}  // namespace

int main() {
  noop_gl::load(false);
  texfilter_hqx_build_yuv_table();
  rdp_reset();
  geom.texture.tile0 = &rdp.tiles[0];
  geom.texture.tile1 = &rdp.tiles[1];
  hits(kRgba16);
  hits(kCi8);
  misses();
  selections();
  texcache_destroy();
  return 0;
}
