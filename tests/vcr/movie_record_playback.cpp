// Movies on the real core: a generated ROM polls two controllers in a loop and logs what it reads into
// RDRAM. A recording from power-on with scripted input, played back, gives the game the same samples
// and the parity checker the same hash; a savestate taken during the recording, loaded in read-write
// mode, is a rerecord, and loaded read-only during playback continues the playback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "config/config.h"
#include "core/vcr/services.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/engine_probe.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_fixture::mips;
constexpr int zero = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15, s0 = 16, s1 = 17,
              s3 = 19;
constexpr uint32_t kLog = 0x100000;  // 256 entries of 16 bytes: c1 word, two words holding c2, frame

uint32_t andi(int rt, int rs, uint16_t imm) { return 0x30000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | imm; }
uint32_t addu(int rd, int rs, int rt) { return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | 0x21; }
// beq rs, zero back to the instruction `n` words before this one.
uint32_t beq_back(int rs, int n) {
  return 0x10000000u | uint32_t(rs) << 21 | uint16_t(int16_t(-n - 1));
}
uint32_t j_to(size_t word) { return 0x08000000u | ((0xA4000040u + 4u * uint32_t(word)) & 0x0FFFFFFF) >> 2; }

std::vector<uint32_t> two_controller_program() {
  return {
      /* 0*/ lui(t0, 0xA000), lui(t2, 0xA480), lui(t3, 0x1FC0), ori(t3, t3, 0x07C0), lui(s1, 0xA010),
      /* 5*/ ori(s3, zero, 0),
      // loop: PIF block read buttons on channels 0 and 1 (tx 1, rx 4 each), end; control byte 1.
      /* 6*/ lui(t1, 0xFF01), ori(t1, t1, 0x0401), sw(t1, 0x1000, t0), sw(zero, 0x1004, t0),
      /*10*/ lui(t1, 0x0104), ori(t1, t1, 0x0100), sw(t1, 0x1008, t0), ori(t1, zero, 0x00FE), sw(t1, 0x100C, t0),
      /*15*/ ori(t1, zero, 1), sw(t1, 0x103C, t0),
      // SI DMA to the PIF and back (the poll), each waited for as a game does: its SI interrupt, then
      // the acknowledgement. (DMAs started back to back would pile up SI events until the queue is
      // full, and a savestate cannot hold a full queue.)
      /*17*/ ori(t1, zero, 0x1000), sw(t1, 0x00, t2), sw(t3, 0x10, t2),
      /*20*/ lw(t4, 0x18, t2), andi(t4, t4, 0x1000), beq_back(t4, 2), nop, sw(zero, 0x18, t2),
      /*25*/ sw(t1, 0x00, t2), sw(t3, 0x04, t2),
      /*27*/ lw(t4, 0x18, t2), andi(t4, t4, 0x1000), beq_back(t4, 2), nop, sw(zero, 0x18, t2),
      // Log the answers and the frame number into the ring at 0x100000.
      /*32*/ lw(t4, 0x1004, t0), lw(t5, 0x1008, t0), lw(t6, 0x100C, t0), addu(t7, s1, s3),
      /*36*/ sw(t4, 0, t7), sw(t5, 4, t7), sw(t6, 8, t7), addiu(s0, s0, 1), sw(s0, 12, t7),
      /*41*/ addiu(s3, s3, 16), andi(s3, s3, 0xFFF0), j_to(6), nop,
  };
}

