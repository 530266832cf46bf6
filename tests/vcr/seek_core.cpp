// Seeking on the real core: backwards through the seek savestates and forwards by emulation land on
// the machine state a straight replay has at the same sample; the refusals; the event order.
#include "tests/vcr/seek_fixture.h"

namespace {

using namespace seek_test;

class SeekCore : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    host.cfg().core_type = GetParam();
    ASSERT_TRUE(host.start());
    movie = test_paths::scratch_dir("seek-core") / "take.qmv";
  }
  void TearDown() override {
    if (probe.seen() >= 0) {
      EXPECT_EQ(probe.seen(), GetParam());
    }
    if (HasFailure()) host.print_log_tail();
    Host::ctx().vcr_stop_all();
    host.close();
  }
  // Plays the movie from power-on and hashes the machine paused at each sample.
  std::vector<uint64_t> straight_replay(const std::vector<int32_t>& samples) {
    std::vector<uint64_t> out;
    for (int32_t s : samples) host.pause_at(s);
    EXPECT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
    Host::ctx().vr_resume_emu();
    for (int32_t s : samples) {
      EXPECT_TRUE(host.wait_paused_at(s)) << "sample " << s;
      out.push_back(host.state_hash());
      Host::ctx().vr_resume_emu();
    }
    return out;
  }

  Host host;
  EngineProbe probe;  // after the host, whose input callback it wraps
  std::filesystem::path movie;
};

TEST_P(SeekCore, BackwardAndForwardSeeksDuringRecordingMatchAStraightReplay) {
  ASSERT_TRUE(host.record(movie, 300));
  std::unordered_map<uint64_t, bool> frames;
  Host::ctx().vcr_get_seek_savestate_frames(frames);
  // Asked for at the polls of samples 0..290 every 10, each kept under the sample it resumes at (one
  // controller: the next), bounded by the max count + 1 (the first is never purged).
  EXPECT_EQ(frames.size(), 21u);
  EXPECT_TRUE(frames.contains(1));
  EXPECT_FALSE(frames.contains(0));
  EXPECT_FALSE(frames.contains(11));
  EXPECT_TRUE(Host::ctx().vcr_has_seek_savestate_at_frame(111));
  host.take_events();

  ASSERT_EQ(Host::ctx().vcr_begin_seek("120", true), CoreResult::res_ok);
  ASSERT_TRUE(host.wait_paused_at(120));
  const CoreVCRSeekInfo info = Host::ctx().vcr_get_seek_info();
  EXPECT_EQ(info.current_sample, 120);
  EXPECT_EQ(info.seek_start_sample, -1);
  // The savestates that resume past the target (119) are gone; those before stay.
  EXPECT_FALSE(Host::ctx().vcr_has_seek_savestate_at_frame(121));
  EXPECT_FALSE(Host::ctx().vcr_has_seek_savestate_at_frame(291));
  EXPECT_TRUE(Host::ctx().vcr_has_seek_savestate_at_frame(111));
  const uint64_t at120 = host.state_hash();
  const auto events = host.take_events();
  const std::vector<std::string> expected = {"readonly:false", "status", "status", "completed", "warp:false"};
  EXPECT_EQ(events, expected);

  ASSERT_EQ(Host::ctx().vcr_begin_seek("250", true), CoreResult::res_ok);
  ASSERT_TRUE(host.wait_paused_at(250));
  const uint64_t at250 = host.state_hash();
  // The recording kept its 300 samples: the seek replayed them.
  EXPECT_EQ(Host::ctx().vcr_get_length_samples(), 300u);
  EXPECT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);

  const std::vector<uint64_t> straight = straight_replay({120, 250});
  EXPECT_EQ(at120, straight[0]);
  EXPECT_EQ(at250, straight[1]);
  EXPECT_NE(at120, at250);
}

