// The buffer commands of the three tables: registers, clears, loads and saves, moves, duplication,
// interleaving and decimation.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
using orvo_rsp::g_audio;

class Buffers : public RspTest {
 protected:
  // Each byte is made odd, so a zero found later can only have been written by the command under
  // test. Byte 1, for example, is 48 before the | 1 and 49 after it.
  void fill_buffer() {
    for (uint32_t i = 0; i < 0x10000; ++i) wb()[i] = uint8_t(i * 37 + 11) | 1;  // never 0
  }
};

// Register values carry over from one run to the next, so the later checks rest on what the
// earlier commands wrote. The low half of w0 and the two halves of w1 hold the three values; in
// table 1, bit 0x80000 sends them to the auxiliary registers instead.
TEST_F(Buffers, SetBuffersForms) {
  run(1, {{op(8, 0x0123), 0x04560789}});
  EXPECT_EQ(g_audio.in_offset, 0x0123);
  EXPECT_EQ(g_audio.out_offset, 0x0456);
  EXPECT_EQ(g_audio.count, 0x0789);
  run(1, {{op(8, 0x80000 | 0x0AAA), 0x0BBB0CCC}});
  EXPECT_EQ(g_audio.aux_a, 0x0AAA);
  EXPECT_EQ(g_audio.aux_c, 0x0BBB);
  EXPECT_EQ(g_audio.aux_e, 0x0CCC);
  EXPECT_EQ(g_audio.in_offset, 0x0123) << "the auxiliary form changes only the auxiliary offsets";
  EXPECT_EQ(g_audio.out_offset, 0x0456);
  EXPECT_EQ(g_audio.count, 0x0789);
  run(2, {{op(8, 0x80000 | 0x0DDD), 0x0EEE0FFF}});
  EXPECT_EQ(g_audio.in_offset, 0x0DDD) << "table 2 has no auxiliary form";
  EXPECT_EQ(g_audio.out_offset, 0x0EEE);
  EXPECT_EQ(g_audio.count, 0x0FFF);
  EXPECT_EQ(g_audio.aux_a, 0x0AAA);
  run(3, {{op(8, 0x0111), 0x02220333}});
  EXPECT_EQ(g_audio.in_offset, 0x0DDD) << "table 3's command 8 does nothing";
}

TEST_F(Buffers, ClearBuffer) {
  struct Case {
    int table;
    uint32_t w0, w1;
    // Table 1 rounds the start down and the length up to 4, so 0x13 and 5 become 0x10 and 8. Table
    // 2 takes bytes as given but keeps 16 bits of the length, so 0x10001 clears one byte. Table 3
    // adds 0x4F0 to the start, and 0xFFF0 + 0x4F0 wraps to 0x4E0.
    uint32_t from, length;  // raw bytes expected zero
  } cases[] = {
      {1, 0x0000, 1, 0, 4},
      {1, 0x0013, 5, 0x10, 8},
      {1, 0x0100, 0, 0x100, 0},
      {2, 0x0000, 0, 0, 0},
      {2, 0x0003, 5, 3, 5},
      {2, 0x0100, 0x10001, 0x100, 1},
      {3, 0x0010, 4, 0x500, 4},
      {3, 0xFFF0, 0x20, 0x4E0, 0x20},  // wraps at 65536
      {2, 0xFFF0, 0xFFFF, 0xFFF0, 0xFFFF},
  };
  for (const Case& c : cases) {
    fill_buffer();
    run(c.table, {{op(2, c.w0), c.w1}});
    for (uint32_t i = 0; i < 0x10000; ++i) {
      // The masked difference is the distance from the start modulo 65536, so one comparison also
      // covers a range that runs past the end. For 0xFFF0 with length 0xFFFF, byte 0 is at
      // distance 0x10 and inside, while byte 0xFFEF, at distance 0xFFFF, is the one byte left out.
      bool in = ((i - c.from) & 0xFFFF) < c.length;
      ASSERT_EQ(wb()[i] == 0, in) << c.table << " " << c.w0 << " byte " << i;
    }
  }
}

