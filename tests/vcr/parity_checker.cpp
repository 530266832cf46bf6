// The parity checker on a machine built directly: the interval, start and stop, and how hashes fold.
#include "core/vcr/parity_checker.h"
#include "tests/vcr/savestate_fixture.h"

namespace {

// The checker's state is static and outlives a test, so TearDown stops it before the base class
// clears the task queue. Requests are accepted only while core_executing is true.
class Parity : public SavestateTest {
 protected:
  void SetUp() override {
    SavestateTest::SetUp();
    fill_machine(1);
    core_executing = true;
  }
  void TearDown() override {
    ParityChecker::stop();
    SavestateTest::TearDown();
  }
  static std::vector<int32_t> samples() {
    std::vector<int32_t> s;
    for (auto& c : ParityChecker::get_checkpoints()) s.push_back(c.sample);
    return s;
  }
};

TEST_F(Parity, IntervalBelowOneMeansEverySample) {
  for (int32_t interval : {0, -5}) {
    // On the second pass the checker is still running and would ignore a start, so it is stopped
    // first. The new start also empties the checkpoint list, or the pass for -5 would see six
    // samples instead of three.
    ParityChecker::stop();
    ParityChecker::start(interval);
    EXPECT_TRUE(logged(infos, "[ParityChecker] Started (interval=1 samples)"));
    for (int32_t s = 0; s < 3; ++s) ParityChecker::on_sample(s);
    savestates_process_tasks();
    EXPECT_EQ(samples(), (std::vector<int32_t>{2, 1, 0}));  // newest request runs first
  }
}

TEST_F(Parity, CheckpointsAtMultiplesOfTheInterval) {
  ParityChecker::start(60);
  for (int32_t s = 0; s <= 130; ++s) {
    ParityChecker::on_sample(s);
    // Running the queue after each sample keeps the checkpoints in ascending order. From 0 to 130
    // the multiples of 60 are 0, 60 and 120.
    savestates_process_tasks();
  }
  EXPECT_EQ(samples(), (std::vector<int32_t>{0, 60, 120}));

  // A second start changes nothing.
  const uint64_t h = ParityChecker::final_hash();
  ParityChecker::start(1);
  // Sample 7 is no multiple of 60, so it would add a checkpoint only if the second start had set
  // the interval to 1.
  ParityChecker::on_sample(7);
  savestates_process_tasks();
  EXPECT_EQ(ParityChecker::final_hash(), h);
  EXPECT_EQ(samples().size(), 3u);
}

TEST_F(Parity, HashFoldsTheImageHashesByteByByte) {
  ParityChecker::start(1);
  ParityChecker::on_sample(0);
  savestates_process_tasks();
  const uint64_t h = savestates_fnv1a(save_memory(true));
  uint8_t le[8];
  // The final hash takes an image hash low byte first: 0x0102030405060708 gives le[0] = 0x08 and
  // le[7] = 0x01.
  for (int i = 0; i < 8; ++i) le[i] = uint8_t(h >> (8 * i));
  ASSERT_EQ(ParityChecker::get_checkpoints().size(), 1u);
  EXPECT_EQ(ParityChecker::get_checkpoints()[0].hash, h);
  EXPECT_EQ(ParityChecker::final_hash(), savestates_fnv1a(le));
  EXPECT_TRUE(logged(infos, fmt::format("[ParityChecker] sample 0 -> {:016x}", h)));

  // One RDRAM byte changes the next hash.
  rdram[100] ^= 1;
  ParityChecker::on_sample(1);
  savestates_process_tasks();
  EXPECT_NE(ParityChecker::get_checkpoints()[1].hash, h);
}

TEST_F(Parity, StopLogsTheFinalHashOnce) {
  ParityChecker::stop();
  EXPECT_FALSE(logged(infos, "Final hash"));
  ParityChecker::start(1);
  EXPECT_TRUE(ParityChecker::is_running());
  ParityChecker::on_sample(0);
  ParityChecker::stop();
  EXPECT_FALSE(ParityChecker::is_running());
  EXPECT_TRUE(logged(infos, "(0 checkpoints)"));
  // The queued request still arrives and is folded in after the stop.
  savestates_process_tasks();
  EXPECT_EQ(ParityChecker::get_checkpoints().size(), 1u);
}

TEST_F(Parity, RefusedSaveIsLogged) {
  ParityChecker::start(1);
  core_executing = false;
  // The refusal comes back inside on_sample, so the error is logged without running the queue.
  ParityChecker::on_sample(0);
  EXPECT_TRUE(logged(errors, "[ParityChecker] Failed to save savestate"));
  EXPECT_TRUE(ParityChecker::is_running());
  EXPECT_TRUE(ParityChecker::get_checkpoints().empty());
}

}  // namespace
