// Resampling: a 4-tap interpolating filter read at a fractional rate, its four history samples and
// fractional position carried between commands in a state block in RDRAM.
#include <cstring>

#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

AudioState& S = g_audio;

// Entries 0-31 of the filter table; entry 63 - i is entry i with its coefficients reversed.
constexpr int16_t HALF_TABLE[32][4] = {
    {3129, 26285, 3398, -33},   {2873, 26262, 3679, -40},   {2628, 26217, 3971, -48},
    {2394, 26150, 4276, -56},   {2173, 26061, 4592, -65},   {1963, 25950, 4920, -74},
    {1764, 25817, 5260, -84},   {1576, 25663, 5611, -95},   {1399, 25487, 5974, -106},
    {1233, 25291, 6347, -118},  {1077, 25075, 6732, -130},  {932, 24838, 7127, -143},
    {796, 24583, 7532, -156},   {671, 24309, 7947, -170},   {554, 24016, 8371, -184},
    {446, 23706, 8804, -198},   {347, 23379, 9246, -212},   {257, 23036, 9696, -226},
    {174, 22678, 10153, -240},  {99, 22304, 10618, -254},   {31, 21917, 11088, -268},
    {-30, 21517, 11564, -280},  {-84, 21104, 12045, -293},  {-132, 20679, 12531, -304},
    {-173, 20244, 13020, -314}, {-210, 19799, 13512, -323}, {-241, 19345, 14006, -330},
    {-267, 18882, 14501, -336}, {-289, 18413, 14997, -340}, {-306, 17937, 15493, -341},
    {-320, 17456, 15988, -340}, {-330, 16970, 16480, -337},
};

struct FilterTable {
  int16_t c[64][4];
};

constexpr FilterTable make_filter_table() {
  FilterTable t{};
  for (int i = 0; i < 32; ++i)
    for (int k = 0; k < 4; ++k) {
      t.c[i][k] = HALF_TABLE[i][k];
      t.c[63 - i][k] = HALF_TABLE[i][3 - k];
    }
  return t;
}

constexpr FilterTable FILTER = make_filter_table();

struct Resample {
  uint32_t src, dst;  // sample indices
  uint32_t outputs;
  uint32_t pitch;
  uint32_t state;
  bool init;
  bool exact_sum;  // table 1 sums the products before shifting; the others shift each
};

// The filter over one run of outputs; Samples reads and writes buffer samples by index.
template <typename Samples>
uint32_t filter_run(Samples x, uint32_t s, uint32_t& f, const Resample& r) {
  uint32_t d = r.dst;
  for (uint32_t n = 0; n < r.outputs; ++n) {
    const int16_t* c = FILTER.c[f >> 10];
    int32_t x0 = x.get(s), x1 = x.get(s + 1), x2 = x.get(s + 2), x3 = x.get(s + 3);
    int32_t y;
    if (r.exact_sum) {
      y = int32_t(uint32_t(c[0] * x0) + uint32_t(c[1] * x1) + uint32_t(c[2] * x2) + uint32_t(c[3] * x3)) >>
          15;
    } else {
      y = (c[0] * x0 >> 15) + (c[1] * x1 >> 15) + (c[2] * x2 >> 15) + (c[3] * x3 >> 15);
    }
    x.set(d, clamp16(y));
    ++d;
    f += 2 * r.pitch;
    s += f >> 16;
    f &= 0xFFFF;
  }
  return s;
}

// Sample k of the buffer wherever it lies (offsets wrap at 65536).
struct WrappingSamples {
  Mem b;
  int16_t get(uint32_t k) const { return b.s16(2 * k); }
  void set(uint32_t k, int16_t v) const { b.set_s16(2 * k, v); }
};
// Sample k as the 16-bit host element k ^ 1, for runs known to lie inside the buffer.
struct DirectSamples {
  uint8_t* base;
  int16_t get(uint32_t k) const {
    int16_t v;
    std::memcpy(&v, base + 2 * (k ^ 1), 2);
    return v;
  }
  void set(uint32_t k, int16_t v) const { std::memcpy(base + 2 * (k ^ 1), &v, 2); }
};

void resample(const Resample& r) {
  Mem b = abuf();
  const WrappingSamples wrapping{b};
  uint32_t s = r.src - 4;
  uint32_t f;
  if (r.init) {
    for (uint32_t k = 0; k < 4; ++k) wrapping.set(s + k, 0);
    f = 0;
  } else {
    for (uint32_t k = 0; k < 4; ++k) wrapping.set(s + k, g_rdram.s16(r.state + 2 * k));
    f = g_rdram.raw16(r.state + 10);
  }
  // The source advances by at most (f + 2 * pitch * outputs) >> 16 samples, and reads 4 past that.
  const uint64_t last_src = uint64_t(s) + ((uint64_t(f) + 2ull * r.pitch * r.outputs) >> 16) + 4;
  const uint64_t last_dst = uint64_t(r.dst) + r.outputs;
  const uint64_t samples = ABUF_BYTES / 2;
  if (s < samples && last_src <= samples && last_dst <= samples) {
    s = filter_run(DirectSamples{g_audio.buffer}, s, f, r);
  } else {
    s = filter_run(wrapping, s, f, r);
  }
  for (uint32_t k = 0; k < 4; ++k) g_rdram.set_s16(r.state + 2 * k, wrapping.get(s + k));
  g_rdram.set_raw16(r.state + 10, uint16_t(f));
}

// Tables 1 and 2: count bytes rounded up to whole 16-byte blocks, in samples.
uint32_t outputs_12() {
  return ((S.count + 15u) >> 1) & 0x7FF8;
}

}  // namespace

void cmd_resample_1() {
  resample({S.in_offset / 2u, S.out_offset / 2u, outputs_12(), S.w0 & 0xFFFF, S.w1 & 0xFFFFFF,
            (S.w0 & 0x10000) != 0, true});
}

void cmd_resample_2() {
  resample({S.in_offset / 2u, S.out_offset / 2u, outputs_12(), S.w0 & 0xFFFF, S.w1 & 0xFFFFFF,
            (S.w0 & 0x10000) != 0, false});
}

void cmd_resample_3() {
  resample({(0x4F0 + ((S.w1 >> 2) & 0xFFE)) / 2, (S.w1 & 3) == 0 ? 0x4F0u / 2 : 0x660u / 2, 184,
            (S.w1 >> 14) & 0xFFFF, S.w0 & 0xFFFFFF, (S.w1 & 0x40000000) != 0, false});
}

}  // namespace orvo_rsp
