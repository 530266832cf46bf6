// Task dispatch: graphics, the boot copy, image tasks, the audio table choice, the list walk and the
// RCP-lag counter, unrecognised tasks, events and metadata.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;

constexpr uint32_t SP_STATUS = 5, MI_INTR = 4, DPC_STATUS = 4;

size_t warn_count() {
  size_t n = 0;
  for (const auto& l : fh::state().logs) n += l.level == "warn";
  return n;
}

std::vector<uint8_t> rdram_copy() {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(fh::state().rdram);
  return {p, p + 0x800000};
}

class Dispatch : public RspTest {};

TEST_F(Dispatch, GraphicsTaskCallsTheHookAndSetsTheStatus) {
  struct Case {
    uint32_t sp_before;
    // The interrupt depends on bit 0x40 being set in the status beforehand; 0x001 alone does not
    // raise it. The 0x203 is ORed in either way, so earlier bits survive.
    uint32_t mi_expected;
  } cases[] = {{0x000, 0}, {0x040, 1}, {0x001, 0}};
  for (const Case& c : cases) {
    fh::clear();
    fh::state().sp[SP_STATUS] = c.sp_before;
    fh::state().dpc[DPC_STATUS] = 0x3;  // freeze and another bit
    fh::Task t;
    t.type = 1;
    t.data_ptr = 0x4000;
    fh::set_task(t);
    EXPECT_EQ(orvo_rsp_do_rsp_cycles(77), 77u);
    EXPECT_EQ(fh::state().dlist_calls, 1);
    EXPECT_EQ(fh::state().sp[SP_STATUS], c.sp_before | 0x203);
    EXPECT_EQ(fh::state().mi[MI_INTR], c.mi_expected);
    EXPECT_EQ(fh::state().dpc[DPC_STATUS], 0x1u);
    EXPECT_EQ(warn_count(), 0u);
  }
}

// Type 1 without a data pointer ends up on the unrecognised path, which still finishes the task in
// the usual way: status 0x40 becomes 0x243 and the interrupt is raised.
TEST_F(Dispatch, GraphicsWithoutDataIsNotGraphics) {
  fh::state().dpc[DPC_STATUS] = 0x2;
  fh::state().sp[SP_STATUS] = 0x40;
  fh::Task t;
  t.type = 1;
  fh::set_task(t);
  orvo_rsp_do_rsp_cycles(1);
  EXPECT_EQ(fh::state().dlist_calls, 0);
  EXPECT_EQ(fh::state().sp[SP_STATUS], 0x243u);
  EXPECT_EQ(fh::state().mi[MI_INTR], 1u);
  EXPECT_EQ(fh::state().dpc[DPC_STATUS], 0x2u) << "the freeze bit is the graphics path's alone";
  EXPECT_EQ(warn_count(), 1u) << "an unrecognised task is reported";
}

