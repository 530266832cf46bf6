/*
 * Gives the savestate tests a repeatable machine and a record of what a save or load did to it.
 * SetUp routes traces, questions and state events into members, and fill_machine then writes the
 * global core state from a seed. The helpers call savestates_do_save or savestates_do_load
 * directly, so the callback has filled an Outcome by the time they return. Because there is only
 * one machine, tests show a change or its absence by comparing images taken before and after. A
 * derived SetUp must run this one before filling the machine.
 */
#pragma once
// A machine built directly (no CPU running) for the savestate tests: the bus fixture's fresh memory map
// and event queue, a ROM hash, every saved part filled from a seed, and helpers that run one savestate
// task the way the queue does and capture what reached its callback.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dma/dma.h"
#include "core/flashram.h"
#include "core/tlb/tlb.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/core/bus_fixture.h"

class SavestateTest : public BusTest {
 protected:
  struct Outcome {
    // Tells a callback that never ran from one that delivered default values.
    bool called = false;
    CoreSTCallbackInfo info{};
    std::vector<uint8_t> image;
  };

  std::vector<std::string> traces;
  std::vector<std::string> asked;  // dialog identifiers, in order
  std::map<std::string, bool> answers;  // default: No
  int save_events = 0, load_events = 0;

  void SetUp() override {
    BusTest::SetUp();
    params.log_trace = [this](std::string_view s) { traces.emplace_back(s); };
    params.show_ask_dialog = [this](std::string_view id, const char*, const char*, bool) {
      asked.emplace_back(id);
      // Looks the answer up with find, so an unlisted question counts as No and adds no entry to
      // the map.
      auto it = answers.find(std::string(id));
      return it != answers.end() && it->second;
    };
    params.callbacks.save_state = [this] { ++save_events; };
    params.callbacks.load_state = [this] { ++load_events; };
    // Copies 32 digits and the terminator; an image begins with the 32 digits alone.
    std::memcpy(rom_md5_text, "0123456789ABCDEF0123456789ABCDEF", 33);
    config.core.st_undo_load = 1;
    config.core.use_summercart = 0;
    // These flags are globals that an earlier save or load may have left set.
    st_finished_si_dma = 0;
    old_savestate_loaded = false;
    state_loaded_at_vector = 0;
  }

  void TearDown() override {
    // Queued tasks can hold callbacks into the finished test, so they are dropped before the base
    // class takes the machine down.
    savestates_clear_tasks();
    core_executing = false;
    BusTest::TearDown();
  }

