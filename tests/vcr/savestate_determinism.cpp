// A loaded savestate must put the machine back exactly where the saved one was: on the same Count
// timeline, with the same interrupt events queued, so that the run from a load is bit-for-bit the run
// from the save. Generated ROMs poll controller 1 through the SI: one starts the SI read right after
// the write (the write's SI event is still queued at the poll), one waits for each DMA's SI interrupt
// (no SI event is queued at the poll, so a save completes the DMA itself), one waits for the VI in an
// idle loop between polls. Each is checked on the pure and the cached interpreter and the recompiler,
// by a save and load in the middle of a run and by a movie recorded from a savestate and played back.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "core/memory/memory.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/vcr/engine_probe.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_fixture::mips;
constexpr int r0 = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, s0 = 16, s1 = 17, s2 = 18,
              k1 = 27;
constexpr uint32_t SI_STATUS_INTERRUPT_BIT = 0x1000;
// RDRAM word the test sets when it has what it needs; the run stops at the next VI.
constexpr uint32_t kDoneAddress = 0x3F00, kDone = 0xD0D0D0D0;

uint32_t andi(int rt, int rs, uint16_t imm) { return 0x30000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | imm; }
uint32_t addu(int rd, int rs, int rt) { return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | 0x21; }
uint32_t beq(int rs, int rt, size_t at, size_t target) {
  return 0x10000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint16_t(int16_t(int(target) - int(at) - 1));
}
uint32_t j_to(size_t word) { return 0x08000000u | ((0xA4000040u + 4u * uint32_t(word)) & 0x0FFFFFFF) >> 2; }

// A read-buttons command block at RDRAM 0x1000, then forever: SI write of the block, SI read of the
// answers to 0x2000 (with `wait`, each DMA followed by a wait for its SI interrupt), s0 += the answer,
// s0 stored at 0x3000, a short delay loop.
uint32_t mtc0(int rt, int rd) { return 0x40800000u | uint32_t(rt) << 16 | uint32_t(rd) << 11; }
constexpr uint32_t eret = 0x42000018;

// With `idle`, the delay loop is an idle loop (a branch to itself over a nop) left by the VI interrupt,
// whose handler at 0x80000180 acknowledges the VI and clears s2: the engines skip Count there.
std::vector<uint32_t> poll_program(bool wait, bool idle = false) {
  std::vector<uint32_t> p = {
      lui(t0, 0xA000),
      lui(t1, 0xFF01), ori(t1, t1, 0x0401), sw(t1, 0x1000, t0),  // filler, tx 1, rx 4, read buttons
      sw(r0, 0x1004, t0),                                         // the answer
      lui(t1, 0xFE00), sw(t1, 0x1008, t0),                        // end of commands
      ori(t1, r0, 1), sw(t1, 0x103C, t0),                         // control byte: process
      lui(t2, 0xA480),                                            // SI registers
      lui(t3, 0x1FC0), ori(t3, t3, 0x07C0),                       // PIF RAM
  };
  if (idle) {
    const uint32_t handler[] = {lui(k1, 0xA440), sw(r0, 0x10, k1), ori(s2, r0, 0), eret, nop};
    for (size_t i = 0; i < std::size(handler); ++i) {
      p.insert(p.end(), {lui(t1, uint16_t(handler[i] >> 16)), ori(t1, t1, uint16_t(handler[i])),
                         sw(t1, int16_t(0x180 + 4 * i), t0)});
    }
    p.insert(p.end(), {lui(t1, 0xA430), ori(t6, r0, 0x0080), sw(t6, 0x0C, t1),  // MI: unmask the VI
                       lui(t1, 0x3400), ori(t1, t1, 0x0401), mtc0(t1, 12)});    // Status: IE, IM2
  }
  // Waits for the SI interrupt, acknowledging it in the branch's delay slot (any write of SI_STATUS
  // does), then looks once more: a second SI interrupt for the same DMA is counted in s1 at 0x3004.
  const auto wait_for_si = [&] {
    if (!wait) return;
    const size_t at = p.size();
    p.insert(p.end(), {lw(t4, 0x18, t2), andi(t4, t4, SI_STATUS_INTERRUPT_BIT)});
    p.push_back(beq(t4, r0, p.size(), at));
    p.insert(p.end(), {sw(r0, 0x18, t2), lw(t4, 0x18, t2), andi(t4, t4, SI_STATUS_INTERRUPT_BIT),
                       addu(s1, s1, t4), sw(s1, 0x3004, t0), sw(r0, 0x18, t2)});
  };
  const size_t loop = p.size();
  p.insert(p.end(), {ori(t1, r0, 0x1000), sw(t1, 0x00, t2), sw(t3, 0x10, t2)});  // SI write 64B
  wait_for_si();
  p.insert(p.end(), {ori(t1, r0, 0x2000), sw(t1, 0x00, t2), sw(t3, 0x04, t2)});  // SI read 64B: the poll
  wait_for_si();
  p.insert(p.end(), {lw(t4, 0x2004, t0), addu(s0, s0, t4), sw(s0, 0x3000, t0)});
  if (idle) {
    p.push_back(ori(s2, r0, 1));
    p.push_back(bne(s2, r0, p.size(), p.size()));
    p.push_back(nop);
  } else {
    p.push_back(ori(t5, r0, 0x800));
    const size_t delay = p.size();
    p.push_back(addiu(t5, t5, -1));
    p.push_back(bne(t5, r0, p.size(), delay));
    p.push_back(nop);
  }
  p.push_back(j_to(loop));
  p.push_back(nop);
  return p;
}

