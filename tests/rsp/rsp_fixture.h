#pragma once
// The RSP tests' fixture: a fresh fake host and a zeroed interpreter per test, and helpers that run a
// command list as an audio task of a chosen table and look into the working buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "plugins/rsp/orvo_rsp.h"
#include "tests/support/fake_rsp_host.h"

namespace rsp_test {

namespace fh = fake_rsp_host;

using Command = std::pair<uint32_t, uint32_t>;

constexpr uint32_t UCODE_DATA = 0x1000;
constexpr uint32_t LIST = 0x2000;

// w0 of command `number` with the low 24 bits `rest`.
constexpr uint32_t op(uint32_t number, uint32_t rest = 0) {
  return number << 24 | (rest & 0xFFFFFF);
}

// Writes the microcode data words that select the table: 1 and 0xF0000F00 at +0x30 for table 1,
// 1 alone for table 2, 0 for table 3.
inline void select_table(int table) {
  fh::rdram_w32(UCODE_DATA, table == 3 ? 0 : 1);
  fh::rdram_w32(UCODE_DATA + 0x30, table == 1 ? 0xF0000F00 : 0);
}

// Runs the commands as one audio task of the table.
inline void run(int table, const std::vector<Command>& commands) {
  select_table(table);
  for (size_t i = 0; i < commands.size(); ++i) {
    fh::rdram_w32(LIST + 8 * uint32_t(i), commands[i].first);
    fh::rdram_w32(LIST + 8 * uint32_t(i) + 4, commands[i].second);
  }
  fh::Task t;
  t.type = 2;
  t.ucode_data = UCODE_DATA;
  t.data_ptr = LIST;
  t.data_size = uint32_t(8 * commands.size());
  fh::set_task(t);
  orvo_rsp_do_rsp_cycles(100);
}

// The working buffer in the console's order.
inline uint8_t* wb() {
  return orvo_rsp_testing::working_buffer();
}
inline int16_t sample_at(uint32_t offset) {
  int16_t v;
  std::memcpy(&v, wb() + ((offset ^ 2) & 0xFFFF), 2);
  return v;
}
inline void set_sample_at(uint32_t offset, int16_t v) {
  std::memcpy(wb() + ((offset ^ 2) & 0xFFFF), &v, 2);
}
inline uint8_t byte_at(uint32_t offset) {
  return wb()[(offset ^ 3) & 0xFFFF];
}
inline void set_byte_at(uint32_t offset, uint8_t v) {
  wb()[(offset ^ 3) & 0xFFFF] = v;
}
// Host element i of the region at offset (raw host halfwords).
inline int16_t element_at(uint32_t offset, uint32_t i) {
  int16_t v;
  std::memcpy(&v, wb() + ((offset + 2 * i) & 0xFFFF), 2);
  return v;
}
inline void set_element_at(uint32_t offset, uint32_t i, int16_t v) {
  std::memcpy(wb() + ((offset + 2 * i) & 0xFFFF), &v, 2);
}

class RspTest : public testing::Test {
 protected:
  void SetUp() override {
    fh::clear();
    orvo_rsp_testing::reset_state();
    orvo_rsp_attach(fh::record());
  }
  void TearDown() override { EXPECT_TRUE(fh::guards_intact()); }
};

}  // namespace rsp_test
