// Savestates and the parity checker on the real core: a generated ROM polls controller 1 through the
// SI in a loop and adds the answers into RDRAM, so the machine state depends on the scripted input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/parity_checker.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_fixture::mips;

// The static initializer writes the ROM on the first call; later calls in the same process reuse
// that file.
std::filesystem::path poll_rom() {
  static const std::filesystem::path path = [] {
    const auto dir = test_paths::scratch_dir("savestate-core-rom");
    return rom_fixture::write(dir / "poll.z64", rom_fixture::make({.name = "POLL", .boot = poll_program()}));
  }();
  return path;
}

headless::RunOptions options(uint64_t vis) {
  headless::RunOptions o;
  o.rom = poll_rom();
  o.core_type = 2;
  o.vis = vis;
  o.timeout_ms = 60'000;
  // Neighbouring polls get different answers: entry 2 is 0x02000000 + 6 = 0x02000006. The ROM's
  // running sum therefore depends on which inputs were read and how many.
  for (uint32_t i = 0; i < 64; ++i) o.input.push_back(0x01000000u * (i & 0x7F) + i * 3);
  return o;
}

// Saves at once on the calling thread, so the callback may write to a local. The machine must
// exist, which is why the tests call this from the function headless::run invokes at the stopping
// VI. An empty result means that no image was delivered.
std::vector<uint8_t> memory_image(bool hash_only = false) {
  std::vector<uint8_t> image;
  SavestateTask t;
  t.job = CoreSTJob::Save;
  t.medium = CoreSTMedium::Memory;
  t.hash_only = hash_only;
  t.callback = [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& i) { image = i; };
  savestates_do_save(t);
  return image;
}

CoreResult run_task(CoreSTJob job, CoreSTMedium medium, const std::filesystem::path& path,
                    const std::vector<uint8_t>& buffer, std::vector<uint8_t>* image = nullptr) {
  // Starting from res_cancelled keeps a callback that never ran from looking like a success.
  CoreResult result = CoreResult::res_cancelled;
  SavestateTask t;
  t.job = job;
  t.medium = medium;
  t.path = path;
  t.buffer = buffer;
  t.callback = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& i) {
    result = info.result;
    if (image) *image = i;
  };
  job == CoreSTJob::Save ? savestates_do_save(t) : savestates_do_load(t);
  return result;
}

// Disturbs RDRAM, the general registers, the PC and the event queue, so that a load which skipped
// one of them shows up in the image comparison. The XOR masks are nonzero, so each touched word
// really changes, and adding 8 keeps the PC word-aligned.
void perturb() {
  for (uint32_t i = 0; i < RDRAM_SIZE / 4; i += 7) rdram[i] ^= 0x5A5A5A5A + i;
  for (auto& r : gpr) r ^= 0x123456789ABCDEFll;
  pure_address += 8;
  add_interrupt_event(AI_INT, 1234);
}

TEST(SavestateCore, RoundTripOfTheRealMachineThroughEveryMedium) {
  const auto dir = test_paths::scratch_dir("savestate-core-media");
  struct Result {
    std::string name;
    CoreResult save = CoreResult::res_cancelled, load = CoreResult::res_cancelled;
    bool same_image = false, same_rdram = false;
  };
  std::vector<Result> results;
  uint32_t accumulated = 0;
  const headless::RunResult r = headless::run(options(12), [&] {
    CoreCfg& cfg = headless::config().core;
    accumulated = rdram[0x3000 / 4];
    for (const char* name : {"lz4", "gzip", "raw", "memory"}) {
      Result res{name};
      const std::string n = name;
      const auto path = dir / (n + ".st");
      std::vector<uint8_t> saved;
      if (n == "memory" || n == "raw") {
        saved = memory_image();
        // memory_image reports no result code, so an empty image stands for a failed save. For
        // "raw" the test writes the uncompressed image to the file itself, and the load has to
        // recognise it without a compression header.
        res.save = saved.empty() ? CoreResult::st_file_write_error : CoreResult::res_ok;
        if (n == "raw" && !write_file_buffer(path, saved)) res.save = CoreResult::st_file_write_error;
      } else {
        cfg.st_lz4 = n == "lz4" ? 1 : 0;
        // The callback receives the uncompressed image even when the file is compressed, so
        // `saved` can be compared with a memory save below.
        res.save = run_task(CoreSTJob::Save, CoreSTMedium::Path, path, {}, &saved);
      }
      // Copied after the save, not before: a full save may complete a pending SI DMA, which writes
      // to RDRAM, and the load restores the memory as it was after that.
      std::vector<uint32_t> ram(rdram, rdram + RDRAM_SIZE / 4);
      perturb();
      res.load = n == "memory" ? run_task(CoreSTJob::Load, CoreSTMedium::Memory, {}, saved)
                               : run_task(CoreSTJob::Load, CoreSTMedium::Path, path, {});
      // The loaded queue already holds the SI event, so this second save does not complete the DMA
      // again and must give the same bytes.
      res.same_image = memory_image() == saved;
      res.same_rdram = std::memcmp(ram.data(), rdram, RDRAM_SIZE) == 0;
      results.push_back(res);
    }
    // The gzip pass set this to 0 and the later passes do not touch it.
    cfg.st_lz4 = 1;
  });
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_GT(r.polls, 5u);
  EXPECT_NE(accumulated, 0u);  // the ROM did read the scripted input
  ASSERT_EQ(results.size(), 4u);
  for (const Result& res : results) {
    SCOPED_TRACE(res.name);
    EXPECT_EQ(res.save, CoreResult::res_ok);
    EXPECT_EQ(res.load, CoreResult::res_ok);
    EXPECT_TRUE(res.same_image);
    EXPECT_TRUE(res.same_rdram);
  }
}