struct Fixture {
  std::filesystem::path dir, rom;
  std::vector<uint32_t> c1, c2;
  Fixture() {
    dir = test_paths::scratch_dir("movie-record-playback");
    const auto image = rom_fixture::make({.name = "POLLTWO", .boot = two_controller_program()});
    rom = rom_fixture::write(dir / "two.z64", image);
    // A copy in the build tree, for trying movies with tools/headless by hand.
    rom_fixture::write(test_paths::data_dir() / "movie_two_controllers.z64", image);
    for (uint32_t i = 0; i < 150; ++i) {
      c1.push_back(0x01000000u * (i & 0x7F) | 0x10000u * (i * 3 & 0x7F) | (i & 0x3FFF));
      c2.push_back(0x00800000u | 0x1000000u * (i & 0x3F) | ((i * 7) & 0x3FFF));
    }
  }
  headless::RunOptions options(int32_t engine = 2) const {
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = engine;
    o.controllers = 2;
    o.timeout_ms = 60'000;
    o.saves_dir = dir / "saves";
    o.parity_interval = 10;
    return o;
  }
};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint32_t swap32(uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

TEST(MovieRecordPlayback, TwoControllersFromPowerOnReplayIdentically) {
  // The pure interpreter and the recompiler (the engine users run).
  for (const int32_t engine : {2, 1}) {
    SCOPED_TRACE(engine);
    Fixture f;
    headless::RunOptions rec = f.options(engine);
    rec.input = f.c1;
    rec.input2 = f.c2;
    rec.record_movie = f.dir / "two.qmv";
    rec.movie_samples = 200;  // 100 frames of two controllers
    std::vector<uint8_t> rec_log;
    const EngineProbe probe;
    const headless::RunResult r = headless::run(rec, [&] { rec_log = headless::rdram_bytes(kLog, 100 * 16); });
    EXPECT_EQ(probe.seen(), engine);
    ASSERT_EQ(r.movie_result, CoreResult::res_ok);
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    EXPECT_EQ(r.movie_samples, 200u);
    EXPECT_GE(r.parity_checkpoints, 19u);

    std::vector<CoreButtons> samples;
    ASSERT_EQ(vcr_read_inputs(rec.record_movie, samples), CoreResult::res_ok);
    ASSERT_EQ(samples.size(), 200u);
    for (size_t i = 0; i < 100; ++i) {
      ASSERT_EQ(samples[2 * i].value, f.c1[i]) << i;
      ASSERT_EQ(samples[2 * i + 1].value, f.c2[i]) << i;
      // The game read the sample of controller 1 of frame i as the answer bytes, in frame i's log entry.
      ASSERT_EQ(be32(rec_log, 16 * i), swap32(f.c1[i])) << i;
      ASSERT_EQ(be32(rec_log, 16 * i + 12), i + 1) << i;
    }

    headless::RunOptions play = f.options(engine);
    play.play_movie = rec.record_movie;  // no scripted input: everything comes from the movie
    std::vector<uint8_t> play_log;
    const headless::RunResult p = headless::run(play, [&] { play_log = headless::rdram_bytes(kLog, 100 * 16); });
    ASSERT_EQ(p.movie_result, CoreResult::res_ok);
    ASSERT_EQ(p.reason, headless::StopReason::reached);
    EXPECT_EQ(p.movie_samples, 200u);
    EXPECT_EQ(play_log, rec_log);
    EXPECT_EQ(p.parity_checkpoints, r.parity_checkpoints);
    EXPECT_EQ(p.parity_hash, r.parity_hash);
  }
}

TEST(MovieRecordPlayback, FromASavestateReplaysIdentically) {
  // The pure interpreter and the recompiler (the engine users run).
  for (const int32_t engine : {2, 1}) {
    SCOPED_TRACE(engine);
    Fixture f;
    headless::RunOptions rec = f.options(engine);
    rec.input = f.c1;
    rec.input2 = f.c2;
    rec.record_movie = f.dir / "snap.take2.qmv";
    rec.record_start_flags = 1;
    rec.movie_samples = 60;
    std::vector<uint8_t> rec_log;
    const EngineProbe probe;
    const headless::RunResult r = headless::run(rec, [&] { rec_log = headless::rdram_bytes(kLog, 256 * 16); });
    EXPECT_EQ(probe.seen(), engine);
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    EXPECT_EQ(r.movie_samples, 60u);
    // The start savestate is named after the whole stem.
    EXPECT_TRUE(std::filesystem::exists(f.dir / "snap.take2.st"));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "snap.st"));

    headless::RunOptions play = f.options(engine);
    play.play_movie = rec.record_movie;
    std::vector<uint8_t> play_log;
    const headless::RunResult p = headless::run(play, [&] { play_log = headless::rdram_bytes(kLog, 256 * 16); });
    ASSERT_EQ(p.reason, headless::StopReason::reached);
    EXPECT_EQ(p.movie_samples, 60u);
    EXPECT_EQ(play_log, rec_log);
    EXPECT_GE(r.parity_checkpoints, 5u);
    EXPECT_EQ(p.parity_checkpoints, r.parity_checkpoints);
    EXPECT_EQ(p.parity_hash, r.parity_hash);
  }
}