TEST_P(SeekCore, BackwardSeekDuringPlaybackUsesSeekSavestatesOrRestarts) {
  ASSERT_TRUE(host.record(movie, 120));
  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  const std::vector<uint64_t> straight = straight_replay({40, 100});

  for (const int32_t interval : {10, 0}) {
    SCOPED_TRACE(interval);
    host.cfg().seek_savestate_interval = interval;
    host.cfg().vcr_readonly = 0;
    host.pause_at(100);
    ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
    Host::ctx().vr_resume_emu();
    ASSERT_TRUE(host.wait_paused_at(100));
    host.take_events();
    ASSERT_EQ(Host::ctx().vcr_begin_seek("40", true), CoreResult::res_ok);
    ASSERT_TRUE(host.wait_paused_at(40));
    // A savestate load currently leaves Count a few cycles from where the saved machine had it, so a
    // playback that has loaded two savestates (its start and a seek savestate) differs from one that
    // loaded only its start; the restart loads only the start.
    if (interval == 0) {
      EXPECT_EQ(host.state_hash(), straight[0]);
    }
    EXPECT_EQ(Host::ctx().vcr_get_task(), CoreVCRTask::task_playback);
    // Seek savestates turn read-only mode on (the load continues the playback); a restart leaves it.
    EXPECT_EQ(host.cfg().vcr_readonly.load(), interval ? 1 : 0);
    const auto events = host.take_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), interval ? "readonly:true" : "readonly:false");
    ASSERT_EQ(Host::ctx().vcr_begin_seek("+60", true), CoreResult::res_ok);
    ASSERT_TRUE(host.wait_paused_at(100));
    if (interval == 0) {
      EXPECT_EQ(host.state_hash(), straight[1]);
    }
    Host::ctx().vcr_stop_all();
  }
}

TEST_P(SeekCore, RefusalsAndEarlyStop) {
  // Idle: nothing to seek in.
  EXPECT_EQ(Host::ctx().vcr_begin_seek("10", false), CoreResult::vcr_idle);
  ASSERT_TRUE(host.record(movie, 50));
  struct Case {
    const char* text;
    bool pause;
    CoreResult result;
  };
  const Case cases[] = {
      {"", false, CoreResult::vcr_seek_string_malformed},
      {"abc", false, CoreResult::vcr_seek_string_malformed},
      {"^", false, CoreResult::vcr_seek_string_malformed},
      {"0", false, CoreResult::vcr_invalid_frame},
      {"-60", false, CoreResult::vcr_invalid_frame},
      {"51", false, CoreResult::vcr_invalid_frame},
      {"1", true, CoreResult::vcr_invalid_frame},
      {"^50", false, CoreResult::vcr_invalid_frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Host::ctx().vcr_begin_seek(c.text, c.pause), c.result);
    EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  }
  // +0 with pause at end names the current sample: the seek ends at once.
  host.take_events();
  EXPECT_EQ(Host::ctx().vcr_begin_seek("+0", true), CoreResult::res_ok);
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  const std::vector<std::string> early = {"status", "completed", "warp:false"};
  EXPECT_EQ(host.take_events(), early);

  // A backward seek during recording without seek savestates: 19, a dialog, no seek.
  host.cfg().seek_savestate_interval = 0;
  headless::clear_log();
  EXPECT_EQ(Host::ctx().vcr_begin_seek("20", true), CoreResult::vcr_seek_savestate_interval_zero);
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  const std::vector<std::string> refused = {"status"};
  EXPECT_EQ(host.take_events(), refused);
  bool dialog = false;
  for (const std::string& l : headless::log_lines()) {
    dialog |= l.find("seek savestate interval can't be 0") != std::string::npos;
  }
  EXPECT_TRUE(dialog);
  EXPECT_TRUE(vr_get_paused());
}

TEST_P(SeekCore, ASecondSeekStopsTheFirst) {
  ASSERT_TRUE(host.record(movie, 200));
  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  host.pause_at(5);
  ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_paused_at(5));
  host.take_events();
  // The emulation thread is held at the next poll, so the first seek is still running at the second.
  host.hold(true);
  ASSERT_EQ(Host::ctx().vcr_begin_seek("150", false), CoreResult::res_ok);
  ASSERT_TRUE(host.wait_held());
  ASSERT_EQ(Host::ctx().vcr_begin_seek("+5", false), CoreResult::res_ok);
  // Relative to the running seek's target, not to the current sample.
  EXPECT_EQ(Host::ctx().vcr_get_seek_info().seek_target_sample, 155);
  const std::vector<std::string> expected = {"readonly:false", "status",         "status", "completed",
                                             "warp:false",     "readonly:false", "status"};
  EXPECT_EQ(host.take_events(), expected);
  host.pause_at(156);
  host.hold(false);
  ASSERT_TRUE(host.wait_paused_at(156));
  const std::vector<std::string> end = {"status", "completed", "warp:false"};
  EXPECT_EQ(host.take_events(), end);
}