// The task has the audio type and a list, yet with a ucode_size of 4097 no command runs. Sums 2546
// and 2530 start the boot copy; 2545 is reported as unrecognised and copies nothing.
TEST_F(Dispatch, LargeMicrocodeIsJudgedByTheImemSum) {
  for (uint32_t sum : {2546u, 2530u, 2545u}) {
    fh::clear();
    uint8_t* imem = reinterpret_cast<uint8_t*>(fh::state().imem);
    // The sum from the first bytes; the summed 2048 bytes are otherwise zero.
    uint32_t left = sum;
    // Writes bytes of 255 and then the remainder: 2546 becomes nine times 255 and one 251.
    for (uint32_t i = 0; left > 0; ++i) {
      imem[i] = uint8_t(left > 255 ? 255 : left);
      left -= imem[i];
    }
    // These bytes lie past the summed 2048 and so leave the sum alone, yet the block copy reads up
    // to 0x8FF. They give its last 32 blocks a pattern to carry.
    for (uint32_t i = 0x800; i < 0x900; ++i) imem[i] = uint8_t(i * 7 + 1);
    for (uint32_t a = 0x1E8; a < 0x3D0; ++a) fh::rdram_w8(a, uint8_t(a * 13 + 5));
    fh::Task t;
    t.type = 2;  // whatever the type
    t.ucode_size = 4097;
    t.data_ptr = LIST;
    t.data_size = 8;
    select_table(1);
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
    EXPECT_EQ(fh::state().counter, 0u) << "no audio command runs";
    EXPECT_EQ(fh::state().sp[SP_STATUS], 0x203u);
    const bool boot = sum != 2545;
    EXPECT_EQ(warn_count(), boot ? 0u : 1u);
    auto imem_byte = [&](uint32_t a) { return imem[a ^ 3]; };
    for (uint32_t i = 0; i < 0x1E8 && boot; ++i)
      ASSERT_EQ(imem_byte(0x120 + i), fh::rdram_r8(0x1E8 + i)) << i;
    for (uint32_t j = 0; j < 252; ++j)
      for (uint32_t k = 0; k < 8; ++k) {
        // IMEM is read 8 consecutive bytes per block while the targets lie 0xFF0 apart, so block 1
        // goes from 0x128 to 0x2FC1E0. Blocks 0-60 carry the 0x1E8 bytes brought in from RDRAM, so
        // that copy has to come first.
        uint32_t to = 0x2FB1F0 + 0xFF0 * j + k;
        ASSERT_EQ(fh::rdram_r8(to), boot ? imem_byte(0x120 + 8 * j + k) : 0) << sum << " " << j << " " << k;
      }
    // The neighbours of the blocks stay untouched.
    EXPECT_EQ(fh::rdram_r8(0x2FB1F0 + 8), 0);
    EXPECT_EQ(fh::rdram_r8(0x2FB1F0 - 1), 0);
  }
}

TEST_F(Dispatch, ImageTaskSum632OnlyRaisesSignal2) {
  // 122 + 255 + 255 is 632, and 123 makes 633. Both end with the same status and with RDRAM
  // unchanged, so the warn line is what tells the recognised task from the other.
  for (uint32_t last : {122u, 123u}) {
    fh::clear();
    orvo_rsp_testing::reset_state();
    fh::rdram_w32(0x3004, 0x11223344);  // past the summed half
    fh::Task t;
    t.type = 4;
    t.ucode = 0x3000;
    t.ucode_size = 6;
    fh::set_task(t);
    // ucode_size 6 sums the raw array bytes 0x3000-0x3002 (host order): last + 255 + 255.
    fh::rdram_w32(0x3000, 0x00FFFF00 | last);
    // Taken after the test's last write, so a difference can only come from the task.
    auto before = rdram_copy();
    orvo_rsp_do_rsp_cycles(1);
    EXPECT_EQ(fh::state().sp[SP_STATUS], 0x203u);
    EXPECT_EQ(fh::state().mi[MI_INTR], 0u);
    EXPECT_TRUE(rdram_copy() == before);
    EXPECT_EQ(warn_count(), last == 122 ? 0u : 1u) << last;
  }
}