struct Case {
  const char* name;
  bool wait;
  int32_t engine;
  bool idle = false;
};
constexpr Case kCases[] = {
    {"eager poll, pure interpreter", false, 2},
    {"eager poll, cached interpreter", false, 0},
    {"waiting poll, pure interpreter", true, 2},
    {"waiting poll, cached interpreter", true, 0},
    {"eager poll, recompiler", false, 1},
    {"waiting poll, recompiler", true, 1},
    {"idle loop, pure interpreter", false, 2, true},
    {"idle loop, cached interpreter", false, 0, true},
    {"idle loop, recompiler", false, 1, true},
};

std::filesystem::path rom_for(const Case& c) {
  const auto dir = test_paths::scratch_dir("savestate-determinism-rom");
  const char* name = c.idle ? "POLLIDLE" : c.wait ? "POLLWAIT" : "POLLEAGER";
  return rom_fixture::write(dir / (std::string(name) + ".z64"),
                            rom_fixture::make({.name = name, .boot = poll_program(c.wait, c.idle)}));
}

headless::RunOptions options(const Case& c) {
  headless::RunOptions o;
  o.rom = rom_for(c);
  o.core_type = c.engine;
  o.timeout_ms = 60'000;
  for (uint32_t i = 0; i < 200; ++i) o.input.push_back(0x01000000u * (i & 0x7F) + i * 5);
  return o;
}

// Save at a poll, run on `kAhead` polls and hash; load, run on `kAhead` polls and hash again. Every
// request is made at a poll and runs at the next one.
TEST(SavestateDeterminism, LoadResumesTheSavedRun) {
  constexpr uint64_t kSaveAt = 4, kAhead = 6;
  headless::init();
  CoreParams& p = headless::params();
  const auto keys = p.get_keys;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> state;
    std::optional<uint64_t> after_save, after_load;
    CoreResult load_result = CoreResult::res_cancelled;
    // The input follows the run's own position: after the load it repeats from the saved poll on.
    uint64_t polls = 0, loaded_at = 0, position = 0, saved_position = 0;
    p.get_keys = [&](int32_t channel, CoreButtons* sample) {
      if (channel != 0) return;
      const uint64_t n = ++polls;
      if (n == loaded_at) position = saved_position;
      sample->value = 0x01000000u * uint32_t(position & 0x7F) + uint32_t(position * 5);
      ++position;
      auto hash = [](std::optional<uint64_t>& out) { st_sync_hash([&out](uint64_t h) { out = h; }); };
      if (n == kSaveAt) {
        saved_position = position;  // the save runs before the next poll's input
        headless::ctx().st_do_memory({}, CoreSTJob::Save,
                                     [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& i) { state = i; }, true);
      } else if (n == kSaveAt + kAhead) {
        hash(after_save);
      } else if (n == kSaveAt + kAhead + 1) {
        headless::ctx().st_do_memory(state, CoreSTJob::Load,
                                     [&](const CoreSTCallbackInfo& i, const std::vector<uint8_t>&) { load_result = i.result; },
                                     true);
        loaded_at = n + 1;
      } else if (loaded_at && n == loaded_at + kAhead - 1) {
        hash(after_load);
      } else if (after_load) {
        rdram[kDoneAddress / 4] = kDone;
      }
    };
    headless::RunOptions o = options(c);
    o.until_address = kDoneAddress;
    o.until_value = kDone;
    const EngineProbe probe;
    const headless::RunResult r = headless::run(o);
    p.get_keys = keys;
    EXPECT_EQ(probe.seen(), c.engine);
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(load_result, CoreResult::res_ok);
    ASSERT_TRUE(after_save && after_load);
    EXPECT_EQ(*after_load, *after_save);
  }
}

// A movie that starts from a savestate replays with the recording's parity hashes.
TEST(SavestateDeterminism, MovieFromASavestateHashesLikeItsRecording) {
  const auto dir = test_paths::scratch_dir("savestate-determinism-movie");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    headless::RunOptions rec = options(c);
    rec.saves_dir = dir / "saves";
    rec.record_movie = dir / (std::string(c.idle ? "idle" : c.wait ? "wait" : "eager") + std::to_string(c.engine) + ".qmv");
    rec.record_start_flags = 1;
    rec.movie_samples = 40;
    rec.parity_interval = 5;
    const EngineProbe probe;
    const headless::RunResult r = headless::run(rec);
    EXPECT_EQ(probe.seen(), c.engine);
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    ASSERT_EQ(r.movie_samples, 40u);

    headless::RunOptions play = options(c);
    play.input.clear();
    play.saves_dir = rec.saves_dir;
    play.play_movie = rec.record_movie;
    play.parity_interval = 5;
    const headless::RunResult q = headless::run(play);
    ASSERT_EQ(q.reason, headless::StopReason::reached);
    EXPECT_EQ(q.movie_samples, 40u);
    EXPECT_GE(r.parity_checkpoints, 7u);
    EXPECT_EQ(q.parity_checkpoints, r.parity_checkpoints);
    EXPECT_EQ(q.parity_hash, r.parity_hash);
  }
}

}  // namespace
