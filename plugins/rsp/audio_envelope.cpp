// Volumes and envelope mixing: one voice added into a dry and a wet stereo pair with volumes that
// glide toward targets. Table 1 ramps per block of 8 samples exponentially, table 3 per sample
// linearly, table 2 by six 16-bit levels and their steps. Tables 1 and 3 keep their ramp in one
// 80-byte record that travels to and from RDRAM.
#include <cstring>
#include <utility>

#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

// The volume commands only store gains, volumes, targets and rates in the shared state S; the mix
// commands do the arithmetic later. With bit 0x10000 of w0 set, mixes 1 and 3 start a ramp from
// that state, otherwise they resume from the record at the RDRAM address in w1, and both save the
// record when done. The table 2 form has no record: cmd_envelope_setup_1, cmd_envelope_setup_2 and
// cmd_envelope_mix_2 run in that order on levels and steps kept in S.
AudioState& S = g_audio;

// Twenty words, of which table 1 uses 0 to 9 and table 3 uses 0 to 11; the rest pass through
// unchanged.
constexpr uint32_t RECORD_BYTES = 80;

// Rounded 1.15 product cut to 16 bits: 16384 * 16384 gives 8192, while -32768 * -32768 gives
// 32768, which wraps to -32768.
inline int16_t mulr(int32_t a, int32_t b) {
  return int16_t((int16_t(a) * int16_t(b) + 0x4000) >> 15);
}
inline int16_t sat(int32_t a, int32_t b) {
  return clamp16(a + b);
}

Mem record_mem() {
  return Mem{reinterpret_cast<uint8_t*>(S.mixer), 127};
}
void load_record(uint32_t address) {
  copy_raw(record_mem(), 0, g_rdram, address, RECORD_BYTES);
}
void save_record(uint32_t address) {
  copy_raw(g_rdram, address, record_mem(), 0, RECORD_BYTES);
}
int16_t low16(int word) {
  return int16_t(S.mixer[word]);
}
// Words that hold 16 bits keep their upper half.
void set_low16(int word, int16_t v) {
  S.mixer[word] = (S.mixer[word] & 0xFFFF0000u) | uint16_t(v);
}
int32_t word(int w) {
  return int32_t(S.mixer[w]);
}
void set_word(int w, int32_t v) {
  S.mixer[w] = uint32_t(v);
}

// One channel of table 1's ramp.
struct Ramp {
  // All are 16.16. The next block glides from start towards end, rate is the factor per block, and
  // start == target marks a finished ramp.
  int32_t target, rate, end, start;

  // The eight volumes of the next block.
  void block(int16_t volume[9]) {
    int32_t step, acc;
    if (start == target) {
      step = 0;
      acc = target;
    } else {
      // With start at volume 4096 and rate 2.0, end is 8192, so the eight volumes are 4608, 5120
      // and so on up to 8192.
      step = wrap_sub(end, start) >> 3;
      acc = start;
      // Scaling both ends by the same rate makes the next block begin about where this one ends:
      // 8192 to 16384 in the example.
      end = int32_t(uint32_t(uint64_t(int64_t(end) * rate >> 16)));
      start = int32_t(uint32_t(uint64_t(int64_t(start) * rate >> 16)));
    }
    for (int k = 1; k <= 8; ++k) {
      acc = wrap_add(acc, step);
      if (step > 0) {
        // Overshooting stores the target in start, so later blocks take the flat branch. This has
        // to come after the scaling above, which would overwrite it.
        if (acc > target) start = target;
        if (acc >= target) acc = target;
      } else {
        if (acc < target) start = target;
        if (acc <= target) acc = target;
      }
      volume[k] = int16_t(acc >> 16);
    }
  }
};

// Eight host elements from offset o; a block inside the buffer is one copy.
inline void load8(const Mem& b, uint32_t o, int16_t v[8]) {
  o &= b.mask;
  if ((o & 1) == 0 && o + 16 <= b.mask + 1) {
    std::memcpy(v, b.base + o, 16);
    return;
  }
  for (int i = 0; i < 8; ++i) v[i] = int16_t(b.raw16(o + 2 * i));
}
inline void store8(const Mem& b, uint32_t o, const int16_t v[8]) {
  o &= b.mask;
  if ((o & 1) == 0 && o + 16 <= b.mask + 1) {
    std::memcpy(b.base + o, v, 16);
    return;
  }
  for (int i = 0; i < 8; ++i) b.set_raw16(o + 2 * i, uint16_t(v[i]));
}

