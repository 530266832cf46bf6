// A machine with no CPU for the bus tests: a fresh memory map, register blocks and event queue, a
// front-end record whose log lines are kept, a ROM image of a chosen size, and helpers that perform
// one access the way an engine does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "core/r4300/ops_int.h"
#include "core/core_api.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/interrupt/interrupt_internal.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp.h"
#include "core/rom.h"

class BusTest : public ::testing::Test {
 public:
  struct Queued {
    uint32_t type, count;
    bool operator==(const Queued&) const = default;
  };

 protected:
  Config config{};
  CoreParams params{};
  std::vector<std::string> infos, warnings, errors;
  std::vector<uint8_t> rom_image;

  void SetUp() override {
    params.config = &config;
    params.log_info = [this](std::string_view s) { infos.emplace_back(s); };
    params.log_warn = [this](std::string_view s) { warnings.emplace_back(s); };
    params.log_error = [this](std::string_view s) { errors.emplace_back(s); };
    g_core = &params;
    set_rom(0x20000);
    rom_header_copy[0x3E] = 'E';  // NTSC
    pure_interpreter_on = 1;
    recompiler_on = 0;
    pure_address = last_addr = 0x80001000;
    in_delay_slot = 0;
    exception_resume_address = 0;
    std::fill(std::begin(cop0), std::end(cop0), 0u);
    core_Count = 0x5000;
    count_carry = 0;
    memory_init();
    init_interrupt();
    infos.clear();
  }

  void TearDown() override {
    rom = nullptr;
    rom_size = rom_buffer_size = 0;
    g_core = nullptr;
  }

  // A ROM whose word at offset o (emulated) is 0x10000000 + o, mapped by the next memory_init.
  void set_rom(uint32_t size) {
    rom_image.assign(size, 0);
    for (uint32_t o = 0; o + 4 <= size; o += 4) mem_set32(rom_image.data(), o, 0x10000000 + o);
    rom = rom_image.data();
    rom_size = rom_buffer_size = size;
  }

  static uint64_t load(MemHandler* table, uint32_t address) {
    uint64_t r = 0xDEADBEEFDEADBEEF;
    access_address = address;
    access_result = &r;
    table[address >> 16]();
    return r;
  }
  static uint64_t load32(uint32_t a) { return load(read_handlers_32, a); }
  static uint64_t load8(uint32_t a) { return load(read_handlers_8, a); }
  static uint64_t load16(uint32_t a) { return load(read_handlers_16, a); }
  static uint64_t load64(uint32_t a) { return load(read_handlers_64, a); }
  // Stores go the way the CPU's do.
  static void store32(uint32_t a, uint32_t v) { r4300_ops::store32(a, v); }
  static void store8(uint32_t a, uint8_t v) { r4300_ops::store8(a, v); }
  static void store16(uint32_t a, uint16_t v) { r4300_ops::store16(a, v); }
  static void store64(uint32_t a, uint64_t v) { r4300_ops::store64(a, v); }

  static std::vector<Queued> queue() {
    uint32_t t[EVENT_POOL_SIZE], c[EVENT_POOL_SIZE];
    int n = event_queue_length();
    event_queue_dump(t, c, n);
    std::vector<Queued> q;
    for (int i = 0; i < n; ++i) q.push_back({t[i], c[i]});
    return q;
  }
  // Count of the first queued event of the type, as an offset from now; -1 when none.
  static int64_t due_in(uint32_t type) {
    for (auto& e : queue())
      if (e.type == type) return int64_t(uint32_t(e.count - core_Count));
    return -1;
  }
  bool logged(const std::vector<std::string>& lines, const std::string& text) const {
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

inline void PrintTo(const BusTest::Queued& q, std::ostream* os) { *os << "{" << q.type << ", " << q.count << "}"; }
