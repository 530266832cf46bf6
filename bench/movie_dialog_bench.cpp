// The movie dialog's path step (the header and every sample read through the core's movie reader,
// then the table built) on a movie of 1,000,000 samples: it runs at every change of the path field, so
// it should stay well under 50 ms for typing to feel smooth.
//
//   movie_dialog_bench [samples] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/core_api.h"
#include "core/vcr/movie_file.h"
#include "frontend/views/movie_dialog.h"
#include "tests/support/test_paths.h"

// A generated movie is written to disk once, then each run times two things:
// MovieDialog::read_movie on the file, and build_rows alone on the samples still in memory. The
// difference between the two medians is roughly the cost of reading the file.
int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1'000'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;

  CoreVCRMovieHeader h = movie_default_header();
  h.magic = movie_magic;
  h.version = movie_version;
  h.num_controllers = 1;
  h.vis_per_second = 60;
  h.length_samples = count;
  // Two VIs per sample plus 1000, so the default 1,000,000 samples give 2,001,000.
  h.length_vis = count * 2 + 1000;
  h.start_flags = movie_start_from_reset;
  h.controller_flags = movie_controller_present(0);
  std::strcpy(h.rom_name, "QUILLON DEMO");
  std::vector<CoreButtons> samples(count);
  uint32_t x = 12345;
  for (CoreButtons& s : samples) {
    // A linear congruential generator with a fixed seed, so equal counts produce equal inputs. The
    // shift drops the low bits, which repeat with short periods, and the mask keeps bits 0 to 13
    // and 16 to 23.
    x = x * 1103515245u + 12345u;
    s.value = (x >> 8) & 0x00FF3FFFu;
  }
  const auto path = test_paths::scratch_dir("movie-dialog-bench") / "long.qmv";
  if (!write_movie_impl(h, samples, path, true)) {
    std::fprintf(stderr, "could not write %s\n", path.string().c_str());
    return 1;
  }

  CoreCtx core;
  core.vcr_parse_header = [](std::filesystem::path p, CoreVCRMovieHeader* out) {
    return vcr_parse_header(p, out);
  };
  core.vcr_read_inputs = [](std::filesystem::path p, std::vector<CoreButtons>& out) {
    return vcr_read_inputs(p, out);
  };
  // A fixed name, and the same one handed to build_rows below, so both timings use the same
  // country text.
  core.vr_country_code_to_country_name = [](uint16_t) { return std::string("USA"); };

  std::vector<double> step_ms, rows_ms;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    const auto info = MovieDialog::read_movie(core, path);
    step_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    // A failed read, or a table without exactly 30 rows, ends the benchmark with exit code 1, so
    // no figures are printed for it.
    if (!info || info->rows.size() != 30) {
      std::fprintf(stderr, "the movie did not read\n");
      return 1;
    }
    t = Clock::now();
    const auto rows = MovieDialog::build_rows(h, samples, "USA");
    rows_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  // Sorted so that the middle element is the median and the last one the worst. With 20 runs,
  // index 10 is the upper of the two middle values.
  std::sort(step_ms.begin(), step_ms.end());
  std::sort(rows_ms.begin(), rows_ms.end());
  fmt::print("path step, {} samples: median {:.2f} ms, worst {:.2f} ms (aim: under 50 ms)\n", count,
             step_ms[step_ms.size() / 2], step_ms.back());
  fmt::print("  of which the table: median {:.2f} ms\n", rows_ms[rows_ms.size() / 2]);
  std::filesystem::remove(path);
  return 0;
}