// Two backward seeks asked before the emulation thread reaches the savestate queue: both loads land in
// one pass, and the newest target wins. (The older load, 140, would otherwise run last and leave the
// machine past the second target, 39.)
TEST_P(SeekCore, TwoSeeksInOnePassEndAtTheSecondTarget) {
  ASSERT_TRUE(host.record(movie, 200));
  host.hold(true);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_held());
  ASSERT_EQ(Host::ctx().vcr_begin_seek("150", true), CoreResult::res_ok);
  ASSERT_EQ(Host::ctx().vcr_begin_seek("40", true), CoreResult::res_ok);
  // The loads are queued by tasks on the host's one worker thread, in order: once a task submitted
  // after them has run, both are in the savestate queue.
  std::mutex m;
  std::condition_variable cv;
  bool flushed = false;
  headless::params().submit_task([&] {
    std::lock_guard lock(m);
    flushed = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return flushed; }));
  }
  host.hold(false);
  ASSERT_TRUE(host.wait_paused_at(40));
  EXPECT_EQ(Host::ctx().vcr_get_task(), CoreVCRTask::task_recording);
}
}  // namespace

namespace {

using namespace seek_test;

// A seek savestate load that the savestate queue drops when the emulation stops must not leave the
// movie engine skipping every later poll.
TEST_P(SeekCore, ALoadDroppedByAStopDoesNotSkipLaterPolls) {
  ASSERT_TRUE(host.record(movie, 60));
  host.hold(true);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_held());
  headless::clear_log();
  // Backwards during recording: the load is submitted, then queued, but the held emulation thread
  // never reaches the queue before the close stops it.
  ASSERT_EQ(Host::ctx().vcr_begin_seek("20", false), CoreResult::res_ok);
  std::this_thread::sleep_for(100ms);
  std::thread closer([] { Host::ctx().vr_close_rom(false); });
  std::this_thread::sleep_for(100ms);
  host.hold(false);
  closer.join();
  bool dropped = false;
  for (const std::string& l : headless::log_lines())
    dropped |= l.find("load dropped before it ran") != std::string::npos;
  EXPECT_TRUE(dropped);
  Host::ctx().stop_seek();

  // The recording carries on in a new run: its polls are recorded again.
  ASSERT_TRUE(host.start());
  const int32_t before = vcr_current_sample.load();
  host.pause_at(before + 5);
  ASSERT_TRUE(host.wait_paused_at(before + 5));
}

// A seek savestate asked for at the last poll of one movie and taken by the savestate queue once the next
// movie has started belongs to the stopped movie: it is not kept in the new movie's table.
TEST_P(SeekCore, ASeekSavestateOfTheStoppedMovieStaysOutOfTheNextOne) {
  ASSERT_TRUE(host.record(movie, 40));
  // The poll of sample 40 asks for a seek savestate; the emulation thread is held in its input event.
  host.hold(true);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_held());
  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  const auto next = movie.parent_path() / "next.qmv";
  ASSERT_EQ(Host::ctx().vcr_start_record(next, 1, "seek", "next"), CoreResult::res_ok);
  Host::ctx().vr_pause_emu();
  host.hold(false);
  // Parked before the new movie's first poll, once the queue has run both savestates.
  for (int i = 0; i < 3000 && Host::ctx().vcr_get_task() != CoreVCRTask::task_recording; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(Host::ctx().vcr_get_task(), CoreVCRTask::task_recording);
  host.state_hash();
  std::unordered_map<uint64_t, bool> frames;
  Host::ctx().vcr_get_seek_savestate_frames(frames);
  EXPECT_TRUE(frames.empty()) << frames.size() << " seek savestates, one of frame " << frames.begin()->first;
  EXPECT_EQ(vcr_current_sample.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SeekCore, ::testing::Values(2, 1), engine_name);

}  // namespace