TEST_F(Dispatch, AudioTableChosenByTheMicrocodeData) {
  struct Case {
    // When the first word is 1, the word at 0x30 decides between tables 1 and 2. The words ending
    // in 00 give table 3, even with 0xF0000F00 at 0x30, and the two ending in 0F are not
    // recognised.
    uint32_t word, word_30;
    int table;  // 0: not recognised
  } cases[] = {{1, 0xF0000F00, 1}, {1, 0, 2},          {1, 0xF0000F01, 2}, {0x12345600, 0, 3},
               {0, 0xF0000F00, 3}, {0x0000000F, 0, 0}, {0xABCDEF0F, 0, 0}};
  for (const Case& c : cases) {
    fh::clear();
    orvo_rsp_testing::reset_state();
    std::memset(wb(), 0xFF, 0x10000);
    // clear_buffer 0, 1: table 1 clears 4 bytes at 0, table 2 one byte, table 3 one byte at 0x4F0.
    fh::rdram_w32(LIST, op(2, 0));
    fh::rdram_w32(LIST + 4, 1);
    fh::rdram_w32(UCODE_DATA, c.word);
    fh::rdram_w32(UCODE_DATA + 0x30, c.word_30);
    fh::Task t;
    t.type = 2;
    t.ucode_data = UCODE_DATA;
    t.data_ptr = LIST;
    t.data_size = 8;
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
    size_t zeros_low = 0, zeros_4f0 = 0;
    // The single command works as a probe, since each table clears a different range: table 1
    // leaves 4 zeros in the first 8 bytes, table 2 leaves one, and table 3 leaves its one zero at
    // 0x4F0.
    for (int i = 0; i < 8; ++i) zeros_low += wb()[i] == 0, zeros_4f0 += wb()[0x4F0 + i] == 0;
    size_t expect_low = c.table == 1 ? 4 : c.table == 2 ? 1 : 0;
    EXPECT_EQ(zeros_low, expect_low) << c.word;
    EXPECT_EQ(zeros_4f0, c.table == 3 ? 1u : 0u) << c.word;
    EXPECT_EQ(fh::state().counter, c.table ? 1u : 0u);
    EXPECT_EQ(warn_count(), c.table ? 0u : 1u);
  }
}

TEST_F(Dispatch, CommandsWalkedByDataSize) {
  struct Case {
    uint32_t data_size;
    // The size is cut to whole words and the words are paired, rounding up: 15 bytes hold 3 words
    // and give 2 commands, 20 bytes hold 5 and give 3.
    uint64_t commands;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {8, 1}, {12, 2}, {15, 2}, {16, 2}, {19, 2}, {20, 3}};
  for (const Case& c : cases) {
    fh::clear();
    // Starting from 1000 shows that the task adds to the counter instead of setting it.
    fh::state().counter = 1000;
    select_table(1);
    fh::Task t;
    t.type = 2;
    t.ucode_data = UCODE_DATA;
    t.data_ptr = LIST;
    t.data_size = c.data_size;
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
    EXPECT_EQ(fh::state().counter, 1000 + c.commands) << c.data_size;
    EXPECT_EQ(fh::state().sp[SP_STATUS], 0x203u);
  }
}

TEST_F(Dispatch, TrailingOddWordPairsWithTheWordAfterTheList) {
  // Three words: set_buffers, then a set_loop whose w1 lies just past the list.
  select_table(1);
  fh::rdram_w32(LIST, op(8, 0x0123));
  fh::rdram_w32(LIST + 4, 0x04560010);
  fh::rdram_w32(LIST + 8, op(15));
  fh::rdram_w32(LIST + 12, 0x00200000);  // loop address of the following ADPCM state
  fh::rdram_w32(LIST + 16, 0);
  fh::Task t;
  t.type = 2;
  t.ucode_data = UCODE_DATA;
  t.data_ptr = LIST;
  t.data_size = 12;
  fh::set_task(t);
  orvo_rsp_do_rsp_cycles(1);
  EXPECT_EQ(fh::state().counter, 2u);
  // Prove the loop address: an ADPCM decode of 0 bytes from the loop state copies it to the state.
  for (uint32_t i = 0; i < 32; i += 4) fh::rdram_w32(0x200000 + i, 0x01010101 * (i + 1));
  // The loop address outlives its task, so this second run can reveal it. Count 0 decodes nothing,
  // and flag 0x20000 takes the state from the loop address; had the word after the list not been
  // read, 0x300000 would not receive the pattern.
  run(1, {{op(8, 0x100), 0x02000000}, {op(1, 0x20000), 0x300000}});
  for (uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(fh::rdram_r32(0x300000 + i), 0x01010101 * (i + 1));
}

TEST_F(Dispatch, UltraFastForwardSkipsAudioCommands) {
  fh::state().speed_mode = CoreSpeedMode::UltraFastForward;
  std::memset(wb(), 0xFF, 16);
  run(1, {{op(2), 8}, {op(2, 8), 8}});
  // Skipping the list still finishes the task, so the status is set while the counter stays at 0.
  // Plain FastForward does not skip.
  EXPECT_EQ(fh::state().counter, 0u);
  EXPECT_EQ(fh::state().sp[SP_STATUS], 0x203u);
  EXPECT_EQ(wb()[0], 0xFF);
  fh::state().speed_mode = CoreSpeedMode::FastForward;
  run(1, {{op(2), 8}});
  EXPECT_EQ(fh::state().counter, 1u);
  EXPECT_EQ(wb()[0], 0);
}

TEST_F(Dispatch, CommandsWithoutAnEntryChangeOnlyTheCounter) {
  for (int table : {1, 2, 3}) {
    SetUp();
    for (uint32_t i = 0; i < 0x10000; ++i) wb()[i] = uint8_t(i * 31 + 7);
    std::vector<uint8_t> buffer(wb(), wb() + 0x10000);
    std::vector<Command> list;
    for (uint32_t n : {0u, 16u, 23u, 25u, 27u, 31u, 32u, 0x80u, 0xFFu})
      list.push_back({op(n, 0xFFFFFF), 0xFFFFFFFF}), list.push_back({op(n, 0x000100), 0x00100010});
    // The table's microcode data has to be in RDRAM before the snapshot, or the comparison would
    // count it as a change.
    select_table(table);
    auto before = rdram_copy();
    run(table, list);
    auto after = rdram_copy();
    // Only the list itself was written by the test.
    std::memcpy(before.data() + LIST, after.data() + LIST, 8 * list.size());
    EXPECT_EQ(fh::state().counter, list.size()) << table;
    EXPECT_TRUE(after == before) << table;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), wb())) << table;
  }
}