TEST_F(Buffers, LoadAndSave) {
  struct Case {
    int table;
    uint32_t count;  // table 1's count register
    uint32_t w0, w1;
    // The range expected after masking and rounding. Table 1's count 5 moves 8 bytes, and the top
    // byte of 0xFF200010 is dropped. In table 2's 0x5102 the 5 is used twice: the low 16 bits give
    // offset 0x5100, and w0 >> 12 gives length 5, rounded up to 8. Table 3 turns 0x4103 into
    // offset 0x100 + 0x4F0 and length 4.
    uint32_t buffer, rdram, length;
  } cases[] = {
      {1, 0, 0x0000, 0x00200000, 0x100, 0x200000, 0},
      {1, 5, 0x0000, 0x00200003, 0x100, 0x200000, 8},
      {1, 16, 0x0000, 0xFF200010, 0x100, 0x200010, 16},
      {2, 0, 0x5102, 0x00200000, 0x5100, 0x200000, 8},
      {2, 0, 0xFFF0000, 0x00200000, 0x000, 0x200000, 0xFF0},
      {3, 0, 0x4103, 0x00200000, 0x4F0 + 0x100, 0x200000, 4},
  };
  for (const Case& c : cases) {
    for (int save : {0, 1}) {
      SetUp();
      fill_buffer();
      for (uint32_t a = 0x1FFF00; a < 0x202000; a += 4) fh::rdram_w32(a, a * 2654435761u);
      std::vector<uint8_t> buffer(wb(), wb() + 0x10000);
      std::vector<uint32_t> ram(fh::state().rdram + 0x1FFF00 / 4, fh::state().rdram + 0x202000 / 4);
      // Table 1 takes its offsets from set_buffers: in and out both at 0x102 (rounded down to 0x100).
      std::vector<Command> list;
      if (c.table == 1) list.push_back({op(8, 0x0102), 0x01020000 | c.count});
      list.push_back({op(save ? (c.table == 2 ? 21 : 6) : (c.table == 2 ? 20 : 4), c.w0), c.w1});
      run(c.table, list);
      const uint8_t* r = reinterpret_cast<const uint8_t*>(fh::state().rdram);
      for (uint32_t i = 0; i < c.length; ++i) {
        // Equality alone does not tell which side was written. After a save, the unchanged copy of
        // the buffer settles it; in both directions the bytes next to the range must keep their
        // old values.
        ASSERT_EQ(wb()[c.buffer + i], r[c.rdram + i]) << c.table << " " << save << " " << i;
      }
      if (save) {
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), wb()));
        EXPECT_EQ(r[c.rdram + c.length],
                  reinterpret_cast<const uint8_t*>(ram.data())[c.rdram + c.length - 0x1FFF00]);
        EXPECT_EQ(r[c.rdram - 1], reinterpret_cast<const uint8_t*>(ram.data())[c.rdram - 1 - 0x1FFF00]);
      } else {
        uint32_t after = (c.buffer + c.length) & 0xFFFF, before = (c.buffer - 1) & 0xFFFF;
        EXPECT_EQ(wb()[after], buffer[after]);
        EXPECT_EQ(wb()[before], buffer[before]);
      }
    }
  }
}

TEST_F(Buffers, Move) {
  struct Case {
    int table;
    uint32_t w0, w1;
    // Emulated byte a sits at raw index a ^ 3, so 0x101 is raw byte 0x102. Lengths round up to 4:
    // 3 moves 4 bytes and 5 moves 8.
    uint32_t src, dst, length;  // emulated bytes; length 0 moves nothing
  } cases[] = {
      {1, 0x0100, 0x02000003, 0x100, 0x200, 4},
      {2, 0x0100, 0x02000000, 0x100, 0x200, 0},
      {1, 0x0101, 0x03010008, 0x101, 0x301, 8},
      {3, 0x0010, 0x00200005, 0x500, 0x510, 8},
  };
  for (const Case& c : cases) {
    fill_buffer();
    std::vector<uint8_t> before(wb(), wb() + 0x10000);
    run(c.table, {{op(10, c.w0), c.w1}});
    for (uint32_t i = 0; i < c.length; ++i) EXPECT_EQ(byte_at(c.dst + i), before[(c.src + i) ^ 3]) << i;
    EXPECT_EQ(byte_at(c.dst + c.length), before[(c.dst + c.length) ^ 3]);
  }
  // A move one byte upward over itself repeats the first byte, as byte-by-byte ascending copying does.
  fill_buffer();
  uint8_t first = byte_at(0x400);
  run(1, {{op(10, 0x0400), 0x04010010}});
  for (uint32_t i = 0; i <= 0x10; ++i) EXPECT_EQ(byte_at(0x400 + i), first) << i;
}

