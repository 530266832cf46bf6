// Seek and warp modify with one to four controllers on the real core. The ROM reads every controller
// at each poll of the PIF, so one frame holds a sample per controller and a seek savestate taken at a
// sample of controller 1 resumes only after the frame's other samples. For movies of random length,
// interval of seek savestates and random choices, a seek to a random frame and a warp edit of a random
// sample must leave the machine (RDRAM, registers, everything a hash-only savestate holds) exactly as a
// straight playback of the same movie, edited, leaves it at the same sample.
#include <fstream>
#include <random>

#include "tests/vcr/seek_fixture.h"

namespace {

using namespace seek_test;

bool copy_movie(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

// XORs sample `index` of a movie file in place (the samples follow the 1024-byte header).
bool flip_sample(const std::filesystem::path& movie, size_t index, uint32_t bits) {
  std::fstream f(movie, std::ios::in | std::ios::out | std::ios::binary);
  uint32_t v = 0;
  f.seekg(std::streamoff(1024 + 4 * index));
  f.read(reinterpret_cast<char*>(&v), 4);
  v ^= bits;
  f.seekp(std::streamoff(1024 + 4 * index));
  f.write(reinterpret_cast<const char*>(&v), 4);
  return bool(f);
}

// (controllers, CPU engine)
class SeekControllers : public ::testing::TestWithParam<std::tuple<int32_t, int32_t>> {
 protected:
  // Plays `movie` from its start and hashes the machine paused at `sample`.
  static uint64_t straight_playback(Host& host, const std::filesystem::path& movie, int32_t sample) {
    host.pause_at(sample);
    EXPECT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
    Host::ctx().vr_resume_emu();
    EXPECT_TRUE(host.wait_paused_at(sample)) << "straight playback of " << movie.filename() << " to " << sample;
    const uint64_t h = host.state_hash();
    Host::ctx().vcr_stop_all();
    return h;
  }
};

TEST_P(SeekControllers, SeekAndWarpEditLandWhereAStraightPlaybackOfTheEditedMovieIs) {
  const auto [controllers, engine] = GetParam();
  const auto dir = test_paths::scratch_dir("seek-controllers-" + std::to_string(controllers) + "-" +
                                           std::to_string(engine));
  std::mt19937 rng(0x5EEC0000u + uint32_t(controllers));
  const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  Host host(controllers);
  host.cfg().core_type = engine;
  EngineProbe probe;  // after the host, whose input callback it wraps

  for (int trial = 0; trial < 6; ++trial) {
    const int32_t interval = pick(2, 12);
    const int32_t frames = pick(12, 40);
    const int32_t length = frames * controllers;
    // The movie's first seek savestate resumes after its first frame: seeks and edits start there.
    const int32_t target = pick(controllers + 1, length);
    // The seek's last sample is target - 1; the emulation halts at the end of its frame.
    const int32_t seek_halt = (target + controllers - 1) / controllers * controllers;
    const int32_t edit = pick(controllers, seek_halt - 1);
    SCOPED_TRACE(::testing::Message() << controllers << " controllers, trial " << trial << ": interval "
                                      << interval << ", " << length << " samples, seek to " << target
                                      << ", edit of sample " << edit);
    const auto movie = dir / ("take" + std::to_string(trial) + ".qmv");

    host.cfg().seek_savestate_interval = interval;
    ASSERT_TRUE(host.start());
    headless::clear_log();
    ASSERT_TRUE(host.record(movie, length));

    ASSERT_EQ(Host::ctx().vcr_begin_seek(std::to_string(target), true), CoreResult::res_ok);
    const Halt seek = host.wait_halted();
    EXPECT_EQ(seek.sample, seek_halt);

    std::vector<CoreButtons> edited = Host::ctx().vcr_get_inputs();
    ASSERT_EQ(edited.size(), size_t(length));
    constexpr uint32_t kFlip = 0x00400021;
    edited[size_t(edit)].value ^= kFlip;
    ASSERT_EQ(Host::ctx().vcr_begin_warp_modify(edited), CoreResult::res_ok);
    const Halt warp = host.wait_halted();
    EXPECT_EQ(warp.sample, seek_halt);
    EXPECT_FALSE(Host::ctx().vcr_get_warp_modify_status());
    ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);

    for (const std::string& l : headless::log_lines()) {
      EXPECT_EQ(l.find("Seek frame exceeded"), std::string::npos) << l;
      EXPECT_EQ(l.find("Failed to load seek savestate"), std::string::npos) << l;
    }

    // The movie as recorded: the edited file with the edit undone (its start savestate is found by
    // the stem before the dot).
    const auto original = dir / ("take" + std::to_string(trial) + ".original.qmv");
    ASSERT_TRUE(copy_movie(movie, original));
    ASSERT_TRUE(flip_sample(original, size_t(edit), kFlip));

    EXPECT_EQ(seek.hash, straight_playback(host, original, seek_halt)) << "seek";
    EXPECT_EQ(warp.hash, straight_playback(host, movie, seek_halt)) << "warp modify";
    if (probe.seen() >= 0) {
      EXPECT_EQ(probe.seen(), engine);
    }
    if (HasFailure()) {
      host.print_log_tail(400);
      return;
    }
  }
}

// The hash the seek tests compare is taken where the emulation thread parks at a poll, where a save (the
// movie's seek savestate of that poll, a save of the user) may or may not have run before it, as the
// threads fall. Such a save only brings forward what the SI read of the poll does anyway: the hash is the
// same either way, and so is the machine further on.
TEST(SeekHash, ASaveAtThePausedPollChangesNeitherTheHashNorTheMachineFurtherOn) {
  const auto dir = test_paths::scratch_dir("seek-hash-save");
  for (const int32_t engine : {2, 1}) {
    SCOPED_TRACE(::testing::Message() << "engine " << engine);
    Host host(2);
    host.cfg().core_type = engine;
    host.cfg().seek_savestate_interval = 0;  // no save of the movie's own at any poll
    const auto movie = dir / ("take" + std::to_string(engine) + ".qmv");
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.record(movie, 30));
    const uint64_t before = host.state_hash();
    ASSERT_TRUE(host.save_now());
    EXPECT_EQ(host.state_hash(), before) << "a save at the paused poll";
    ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);

    // Played to sample 24 with a save at the poll of sample 10 on the way, and without.
    uint64_t at24[2] = {};
    for (const bool save_on_the_way : {true, false}) {
      if (save_on_the_way) host.pause_at(10);
      host.pause_at(24);
      ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
      Host::ctx().vr_resume_emu();
      if (save_on_the_way) {
        ASSERT_TRUE(host.wait_paused_at(10));
        ASSERT_TRUE(host.save_now());
        Host::ctx().vr_resume_emu();
      }
      ASSERT_TRUE(host.wait_paused_at(24));
      at24[save_on_the_way] = host.raw_state_hash();
      ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
    }
    EXPECT_EQ(at24[0], at24[1]) << "the machine after a save at an earlier poll";
    host.close();
  }
}

// On the pure interpreter and the recompiler.
INSTANTIATE_TEST_SUITE_P(
    ControllersAndEngines, SeekControllers, ::testing::Combine(::testing::Values(1, 2, 3, 4), ::testing::Values(2, 1)),
    [](const ::testing::TestParamInfo<std::tuple<int32_t, int32_t>>& i) {
      const int32_t engine = std::get<1>(i.param);
      return std::to_string(std::get<0>(i.param)) + "Controllers" + (engine == 1 ? "Recompiler" : "Pure");
    });

}  // namespace