  // One xorshift step. A zero state would stay zero forever, which is why fill_machine sets the
  // lowest bit of its start value.
  static uint32_t next(uint64_t& s) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return uint32_t(s >> 16);
  }

  // Every part the image holds, from the seed; values stay inside what the reader accepts.
  static void fill_machine(uint64_t seed) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull | 1;
    auto fill_words = [&](void* p, size_t bytes) {
      auto* w = static_cast<uint32_t*>(p);
      for (size_t i = 0; i < bytes / 4; ++i) w[i] = next(s);
    };
    fill_words(&rdram_register, sizeof rdram_register);
    rdram_register.rdram_device_manuf &= 0x7FFFFFFF;  // not the SI-event marker
    fill_words(&MI_register, sizeof MI_register);
    fill_words(&pi_register, sizeof pi_register);
    fill_words(&sp_register, sizeof sp_register);
    fill_words(&rsp_register, sizeof rsp_register);
    fill_words(&vi_register, sizeof vi_register);
    fill_words(&ri_register, sizeof ri_register);
    fill_words(&ai_register, sizeof ai_register);
    fill_words(&dpc_register, sizeof dpc_register);
    fill_words(&dps_register, sizeof dps_register);
    // The reader refuses DRAM addresses beyond RDRAM, so they are cut to 23 bits: 0x12987654
    // becomes 0x187654.
    for (uint32_t* a : {&pi_register.pi_dram_addr_reg, &sp_register.sp_dram_addr_reg, &ai_register.ai_dram_addr,
                        &dpc_register.dpc_start, &dpc_register.dpc_end, &dpc_register.dpc_current,
                        &vi_register.vi_origin}) {
      *a &= 0x7FFFFF;
    }
    // The address is a multiple of 16 from 0x1000 to 0x10FF0, which leaves room for the 64 bytes
    // of an SI DMA.
    si_register = {0x1000 + (next(s) & 0xFFF0), 0, 0, 0};
    fill_words(rdram, RDRAM_SIZE);
    fill_words(SP_MEM, sizeof SP_MEM);
    fill_words(PIF_RAM, PIF_RAM_SIZE);
    fill_words(tlb_lookup_read, st_layout::TLB_TABLE_ENTRIES * 4);
    fill_words(tlb_lookup_write, st_layout::TLB_TABLE_ENTRIES * 4);
    ll_bit = next(s) & 1;
    for (auto& r : gpr) r = int64_t(uint64_t(next(s)) << 32 | next(s));
    // Count is kept over the COP0 fill because events are queued relative to it: the SI event
    // below falls due at Count + 0x900.
    const uint32_t count = core_Count;
    for (auto& r : cop0) r = next(s);
    core_Count = count;
    core_Status &= ~CP0_STATUS_FR;
    lo = int64_t(next(s)), hi = int64_t(next(s));
    for (auto& r : fpr) r = uint64_t(next(s)) << 32 | next(s);
    // Keeps just the two rounding-mode bits, so no floating-point exception is enabled or pending.
    fcr31 = next(s) & 0x3;
    for (auto& e : tlb_e) {
      fill_words(&e, sizeof e);
      e.pad0 = e.pad1 = e.pad2 = e.pad3 = 0;
    }
    // The mask clears the two lowest bits, since the reader refuses an unaligned PC.
    pure_address = last_addr = 0x80000000u | (next(s) & 0x3FFFFC);
    init_interrupt();
    add_interrupt_event(VI_INT, 5000 + (next(s) & 0xFF));
    // With an SI event queued, a full save adds none of its own. A test of the pending DMA has to
    // remove this one first.
    add_interrupt_event(SI_INT, 0x900);
    add_interrupt_event(AI_INT, 7000);
    next_vi = next(s), vi_field = next(s) & 1;
    next_interrupt = next(s);
  }

  // The callback keeps the pointer, so `out` must live until the task has run. A local is enough
  // when the task is run directly.
  static SavestateTask task(CoreSTJob job, CoreSTMedium medium, Outcome* out) {
    SavestateTask t;
    t.job = job;
    t.medium = medium;
    t.callback = [out](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
      out->called = true;
      out->info = info;
      out->image = image;
    };
    return t;
  }

  // The uncompressed image of the machine as it is (a memory save).
  std::vector<uint8_t> save_memory(bool hash_only = false) {
    Outcome o;
    SavestateTask t = task(CoreSTJob::Save, CoreSTMedium::Memory, &o);
    t.hash_only = hash_only;
    savestates_do_save(t);
    EXPECT_TRUE(o.called);
    EXPECT_EQ(o.info.result, CoreResult::res_ok);
    return o.image;
  }

  // Checks only that the callback ran, because many callers expect the load to be refused.
  Outcome load_memory(const std::vector<uint8_t>& image, bool ignore_warnings = false) {
    Outcome o;
    SavestateTask t = task(CoreSTJob::Load, CoreSTMedium::Memory, &o);
    t.buffer = image;
    t.ignore_warnings = ignore_warnings;
    savestates_do_load(t);
    EXPECT_TRUE(o.called);
    return o;
  }

  Outcome run_file(CoreSTJob job, const std::filesystem::path& path) {
    Outcome o;
    SavestateTask t = task(job, CoreSTMedium::Path, &o);
    t.path = path;
    job == CoreSTJob::Save ? savestates_do_save(t) : savestates_do_load(t);
    EXPECT_TRUE(o.called);
    return o;
  }

  // Uses memcpy because image offsets need not be aligned. The caller must keep at + 4 within the
  // buffer.
  static uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }
  static void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
};
