// Speed of the RSP plugin's audio interpreter on a game-like table-1 task: 16 voices, each ADPCM-
// decoded, resampled at a non-unit pitch and envelope-mixed into dry and wet pairs with moving
// volumes; then the dry pair is interleaved and saved. One task is one 60 Hz frame of 32 kHz stereo.
// Prints tasks per second, the factor over real time and ns per output sample per command kind; then
// table 2's filter in ns per sample, the image task in macroblocks per second and MP3 synthesis in
// granules per second.
//
// Usage: rsp_audio_bench [tasks]   (default 3000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "plugins/rsp/orvo_rsp.h"
#include "tests/support/fake_rsp_host.h"

namespace {

namespace fh = fake_rsp_host;
using Command = std::pair<uint32_t, uint32_t>;

constexpr uint32_t op(uint32_t number, uint32_t rest = 0) {
  return number << 24 | (rest & 0xFFFFFF);
}

constexpr int VOICES = 16;
constexpr uint32_t FRAME_SAMPLES = 544;  // 32000 / 60 rounded up to whole blocks of 16 samples
constexpr uint32_t FRAME_BYTES = 2 * FRAME_SAMPLES;
constexpr uint32_t UCODE_DATA = 0x1000, LIST = 0x2000;
constexpr uint32_t SAMPLES = 0x100000;  // compressed voice data, 0x1000 bytes per voice
constexpr uint32_t BOOKS = 0x200000, STATES = 0x210000, OUTPUT = 0x300000;

// Working buffer layout.
constexpr uint32_t COMPRESSED = 0x0000, DECODED = 0x0400, RESAMPLED = 0x1000;
constexpr uint32_t DRY_R = 0x2000, DRY_L = 0x2800, WET_R = 0x3000, WET_L = 0x3800, MIXED = 0x4000;

enum Kind { ALL, ADPCM, RESAMPLE, ENVELOPE };

std::vector<Command> make_list(Kind kind) {
  std::vector<Command> l;
  if (kind == ALL || kind == ENVELOPE) {
    for (uint32_t o : {DRY_R, DRY_L, WET_R, WET_L}) l.push_back({op(2, o), FRAME_BYTES});
  }
  for (int v = 0; v < VOICES; ++v) {
    const uint32_t pitch = 0x5000 + 0x300 * uint32_t(v);  // 0.625 to 1.0 of the input rate, doubled
    const uint32_t decoded_bytes = ((FRAME_SAMPLES * 2 * pitch >> 15) + 8 + 31) & ~31u;
    const uint32_t state = STATES + 0x100 * uint32_t(v);
    if (kind == ALL || kind == ADPCM) {
      l.push_back({op(11, 0x40), BOOKS + 0x40 * uint32_t(v)});
      l.push_back({op(8, COMPRESSED), 0x0000 << 16 | 0x300});
      l.push_back({op(4), SAMPLES + 0x1000 * uint32_t(v)});
      l.push_back({op(8, COMPRESSED), DECODED << 16 | decoded_bytes});
      l.push_back({op(1), state});
    }
    if (kind == ALL || kind == RESAMPLE) {
      l.push_back({op(8, DECODED + 32), RESAMPLED << 16 | FRAME_BYTES});
      l.push_back({op(5, pitch), state + 0x40});
    }
    if (kind == ALL || kind == ENVELOPE) {
      const uint16_t target_l = uint16_t(0x2000 + 0x200 * v), target_r = uint16_t(0x6000 - 0x200 * v);
      l.push_back({op(9, 0x80000 | 0x7000), 0x3000});  // dry and wet gains
      l.push_back({op(9, 0x60000 | 0x4000), 0});       // left and right start volumes
      l.push_back({op(9, 0x40000 | 0x4000), 0});
      l.push_back({op(9, 0x20000 | target_l), 0xFE00});   // left falls toward its target
      l.push_back({op(9, 0x00000 | target_r), 0x10200});  // right rises
      l.push_back({op(8, RESAMPLED), DRY_R << 16 | FRAME_BYTES});
      l.push_back({op(8, 0x80000 | DRY_L), WET_R << 16 | WET_L});
      // Each voice starts its envelope in the first frame and continues from its record afterwards.
      l.push_back({op(3, 0x80000), state + 0x80});
    }
  }
  if (kind == ALL) {
    l.push_back({op(8, 0), MIXED << 16 | FRAME_BYTES});
    l.push_back({op(13), DRY_R << 16 | DRY_L});
    l.push_back({op(8, 0), MIXED << 16 | (2 * FRAME_BYTES)});
    l.push_back({op(6), OUTPUT});
  }
  return l;
}

void setup_memory() {
  fh::clear();
  orvo_rsp_testing::reset_state();
  orvo_rsp_attach(fh::record());
  fh::rdram_w32(UCODE_DATA, 1);
  fh::rdram_w32(UCODE_DATA + 0x30, 0xF0000F00);
  // Stable predictors (a damped second-order filter) and noise-like compressed frames.
  for (int v = 0; v < VOICES; ++v) {
    for (int p = 0; p < 2; ++p) {
      const int16_t book1[8] = {-1400, -2100, -2300, -2100, -1700, -1200, -700, -300};
      const int16_t book2[8] = {3000, 2900, 2500, 1900, 1300, 800, 400, 100};
      for (int i = 0; i < 8; ++i) {
        fh::rdram_w16(BOOKS + 0x40 * v + 32 * p + 2 * i, book1[i]);
        fh::rdram_w16(BOOKS + 0x40 * v + 32 * p + 16 + 2 * i, book2[i]);
      }
    }
    uint32_t seed = 12345u + uint32_t(v);
    for (uint32_t i = 0; i < 0x1000; ++i) {
      seed = seed * 1103515245 + 12345;
      uint8_t b = uint8_t(seed >> 16);
      fh::rdram_w8(SAMPLES + 0x1000 * uint32_t(v) + i, i % 9 == 0 ? uint8_t(0x80 | (b & 1)) : b);
    }
  }
}

void load_list(const std::vector<Command>& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    fh::rdram_w32(LIST + 8 * uint32_t(i), l[i].first);
    fh::rdram_w32(LIST + 8 * uint32_t(i) + 4, l[i].second);
  }
  fh::Task t;
  t.type = 2;
  t.ucode_data = UCODE_DATA;
  t.data_ptr = LIST;
  t.data_size = uint32_t(8 * l.size());
  fh::set_task(t);
}

