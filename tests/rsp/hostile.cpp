// Hostile task blocks and command lists: offsets at the top of RDRAM, buffer offsets with lengths that
// pass 65536, huge codebooks and predictors. Nothing may be written outside the memories (the fake's
// guard bytes, checked after every test) and the interpreter's neighbouring state stays intact.
#include <cstring>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
using orvo_rsp::g_audio;

class Hostile : public RspTest {
 protected:
  void TearDown() override {
    for (uint8_t b : g_audio.mp3_work) ASSERT_EQ(b, 0) << "a command wrote past the working buffer";
    for (int i = 136; i < 256; ++i) ASSERT_EQ(g_audio.codebook[i], 0) << i;
    RspTest::TearDown();
  }
};

TEST_F(Hostile, TaskOffsetsAtTheTopOfRdram) {
  struct Case {
    uint32_t ucode, ucode_size, ucode_data, data_ptr, data_size;
    uint64_t commands;
  } cases[] = {
      {0xFFFFFFFF, 4096, 0x7FFFFE, 0x7FFFF8, 64, 1},  // one command fits before the end
      {0x7FFFFF, 4096, 0xFFFFFFFC, 0x7FFFFC, 64, 0},  // the first already crosses it
      {0, 0, 0x7FFFD0, 0xFFFFFFF0, 0xFFFFFFFF, 0},    // the list starts past RDRAM
      {0, 0, 0, 0x7FFFF9, 0x100, 0},                  // unaligned, crossing
      {0, 0, 0, 0x7FFFF0, 0xFFFFFFFF, 2},
  };
  for (const Case& c : cases) {
    fh::clear();
    for (uint32_t a = 0x7FFF00; a < 0x800000; a += 8) {
      fh::rdram_w32(a, op(2, 0xFFF0));  // a clear that wraps the buffer (table 1) or table 3's base
      fh::rdram_w32(a + 4, 0xFFFF);
    }
    fh::rdram_w32(0x7FFFD0, 1);  // table 1 or 2 by the word at +0x30 (the list's own words)
    fh::Task t;
    t.type = 2;
    t.ucode = c.ucode, t.ucode_size = c.ucode_size, t.ucode_data = c.ucode_data;
    t.data_ptr = c.data_ptr, t.data_size = c.data_size;
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
    EXPECT_EQ(fh::state().counter, c.commands) << c.data_ptr;
    EXPECT_TRUE(fh::guards_intact()) << c.data_ptr;
  }
  // Image and unknown tasks sum microcode that wraps past the end.
  for (uint32_t type : {4u, 9u}) {
    fh::Task t;
    t.type = type;
    t.ucode = 0x7FFFF0;
    t.ucode_size = 4096;
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
  }
}

// Every command of every table with its operands at their extremes.
TEST_F(Hostile, ExtremeOperandsStayInside) {
  const uint32_t top = 0xFFFFFF;  // masked to RDRAM's last byte
  std::vector<Command> list = {
      {op(8, 0xFFF0), 0xFFF0FFFF},
      {op(8, 0x8FFF0), 0xFFF0FFF0},  // buffers and aux at the top
      {op(11, 0xFFFFFF), top},
      {op(11, 0xFFF0), 0xFFFFF0},  // 0xFFF codebook rows
      {op(15), top},
  };
  for (uint32_t n = 1; n < 32; ++n) {
    list.push_back({op(n, 0xFFFFFF), 0xFFFFFFFF});
    list.push_back({op(n, 0xFFFFF3), 0xFFF3FFFF});
    list.push_back({op(n, 0x7FFF0), top});
    list.push_back({op(n, 0x0FFF0), 0xFFF0FFFF});
  }
  // ADPCM frames with predictor 15 and the largest scale all over the buffer.
  std::memset(wb(), 0xFF, 0x10000);
  for (int table : {1, 2, 3}) {
    for (uint32_t a = 0x7FFF00; a < 0x800000; a += 4) fh::rdram_w32(a, 0xFFFFFFFF);
    run(table, list);
    EXPECT_TRUE(fh::guards_intact()) << table;
    EXPECT_EQ(fh::state().counter % list.size(), 0u);
  }
  // Table 2's short envelope mode as well.
  g_audio.short_env_mode = true;
  run(2, list);
}

TEST_F(Hostile, EnvelopeRecordAtTheExtremes) {
  // A record from RDRAM with the most negative start, the largest end and rate: the ramp's
  // differences and products wrap in 32 bits.
  const uint32_t record[10] = {0xFFFF8000, 0xFFFF8000, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFF,
                               0x80000000, 0x7FFFFFFF, 0x80000000, 0x80000000, 0x7FFFFFFF};
  for (uint32_t w = 0; w < 10; ++w) fh::rdram_w32(0x300000 + 4 * w, record[w]);
  run(1, {{op(8, 0), 0x01000040}, {op(3, 0x80000), 0x300000}});
  for (uint32_t w = 0; w < 10; ++w) fh::rdram_w32(0x300000 + 4 * w, record[w]);
  run(3, {{op(3, 0), 0x300000}});
}

TEST_F(Hostile, LongLengthsFromTheBufferTop) {
  // 0xFFF0 with length 0xFFFF for the commands that take a length, in every table.
  std::vector<Command> list = {
      {op(8, 0xFFF0), 0xFFF0FFFF},  // in, out 0xFFF0, count 0xFFFF
      {op(8, 0x8FFF0), 0xFFF0FFF0},
      {op(2, 0xFFF0), 0xFFFF},                 // clear
      {op(10, 0xFFF0), 0xFFF0FFFF},            // move
      {op(9, 0xFF0000 | 0xFFF0), 0xFFF00000},  // duplicate 255 × 128 (table 2)
      {op(13, 0xFFFFF0), 0xFFF0FFF0},          // interleave
      {op(17, 0xFFFF), 0xFFF0FFF0},            // every other
      {op(1, 0x70000), 0xFFFFFF},              // ADPCM over count 0xFFFF (negative) and 0x7FFF
      {op(8, 0xFFF0), 0xFFF07FFF},
      {op(1, 0x30000), 0xFFFFFF},
      {op(5, 0xFFFF), 0xFFFFFF},       // resample
      {op(3, 0x90000), 0xFFFFFF},      // envelope mix
      {op(19, 0xFFFFFF), 0xFFFFFFFF},  // extended envelope, 255 samples from the top
      {op(20, 0xFFFFFF), 0xFFFFFF},    // table 2's load and save of 0xFFC bytes
      {op(21, 0xFFFFFF), 0xFFFFFF},
      {op(4, 0xFFFFFF), 0xFFFFFF},
      {op(6, 0xFFFFFF), 0xFFFFFF},
  };
  for (int table : {1, 2, 3}) {
    for (uint32_t i = 0; i < 0x10000; ++i) wb()[i] = uint8_t(i * 7);
    run(table, list);
    EXPECT_TRUE(fh::guards_intact()) << table;
  }
}

}  // namespace