TEST_F(Buffers, DuplicateWritesItsPreCopy) {
  fill_buffer();
  // The source is 0x100-0x17F and the first copy lands on 0x140, so a command that read the source
  // again for the second copy would pick up bytes it had just written. Three copies of 128 bytes
  // end at 0x2C0, where the guard bytes start.
  std::vector<uint8_t> source(wb() + 0x100, wb() + 0x180);
  std::vector<uint8_t> after(wb() + 0x2C0, wb() + 0x2C4);
  run(2, {{op(9, 0x030100), 0x01400000}});  // three copies at 0x140, overlapping the source
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(std::memcmp(wb() + 0x140 + 128 * n, source.data(), 128), 0) << n;
  EXPECT_EQ(std::memcmp(wb() + 0x2C0, after.data(), 4), 0);
  fill_buffer();
  std::vector<uint8_t> before(wb(), wb() + 0x10000);
  run(2, {{op(26, 0x000100), 0x01400000}});  // n = 0
  EXPECT_TRUE(std::equal(before.begin(), before.end(), wb()));
}

TEST_F(Buffers, Interleave) {
  struct Case {
    int table;
    uint32_t count;  // set by set_buffers, with out_offset 0x800
    uint32_t w0, w1;
    // count is in bytes per channel, rounded down to 4, so 6 gives two samples from each channel
    // and 3 gives none. In table 2, w0 can bring its own output and a length in units of 16 bytes:
    // 0x010A00 means 0x10 bytes at 0xA00.
    uint32_t first, second, out, samples;  // samples per channel
  } cases[] = {
      {1, 6, 0, 0x02000100, 0x100, 0x200, 0x800, 2},  // count 6 → 4 samples written
      {1, 3, 0, 0x02000100, 0x100, 0x200, 0x800, 0},
      {1, 32, 0, 0x02000100, 0x100, 0x200, 0x800, 16},
      {2, 32, 0, 0x02000100, 0x200, 0x100, 0x800, 16},        // table 2: the channels swapped
      {2, 32, 0x010A00, 0x02000100, 0x200, 0x100, 0xA00, 8},  // own length 0x10 bytes, own output
      {3, 0, 0, 0, 0x9D0, 0xB40, 0x4F0, 184},
  };
  for (const Case& c : cases) {
    fill_buffer();
    std::vector<uint8_t> before(wb(), wb() + 0x10000);
    auto old = [&](uint32_t o) {
      int16_t v;
      std::memcpy(&v, before.data() + (o ^ 2), 2);
      return v;
    };
    std::vector<Command> list;
    if (c.table != 3) list.push_back({op(8, 0), 0x08000000 | c.count});
    list.push_back({op(13, c.w0), c.w1});
    run(c.table, list);
    for (uint32_t k = 0; k < c.samples; ++k) {
      ASSERT_EQ(sample_at(c.out + 4 * k), old(c.first + 2 * k)) << c.table << " " << k;
      ASSERT_EQ(sample_at(c.out + 4 * k + 2), old(c.second + 2 * k)) << c.table << " " << k;
    }
    EXPECT_EQ(sample_at(c.out + 4 * c.samples), old(c.out + 4 * c.samples));
  }
}

TEST_F(Buffers, CopyEveryOther) {
  fill_buffer();
  std::vector<uint8_t> before(wb(), wb() + 0x10000);
  // The 5 counts samples, not bytes: the sources lie 4 bytes apart from 0x100, and the results are
  // packed into 0x300-0x309.
  run(2, {{op(17, 5), 0x01000300}});
  for (uint32_t k = 0; k < 5; ++k) {
    int16_t v;
    std::memcpy(&v, before.data() + ((0x100 + 4 * k) ^ 2), 2);
    EXPECT_EQ(sample_at(0x300 + 2 * k), v) << k;
  }
  int16_t next;
  std::memcpy(&next, before.data() + ((0x300 + 10) ^ 2), 2);
  EXPECT_EQ(sample_at(0x30A), next);
}

}  // namespace