// Savestates at a movie sample, through the savestate queue on the emulation thread.
TEST(MovieRecordPlayback, SavestateLoadsRerecordOrContinuePlayback) {
  Fixture f;
  headless::init();
  Config& cfg = headless::config();
  CoreCallbacks& cb = headless::params().callbacks;
  const auto host_input = cb.input;

  std::mutex m;
  std::vector<uint8_t> state;
  std::vector<std::string> events;
  std::atomic<bool> loaded{false};
  std::vector<CoreButtons> file_after_load;
  // The events from the load on (the polls' own sample events before it are left out).
  const auto event = [&](std::string e) {
    std::lock_guard lock(m);
    if (loaded && (!events.empty() || e.starts_with("task"))) events.push_back(std::move(e));
  };
  const auto movie = f.dir / "st.qmv";
  cb.task_changed = [&](CoreVCRTask t) { event("task " + std::to_string(int(t))); };
  cb.current_sample_changed = [&](int32_t s) { event("sample " + std::to_string(s)); };
  cb.rerecords_changed = [&](uint64_t r) { event("rerecords " + std::to_string(r)); };
  cb.frame = [&] { event("frame"); };
  cb.unfreeze_completed = [&] {
    event("unfreeze_completed");
    vcr_read_inputs(movie, file_after_load);
  };
  // At the input of sample 49 a savestate is queued (it is taken at the next frame's poll, sample 50);
  // at sample `load_at` it is loaded.
  uint32_t load_at = 100;
  cb.input = [&](CoreButtons* s, int32_t c) {
    host_input(s, c);
    const CoreVCRTask t = vcr_get_task();
    if (t != CoreVCRTask::task_recording && t != CoreVCRTask::task_playback) return;
    const int32_t cur = vcr_current_sample.load();
    if (cur == 49 && state.empty()) {
      headless::ctx().st_do_memory({}, CoreSTJob::Save, [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& b) {
        EXPECT_EQ(info.result, CoreResult::res_ok);
        state = b.empty() ? info.buffer : b;
      }, true);
    } else if (uint32_t(cur) == load_at && !state.empty() && !loaded) {
      loaded = true;
      headless::ctx().st_do_memory(state, CoreSTJob::Load, [](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
        EXPECT_EQ(info.result, CoreResult::res_ok);
      }, true);
    }
  };

  // Read-write: the load at 100 cuts the recording back to 50, which then records on to 120.
  cfg.core.vcr_readonly = 0;
  cfg.core.vcr_backups = 1;
  const uint64_t total = cfg.core.total_rerecords.load();
  headless::RunOptions rec = f.options();
  rec.parity_interval = 0;
  rec.input = f.c1;
  rec.input2 = f.c2;
  rec.record_movie = movie;
  rec.movie_samples = 120;
  const headless::RunResult r = headless::run(rec);
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  ASSERT_FALSE(state.empty());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(cfg.core.total_rerecords.load(), total + 1);
  EXPECT_EQ(file_after_load.size(), 50u);
  {
    std::lock_guard lock(m);
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
              (std::vector<std::string>{"task 3", "sample 50", "rerecords 1", "frame", "unfreeze_completed"}));
  }
  CoreVCRMovieHeader h{};
  ASSERT_EQ(vcr_parse_header(movie, &h), CoreResult::res_ok);
  EXPECT_EQ(h.length_samples, 120u);
  EXPECT_EQ(movie_rerecords(h), 1u);
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(movie, in), CoreResult::res_ok);
  EXPECT_EQ(in[48].value, f.c1[24]);
  EXPECT_EQ(in[49].value, f.c2[24]);
  EXPECT_NE(in[50].value, f.c1[25]);  // recorded again after the load, with the script further on
  bool backup = false;
  for (auto& e : std::filesystem::directory_iterator(rec.saves_dir / "backups")) backup |= e.path().extension() == ".qmv";
  EXPECT_TRUE(backup);

  // Read-only: the same kind of load during playback continues the playback at 50, all samples kept.
  state.clear();
  loaded = false;
  events.clear();
  cfg.core.vcr_readonly = 1;
  load_at = 110;
  headless::RunOptions play = f.options();
  play.parity_interval = 0;
  play.play_movie = movie;
  const headless::RunResult p = headless::run(play);
  cfg.core.vcr_readonly = 0;
  cb.input = host_input;
  ASSERT_EQ(p.reason, headless::StopReason::reached);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(p.movie_samples, 120u);
  EXPECT_EQ(cfg.core.total_rerecords.load(), total + 1);
  std::lock_guard lock(m);
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
            (std::vector<std::string>{"task 6", "sample 50", "rerecords 1", "frame", "unfreeze_completed"}));
}

}  // namespace