// Adds x scaled by the gain and the per-element volumes into the 8 host elements at out. Host element
// i takes volume (i ^ 1) + 1 of the block.
void mix_block(uint32_t out, const int16_t x[8], int16_t gain, const int16_t volume[9]) {
  Mem b = abuf();
  int16_t g[8], acc[8];
  // The 16-bit halves of each host word are swapped, so host element 0 is the second sample and
  // takes volume[2].
  for (int i = 0; i < 8; ++i) g[i] = mulr(gain, volume[(i ^ 1) + 1]);
  load8(b, out, acc);
  for (int i = 0; i < 8; ++i) acc[i] = sat(acc[i], mulr(x[i], g[i]));
  store8(b, out, acc);
}

}  // namespace

void cmd_set_volume_1() {
  uint16_t v = uint16_t(S.w0);
  // The flags are tested by priority: 0x80000 hides the other two, and 0x20000 picks left or right
  // only once the kind of value is settled.
  if (S.w0 & 0x80000) {
    S.env_dry = int16_t(v);
    S.env_wet = int16_t(S.w1);
  } else if (S.w0 & 0x40000) {
    (S.w0 & 0x20000 ? S.vol_left : S.vol_right) = int16_t(v);
  } else if (S.w0 & 0x20000) {
    S.vol_target_left = int16_t(v);
    S.vol_rate_left = int32_t(S.w1);
  } else {
    S.vol_target_right = int16_t(v);
    S.vol_rate_right = int32_t(S.w1);
  }
}

void cmd_set_volume_3() {
  uint16_t v = uint16_t(S.w0);
  // Only the left start volume is set here; the right one arrives in w0 of cmd_envelope_mix_3.
  if ((S.w0 & 0x40000) && (S.w0 & 0x20000)) {
    S.vol_left = int16_t(v);
    S.env_wet = int16_t(S.w1);
    S.env_dry = int16_t(S.w1 >> 16);
  } else if (S.w0 & 0x40000) {
    S.vol_target_right = int16_t(v);
    S.vol_rate_right = int32_t(S.w1);
  } else {
    S.vol_target_left = int16_t(v);
    S.vol_rate_left = int32_t(S.w1);
  }
}

void cmd_envelope_mix_1() {
  const bool aux = (S.w0 & 0x80000) != 0;
  const uint32_t address = S.w1 & 0xFFFFFF;
  int16_t wet, dry;
  Ramp left, right;
  if (S.w0 & 0x10000) {
    wet = S.env_wet;
    dry = S.env_dry;
    left = {int32_t(uint32_t(uint16_t(S.vol_target_left)) << 16), S.vol_rate_left,
            wrap_mul(S.vol_rate_left, S.vol_left), int32_t(uint32_t(uint16_t(S.vol_left)) << 16)};
    right = {int32_t(uint32_t(uint16_t(S.vol_target_right)) << 16), S.vol_rate_right,
             wrap_mul(S.vol_rate_right, S.vol_right), int32_t(uint32_t(uint16_t(S.vol_right)) << 16)};
  } else {
    load_record(address);
    wet = low16(0);
    dry = low16(1);
    left = {word(2), word(4), word(6), word(8)};
    right = {word(3), word(5), word(7), word(9)};
  }

  Mem b = abuf();
  // The byte count rounds up to whole blocks, so 20 bytes mix 16 samples. A count of 0 mixes
  // nothing but still saves the record.
  for (uint32_t block = 0; 16 * block < S.count; ++block) {
    int16_t vl[9], vr[9];
    left.block(vl);
    right.block(vr);
    uint32_t step = 16 * block;
    int16_t x[8];
    // The input is copied before any output is written, so all the mixes of a block see the same
    // samples even if a buffer overlaps it.
    load8(b, S.in_offset + step, x);
    mix_block(S.out_offset + step, x, dry, vr);
    mix_block(S.aux_a + step, x, dry, vl);
    if (aux) {
      mix_block(S.aux_c + step, x, wet, vr);
      mix_block(S.aux_e + step, x, wet, vl);
    }
  }

  set_low16(0, wet);
  set_low16(1, dry);
  set_word(2, left.target), set_word(3, right.target);
  set_word(4, left.rate), set_word(5, right.rate);
  set_word(6, left.end), set_word(7, right.end);
  set_word(8, left.start), set_word(9, right.start);
  save_record(address);
}

