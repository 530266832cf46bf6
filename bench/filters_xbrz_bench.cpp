// Throughput of the texture scalers: source and target megapixels per second of xBRZ (factors 2 to
// 6, three colour formats) and 2xSaI over the test corpus at 64x64 and 320x240, and the build time of
// the xBRZ distance table. Usage: filters_xbrz_bench [seconds per sample, default 0.02]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/video/filters/twoxsai.h"
#include "plugins/video/filters/xbrz_distance.h"
#include "plugins/video/filters/xbrz_scale.h"
#include "tests/filters/xbrz_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Calls per second of `fn`: the best of several samples of at least `budget` seconds each, so that
// a busy machine disturbs the figure as little as possible.
template <class F>
double rate(F&& fn, double budget) {
  fn();  // warm up
  double best = 0;
  for (int sample = 0; sample < 5; ++sample) {
    long calls = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
      fn();
      ++calls;
      elapsed = seconds_since(t0);
    } while (elapsed < budget);
    best = std::max(best, calls / elapsed);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 0.02;
  const XbrzConfig config{1.0, 30.0, 3.6, 2.2, 0.0};

  const auto t0 = Clock::now();
  xbrz_distance_table();
  std::printf("xBRZ distance table build: %.1f ms (2^24 entries, 64 MiB)\n\n", 1000.0 * seconds_since(t0));

  struct Size {
    int w, h;
  } sizes[] = {{64, 64}, {320, 240}};
  const auto names = xbrz_corpus::all(1, 1);
  std::printf("%-24s %-8s", "scaler", "size");
  for (const auto& im : names) std::printf(" %12s", im.name.c_str());
  std::printf(" %10s %10s\n", "src MP/s", "trg MP/s");
  std::printf("%-24s %-8s", "", "");
  for (size_t i = 0; i < names.size(); ++i) std::printf(" %12s", "src MP/s");
  std::printf(" %10s %10s\n", "(mean)", "(mean)");

  const auto row = [&](const std::string& label, const Size& s, int factor, auto&& run) {
    const auto corpus = xbrz_corpus::all(s.w, s.h);
    std::vector<uint32_t> target(size_t(factor) * factor * s.w * s.h);
    double sum = 0;
    char size_text[16];
    std::snprintf(size_text, sizeof size_text, "%dx%d", s.w, s.h);
    std::printf("%-24s %-8s", label.c_str(), size_text);
    for (const auto& im : corpus) {
      const double mps = rate([&] { run(im, target.data()); }, budget) * s.w * s.h / 1e6;
      sum += mps;
      std::printf(" %12.2f", mps);
    }
    const double mean = sum / corpus.size();
    std::printf(" %10.2f %10.2f\n", mean, mean * factor * factor);
    std::fflush(stdout);
  };

  struct Format {
    XbrzColourFormat f;
    const char* name;
  } formats[] = {{XbrzColourFormat::argb, "argb"},
                 {XbrzColourFormat::argb_unbuffered, "argb_unbuffered"},
                 {XbrzColourFormat::rgb, "rgb"}};
  for (const Format& fmt : formats)
    for (int n = 2; n <= 6; ++n)
      for (const Size& s : sizes)
        row("xbrz " + std::to_string(n) + "x " + fmt.name, s, n,
            [&](const xbrz_corpus::Image& im, uint32_t* trg) {
              texfilter_xbrz_scale(n, im.px.data(), trg, im.w, im.h, fmt.f, config, 0, 0x7FFFFFFF);
            });
  for (const Size& s : sizes)
    row("2xsai rgba8 (clamped)", s, 2, [&](const xbrz_corpus::Image& im, uint32_t* trg) {
      texfilter_2xsai_rgba8(im.px.data(), trg, uint16_t(im.w), uint16_t(im.h), 1, 1);
    });
  return 0;
}