TEST_F(Dispatch, UnrecognisedTasksReportedOncePerKind) {
  fh::Task t;
  t.type = 7;
  fh::set_task(t);
  EXPECT_EQ(orvo_rsp_do_rsp_cycles(55), 55u);
  // The same type again adds no line; the new type 9 below brings the second.
  orvo_rsp_do_rsp_cycles(55);
  ASSERT_EQ(warn_count(), 1u);
  EXPECT_NE(fh::state().logs.back().text.find("type 7"), std::string::npos);
  t.type = 9;
  fh::set_task(t);
  orvo_rsp_do_rsp_cycles(55);
  EXPECT_EQ(warn_count(), 2u);
  EXPECT_EQ(fh::state().sp[SP_STATUS], 0x203u);
}

TEST_F(Dispatch, RomClosedClearsDmemAndImem) {
  std::memset(fh::state().dmem, 0x5A, 0x1000);
  std::memset(fh::state().imem, 0x5A, 0x1000);
  std::memset(fh::state().rdram, 0x5A, 64);
  orvo_rsp_process_event(1);
  orvo_rsp_process_event(3);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(fh::state().dmem)[0], 0x5A) << "other events are ignored";
  orvo_rsp_process_event(5);
  std::vector<uint8_t> zero(0x1000, 0);
  EXPECT_EQ(std::memcmp(fh::state().dmem, zero.data(), 0x1000), 0);
  EXPECT_EQ(std::memcmp(fh::state().imem, zero.data(), 0x1000), 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(fh::state().rdram)[63], 0x5A);
}

TEST(RspMetadata, NamesTheRspPlugin) {
  // The fill is not zero, so both strings end only where the plugin writes a terminator.
  std::vector<uint8_t> record(ORVO_RSP_METADATA_SIZE, 0xEE);
  orvo_rsp_get_metadata(record.data());
  EXPECT_EQ(record[0], 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(&record[1]), "Orvo RSP");
  std::string description(reinterpret_cast<const char*>(&record[129]));
  // rfind with position 0 can match only at the start, so this tests for a prefix; the next check
  // requires more text after it.
  EXPECT_EQ(description.rfind("Built-in plugin for Quillon.\n\n", 0), 0u);
  EXPECT_GT(description.size(), std::string("Built-in plugin for Quillon.\n\n").size());
}

}  // namespace