void cmd_envelope_mix_3() {
  S.vol_right = int16_t(S.w0);
  const uint32_t address = S.w1 & 0xFFFFFF;
  int16_t wet, dry, target[2], direction[2];
  int32_t step[2], fraction[2], volume[2];
  if (S.w0 & 0x10000) {
    wet = S.env_wet;
    dry = S.env_dry;
    target[0] = S.vol_target_left, target[1] = S.vol_target_right;
    // The rate covers 8 samples, so the step per sample is an eighth, truncated towards zero.
    step[0] = S.vol_rate_left / 8, step[1] = S.vol_rate_right / 8;
    fraction[0] = fraction[1] = 0;
    volume[0] = S.vol_left, volume[1] = S.vol_right;
    // The sign comes from the rate itself, because a small negative rate such as -4 leaves a step
    // of 0.
    direction[0] = int16_t(S.vol_rate_left >> 16), direction[1] = int16_t(S.vol_rate_right >> 16);
  } else {
    load_record(address);
    wet = low16(0), dry = low16(1);
    target[0] = low16(2), target[1] = low16(3);
    step[0] = word(4), step[1] = word(5);
    fraction[0] = word(6), fraction[1] = word(7);
    volume[0] = word(8), volume[1] = word(9);
    direction[0] = low16(10), direction[1] = low16(11);
  }

  // m(v, g) and the products with the sample are 32-bit as the microcode's are.
  auto m = [](int32_t v, int32_t g) { return wrap_add(wrap_mul(v, g), 0x4000) >> 15; };
  // Unlike mulr, the gained volume is not cut to 16 bits, so -32768 * -32768 stays 32768 here.
  auto add = [](Mem& b, uint32_t o, int32_t gained, int32_t x) {
    int32_t v = wrap_add(wrap_mul(gained, x), 0x4000) >> 15;
    b.set_s16(o, clamp16_64(int64_t(b.s16(o)) + v));
  };
  Mem b = abuf();
  for (uint32_t y = 0; y < 184; ++y) {
    int32_t t[2];
    for (int c = 0; c < 2; ++c) {
      // The volume is whole and its 16-bit fraction is carried apart: a step of 0x8000 raises it
      // by 1 on every second sample.
      t[c] = wrap_add(fraction[c], step[c]);
      volume[c] = wrap_add(volume[c], t[c] >> 16);
      // The direction decides which side of the target is clamped, so a volume already beyond it
      // jumps to the target on the first sample.
      if (direction[c] >= 0) {
        if (volume[c] > target[c]) volume[c] = target[c];
      } else {
        if (volume[c] < target[c]) volume[c] = target[c];
      }
    }
    int32_t x = b.s16(0x4F0 + 2 * y);
    add(b, 0x9D0 + 2 * y, m(volume[0], dry), x);
    add(b, 0xB40 + 2 * y, m(volume[1], dry), x);
    add(b, 0xCB0 + 2 * y, m(volume[0], wet), x);
    add(b, 0xE20 + 2 * y, m(volume[1], wet), x);
    fraction[0] = t[0] & 0xFFFF;
    fraction[1] = t[1] & 0xFFFF;
  }

  set_low16(0, wet), set_low16(1, dry);
  set_low16(2, target[0]), set_low16(3, target[1]);
  set_word(4, step[0]), set_word(5, step[1]);
  set_word(6, fraction[0]), set_word(7, fraction[1]);
  set_word(8, volume[0]), set_word(9, volume[1]);
  set_low16(10, direction[0]), set_low16(11, direction[1]);
  save_record(address);
}