double seconds_for(int tasks) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < tasks; ++i) orvo_rsp_do_rsp_cycles(100);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int tasks = argc > 1 ? std::atoi(argv[1]) : 3000;
  if (tasks <= 0) return 2;

  setup_memory();
  auto full = make_list(ALL);
  load_list(full);
  orvo_rsp_do_rsp_cycles(100);  // warm up: the envelopes' records are written
  const double s = seconds_for(tasks);
  const double per_second = tasks / s;
  std::printf("rsp_audio_bench: %d tasks of %zu commands (16 voices, %u stereo samples at 32 kHz)\n", tasks,
              full.size(), FRAME_SAMPLES);
  std::printf("  %.0f tasks/s, %.1fx real time (60 tasks/s), %.1f us per task\n", per_second, per_second / 60,
              1e6 * s / tasks);

  struct Part {
    Kind kind;
    const char* name;
  } parts[] = {{ADPCM, "adpcm_decode (+ codebook, load)"},
               {RESAMPLE, "resample"},
               {ENVELOPE, "envelope_mix (+ volumes)"}};
  for (const Part& p : parts) {
    setup_memory();
    load_list(make_list(p.kind));
    orvo_rsp_do_rsp_cycles(100);
    const double ps = seconds_for(tasks);
    std::printf("  %-32s %.2f ns per output sample per voice\n", p.name,
                1e9 * ps / (double(tasks) * VOICES * FRAME_SAMPLES));
  }

  // Table 2's filter: one set-up, then 16 voices of one frame each.
  setup_memory();
  fh::rdram_w32(UCODE_DATA + 0x30, 0);  // table 2
  for (uint32_t i = 0; i < 16; ++i) fh::rdram_w16(BOOKS + 2 * i, int16_t(3000 - 400 * int(i)));
  std::vector<Command> filter = {{op(7, 0x020000 | FRAME_BYTES), BOOKS}};
  for (int v = 0; v < VOICES; ++v) filter.push_back({op(7, RESAMPLED), STATES + 0x100 * uint32_t(v)});
  load_list(filter);
  orvo_rsp_do_rsp_cycles(100);
  const double fs = seconds_for(tasks);
  std::printf("  %-32s %.2f ns per sample\n", "filter (table 2)",
              1e9 * fs / (double(tasks) * VOICES * FRAME_SAMPLES));

  // The image task: 40 macroblocks of six blocks (a 320 × 32 strip) per task.
  setup_memory();
  uint8_t* r = reinterpret_cast<uint8_t*>(fh::state().rdram);
  for (uint32_t i = 0; i < 743; ++i) r[0x10000 + i] = 0xFF;
  r[0x10000 + 743] = 227;  // the decoder's microcode sum, 189692
  const int16_t u[30] = {1,      0x4000, 0x4000, 2048, 64,     2,     1,     1,     0x2000, 0x1600,
                         0x5B00, 0x7100, 255,    0,    0x2000, 128,   23170, 4520,  19266,  12873,
                         19266,  22725,  0,      0,    23170,  12540, 30274, 12540, 30274,  0};
  for (uint32_t j = 0; j < 30; ++j) fh::rdram_w16(0x11000 + 2 * j, u[j]);
  for (uint32_t i = 0; i < 3 * 64; ++i) fh::rdram_w16(0x13000 + 2 * i, int16_t(1 + i % 7));
  const uint32_t MACROBLOCKS = 40;
  for (uint32_t i = 0; i < 768 * MACROBLOCKS; i += 2)
    fh::rdram_w16(0x20000 + i, int16_t((i * 37) % 200 - 100));
  const uint32_t record[6] = {0x20000, MACROBLOCKS, 2, 0x13000, 0x13080, 0x13100};
  for (uint32_t i = 0; i < 6; ++i) fh::rdram_w32(0x12000 + 4 * i, record[i]);
  fh::Task image;
  image.type = 4, image.ucode = 0x10000, image.ucode_size = 2 * 744, image.ucode_data = 0x11000;
  image.data_ptr = 0x12000, image.data_size = 24;
  fh::set_task(image);
  const int image_tasks = tasks / 10 > 0 ? tasks / 10 : 1;
  const double js = seconds_for(image_tasks);
  std::printf("  %-32s %.0f macroblocks/s\n", "image task (mode 2)", image_tasks * MACROBLOCKS / js);

  // MP3 synthesis: one table-3 task of one command 7 per granule, the FIFO position carried on as a
  // game does. A granule is 576 samples, 1/76.5625 s at 44.1 kHz.
  setup_memory();
  fh::rdram_w32(UCODE_DATA, 0);  // table 3
  const uint32_t GRANULE = 0x400000;
  const int granules = tasks * 2;
  uint32_t p = 0;
  auto m0 = std::chrono::steady_clock::now();
  for (int g = 0; g < granules; ++g) {
    for (uint32_t i = 0; i < 576; ++i) fh::rdram_w16(GRANULE + 8 + 2 * i, int16_t((i * 131 + g) % 400 - 200));
    fh::rdram_w32(GRANULE, 0x00010000), fh::rdram_w32(GRANULE + 4, 0x00010000);
    load_list({{op(7, p), GRANULE}});
    orvo_rsp_do_rsp_cycles(100);
    p = (p - 36) & 0x1E;
  }
  const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
  std::printf("  %-32s %.0f granules/s, %.1fx real time\n", "MP3 synthesis (table 3)", granules / ms,
              granules / ms / (44100.0 / 576));
  return 0;
}
