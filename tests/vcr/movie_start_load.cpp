// A playback's start savestate on the real core: a load asked for by a playback that stopped before
// the load ran is dropped, and never applied to the movie started after it (read-only off, the same
// movie again: it was taken for a rerecord at sample 0 and written over the movie's file).
#include <future>

#include "tests/vcr/seek_fixture.h"

namespace {

using namespace seek_test;
using T = CoreVCRTask;

// Waits until the headless worker has run every task submitted before (the start savestate requests).
void drain_submitted_tasks() {
  std::promise<void> done;
  headless::params().submit_task([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
}

TEST(MovieStartLoad, ALoadOfAStoppedPlaybackIsNotAppliedToTheNextOne) {
  Host host;
  ASSERT_TRUE(host.start());
  const auto movie = test_paths::scratch_dir("movie-start-load") / "m.qmv";
  ASSERT_TRUE(host.record(movie, 20));
  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  std::vector<CoreButtons> recorded;
  ASSERT_EQ(vcr_read_inputs(movie, recorded), CoreResult::res_ok);
  ASSERT_EQ(recorded.size(), 20u);

  // The emulation thread is held inside a poll's input event, where no savestate task runs, while the
  // movie is started, stopped and started again; each start asks for its savestate.
  host.cfg().vcr_readonly = 0;
  host.hold(true);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_held());
  ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
  drain_submitted_tasks();
  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
  drain_submitted_tasks();
  const uint64_t rerecords = host.cfg().total_rerecords.load();
  host.pause_at(10);
  host.hold(false);
  ASSERT_TRUE(host.wait_paused_at(10));

  EXPECT_EQ(Host::ctx().vcr_get_task(), T::task_playback);
  EXPECT_EQ(Host::ctx().vcr_get_length_samples(), 20u);
  EXPECT_EQ(host.cfg().total_rerecords.load(), rerecords);
  std::vector<CoreButtons> now;
  ASSERT_EQ(vcr_read_inputs(movie, now), CoreResult::res_ok);
  EXPECT_EQ(now.size(), 20u);
  Host::ctx().vcr_stop_all();
}

}  // namespace
