// Speed of the Hqx scalers: megapixels of source per second for each factor on small and screen-sized
// images of three kinds, and the time to build the YUV table.
#include "plugins/video/filters/texfilter_hqx.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Scaler = void (*)(const uint32_t*, uint32_t, uint32_t*, uint32_t, int32_t, int32_t);

uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// uniform: one colour; edges: 8 x 8 tiles of four colours crossed by diagonal lines, like pixel art;
// noise: every pixel random.
std::vector<uint32_t> make_image(const char* kind, int w, int h) {
  static constexpr uint32_t palette[4] = {0xFF2050A0u, 0xFFE0C080u, 0xFF30A040u, 0xFFF0F0F0u};
  std::vector<uint32_t> img(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t& p = img[static_cast<size_t>(y) * w + x];
      if (kind[0] == 'u') {
        p = 0xFF808080u;
      } else if (kind[0] == 'e') {
        uint32_t tile = static_cast<uint32_t>((x / 8) * 7919 + (y / 8) * 104729);
        p = (x + y) % 16 == 0 ? 0xFF000000u : palette[xorshift(tile) & 3];
      } else {
        p = xorshift(seed);
      }
    }
  return img;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main() {
  const auto t0 = Clock::now();
  texfilter_hqx_build_yuv_table();
  const double build = seconds_since(t0);
  const auto t1 = Clock::now();
  texfilter_hqx_build_yuv_table();
  const double rebuild = seconds_since(t1);
  std::printf("YUV table build: %.1f ms (second call %.3f ms)\n\n", build * 1e3, rebuild * 1e3);

  struct Entry {
    const char* name;
    Scaler f;
    int factor;
  };
  const Entry scalers[] = {{"hq2x", texfilter_hq2x, 2}, {"hq3x", texfilter_hq3x, 3}, {"hq4x", texfilter_hq4x, 4}};
  const int sizes[][2] = {{64, 64}, {320, 240}};
  const char* kinds[] = {"uniform", "edges", "noise"};

  std::printf("| scaler | size    | image   | source Mpx/s | target Mpx/s |\n");
  std::printf("|--------|---------|---------|--------------|--------------|\n");
  uint32_t checksum = 0;
  for (const Entry& s : scalers)
    for (const auto& size : sizes)
      for (const char* kind : kinds) {
        const int w = size[0], h = size[1];
        const std::vector<uint32_t> src = make_image(kind, w, h);
        std::vector<uint32_t> dst(src.size() * s.factor * s.factor);
        const uint32_t pitch = 4u * w;
        s.f(src.data(), pitch, dst.data(), pitch * s.factor, w, h);  // warm the table's cache lines
        // The best of five trials: the machine may be busy with other work.
        double mpx = 0;
        for (int trial = 0; trial < 5; ++trial) {
          long runs = 0;
          const auto start = Clock::now();
          double elapsed = 0;
          do {
            s.f(src.data(), pitch, dst.data(), pitch * s.factor, w, h);
            ++runs;
            elapsed = seconds_since(start);
          } while (elapsed < 0.05 || runs < 3);
          const double rate = static_cast<double>(w) * h * runs / elapsed / 1e6;
          if (rate > mpx) mpx = rate;
        }
        checksum += dst[dst.size() / 2];
        char dims[16];
        std::snprintf(dims, sizeof dims, "%dx%d", w, h);
        std::printf("| %-6s | %-7s | %-7s | %12.1f | %12.1f |\n", s.name, dims, kind, mpx,
                    mpx * s.factor * s.factor);
      }
  std::printf("\n(checksum %08x)\n", checksum);
  return 0;
}