void cmd_envelope_setup_1() {
  S.env_step_c = S.w0 & 0xFFFF;
  S.env_level[4] = uint16_t((S.w0 >> 8) & 0xFF00);
  // Odd-numbered levels serve samples 8 to 15 of a group and so start one step ahead of their even
  // partners.
  S.env_level[5] = uint16_t(S.env_level[4] + (S.w0 & 0xFFFF));
  S.env_step_a = S.w1 >> 16;
  S.env_step_b = S.w1 & 0xFFFF;
}

void cmd_envelope_setup_2() {
  S.env_level[0] = uint16_t(S.w1 >> 16);
  // Needs the steps from cmd_envelope_setup_1, before cmd_envelope_mix_2 doubles them.
  S.env_level[1] = uint16_t((S.w1 >> 16) + S.env_step_a);
  S.env_level[2] = uint16_t(S.w1);
  S.env_level[3] = uint16_t((S.w1 & 0xFFFF) + S.env_step_b);
}

void cmd_envelope_mix_2() {
  int32_t n = (S.w0 >> 8) & 0xFF;
  uint32_t in = (S.w0 >> 12) & 0xFF0;
  uint32_t out[4] = {(S.w1 >> 20) & 0xFF0, (S.w1 >> 12) & 0xFF0, (S.w1 >> 4) & 0xFF0, (S.w1 & 0xFF) * 16};
  // Flipping all bits negates and subtracts 1, so 100 becomes -101; the masks 0xFFFC and 0xFFFE
  // below give -104 and -102.
  const uint16_t x0 = S.w0 & 2 ? 0xFFFF : 0, x1 = S.w0 & 1 ? 0xFFFF : 0;
  const uint16_t x2 = S.w0 & 8 ? 0xFFFC : 0, x3 = S.w0 & 4 ? 0xFFFE : 0;

  int32_t group;
  bool exchange;
  if (S.short_env_mode) {
    group = 8;
    // Keeps the third level constant in this form, which cmd_filter selects.
    S.env_step_c = 0;
    exchange = false;
  } else {
    // A group spans two steps: with step 0x100, levels 0x4000 and 0x4100 move to 0x4200 and
    // 0x4300. The doubled value stays in S, so another mix without a new setup doubles it again.
    S.env_step_a *= 2;
    S.env_step_b *= 2;
    S.env_step_c *= 2;
    group = 16;
    exchange = (S.w0 & 0x10) != 0;
  }

  Mem b = abuf();
  uint16_t* level = S.env_level;
  // Whole groups only: n = 20 with groups of 16 processes 32 samples.
  while (n > 0) {
    for (int32_t j = 0; j < group; ++j) {
      int32_t x = b.s16(in + 2 * j);
      int h = j < 8 ? 0 : 1;
      int32_t first = level[0 + h], second = level[2 + h], third = level[4 + h];
      int16_t a = int16_t(((x * first) >> 16) ^ x0);
      int16_t bb = int16_t(((x * second) >> 16) ^ x1);
      uint32_t o = 2 * j;
      b.set_s16(out[0] + o, sat(b.s16(out[0] + o), a));
      b.set_s16(out[1] + o, sat(b.s16(out[1] + o), bb));
      // The wet terms derive from the dry ones after their sign flip, so x0 and x1 invert both.
      int16_t c = int16_t(((a * third) >> 16) ^ x2);
      int16_t d = int16_t(((bb * third) >> 16) ^ x3);
      if (exchange) std::swap(c, d);
      b.set_s16(out[2] + o, sat(b.s16(out[2] + o), c));
      b.set_s16(out[3] + o, sat(b.s16(out[3] + o), d));
    }
    in += 2 * group;
    for (uint32_t& o : out) o += 2 * group;
    level[0] = uint16_t(level[0] + S.env_step_a), level[1] = uint16_t(level[1] + S.env_step_a);
    level[2] = uint16_t(level[2] + S.env_step_b), level[3] = uint16_t(level[3] + S.env_step_b);
    level[4] = uint16_t(level[4] + S.env_step_c), level[5] = uint16_t(level[5] + S.env_step_c);
    n -= group;
  }
}

}  // namespace orvo_rsp