TEST(SavestateCore, RequestsFromAnotherThreadRunAtAPoll) {
  const auto dir = test_paths::scratch_dir("savestate-core-queue");
  const auto path = dir / "slot.st";
  std::promise<CoreResult> saved, loaded;
  std::atomic<int> step{0};
  headless::init();
  // Requests are made from a worker at the 3rd and 6th poll, as the front end would from its threads.
  CoreParams& p = headless::params();
  const auto keys = p.get_keys;
  // The previous handler is captured by value because p.get_keys is being replaced; calling it
  // through p would recurse.
  p.get_keys = [&, keys](int32_t channel, CoreButtons* sample) {
    keys(channel, sample);
    // The counter belongs to the test, not to the machine, so the load does not rewind it. Polls 3
    // and 6 each occur once, and each promise is set at most once.
    const int n = ++step;
    if (n == 3) {
      // The join ensures the request has been made before the poll returns. Waiting here for its
      // result instead would block the emulation thread that has to run the task.
      std::thread([&] {
        headless::ctx().st_do_file(path, CoreSTJob::Save,
                                   [&](const CoreSTCallbackInfo& i, const std::vector<uint8_t>&) { saved.set_value(i.result); },
                                   false);
      }).join();
    } else if (n == 6) {
      std::thread([&] {
        headless::ctx().st_do_file(path, CoreSTJob::Load,
                                   [&](const CoreSTCallbackInfo& i, const std::vector<uint8_t>&) { loaded.set_value(i.result); },
                                   false);
      }).join();
    }
  };
  const headless::RunResult r = headless::run(options(20));
  // The installed handler refers to this test's locals, so it must be gone before they are.
  p.get_keys = keys;
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  auto fs = saved.get_future(), fl = loaded.get_future();
  // The run is over, so both results must already be there. The zero wait fails the test where a
  // plain get() would hang on a request that never ran.
  ASSERT_EQ(fs.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ASSERT_EQ(fl.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(fs.get(), CoreResult::res_ok);
  EXPECT_EQ(fl.get(), CoreResult::res_ok);
  std::vector<uint8_t> undo;
  headless::ctx().st_get_undo_savestate(undo);
  EXPECT_TRUE(undo.empty());  // the run ended: no undo point survives it
}

// The final hash of one run with the parity checker on every poll, read at the stopping VI.
struct ParityRun {
  uint64_t hash = 0;
  size_t checkpoints = 0;
};

// Runs the ROM with the checker on and flips one RDRAM bit at the given poll. Polls are counted
// from 1, so 0 means no flip.
ParityRun parity_run(int flip_at_poll) {
  headless::init();
  CoreParams& p = headless::params();
  const auto keys = p.get_keys;
  int polls = 0;
  p.get_keys = [&, keys](int32_t channel, CoreButtons* sample) {
    keys(channel, sample);
    // rdram is indexed in 32-bit words, so byte address 0x3100 is word 0xC40. This is not the word
    // at 0x3000 where the ROM keeps its sum.
    if (++polls == flip_at_poll) rdram[0x3100 / 4] ^= 0x01;
  };
  ParityChecker::start(1);
  ParityRun out;
  const headless::RunResult r = headless::run(options(16), [&] {
    // The hash and count are taken right after the stop, because a request still queued would be
    // folded in if it ran later.
    ParityChecker::stop();
    out.hash = ParityChecker::final_hash();
    out.checkpoints = ParityChecker::get_checkpoints().size();
  });
  p.get_keys = keys;
  EXPECT_EQ(r.reason, headless::StopReason::reached);
  return out;
}

TEST(SavestateCore, ParityFinalHashIsDeterministic) {
  const ParityRun a = parity_run(0), b = parity_run(0), flipped = parity_run(8);
  // With a checkpoint per poll, more than 8 of them means the run went past poll 8, where the
  // third run flips its bit. The flip must change the hash but not the number of checkpoints.
  EXPECT_GT(a.checkpoints, 8u);
  EXPECT_EQ(a.checkpoints, b.checkpoints);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(flipped.checkpoints, a.checkpoints);
  EXPECT_NE(flipped.hash, a.hash);
}

}  // namespace
