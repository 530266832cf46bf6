// Warp modify on the real core: an edit in the past replays from the closest seek savestate before it
// and halts where the user was, in the state a fresh playback of the edited movie has there.
#include <algorithm>

#include "tests/vcr/seek_fixture.h"

namespace {

using namespace seek_test;

std::vector<uint32_t> values(const std::vector<CoreButtons>& b) {
  std::vector<uint32_t> out;
  for (const CoreButtons& x : b) out.push_back(x.value);
  return out;
}

class WarpCore : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    host.cfg().core_type = GetParam();
    ASSERT_TRUE(host.start());
    movie = test_paths::scratch_dir("warp-core") / "take.qmv";
    host.cfg().seek_savestate_interval = 10;
    host.cfg().vcr_readonly = 0;
  }
  void TearDown() override {
    if (probe.seen() >= 0) {
      EXPECT_EQ(probe.seen(), GetParam());
    }
    if (HasFailure()) host.print_log_tail();
    Host::ctx().vcr_stop_all();
    host.close();
  }
  Host host;
  EngineProbe probe;  // after the host, whose input callback it wraps
  std::filesystem::path movie;
};

TEST_P(WarpCore, EditInThePastReplaysAndMatchesAFreshPlaybackOfTheEditedMovie) {
  ASSERT_TRUE(host.record(movie, 300));
  ASSERT_EQ(Host::ctx().vcr_begin_seek("250", true), CoreResult::res_ok);
  ASSERT_TRUE(host.wait_paused_at(250));
  const uint64_t before = host.state_hash();
  const uint64_t total = host.cfg().total_rerecords;
  host.take_events();
  headless::clear_log();

  std::vector<CoreButtons> inputs = Host::ctx().vcr_get_inputs();
  ASSERT_EQ(inputs.size(), 300u);
  inputs[50].value ^= 0x00800000;
  ASSERT_EQ(Host::ctx().vcr_begin_warp_modify(inputs), CoreResult::res_ok);
  EXPECT_EQ(Host::ctx().vcr_get_warp_modify_first_difference_frame(), 50u);
  ASSERT_TRUE(host.wait_paused_at(250));
  EXPECT_FALSE(Host::ctx().vcr_get_warp_modify_status());
  EXPECT_EQ(host.cfg().total_rerecords.load(), total + 1);
  EXPECT_EQ(values(Host::ctx().vcr_get_inputs()), values(inputs));
  // The replay started from the closest seek savestate that resumes before the edit (those of 11..91
  // were purged while recording 300 samples with at most 20 of them: the first, which resumes at 1),
  // and those after it were retaken.
  bool from_first = false;
  for (const std::string& l : headless::log_lines()) {
    from_first |=
        l.find("Seeking backwards during recording to frame 50, loading closest savestate at 1...") !=
        std::string::npos;
  }
  EXPECT_TRUE(from_first);
  EXPECT_TRUE(Host::ctx().vcr_has_seek_savestate_at_frame(61));
  EXPECT_TRUE(Host::ctx().vcr_has_seek_savestate_at_frame(241));
  const uint64_t after = host.state_hash();
  EXPECT_NE(after, before);
  const auto events = host.take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "warp:false");
  EXPECT_NE(std::find(events.begin(), events.end(), "warp:true"), events.end());

  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  host.pause_at(250);
  ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_paused_at(250));
  EXPECT_EQ(host.state_hash(), after);
}

TEST_P(WarpCore, IdenticalFutureAndRefusedRequests) {
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify({CoreButtons{1}}),
            CoreResult::vcr_warp_modify_needs_recording_task);
  ASSERT_TRUE(host.record(movie, 60));
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify({}), CoreResult::vcr_warp_modify_empty_input_buffer);
  const std::vector<CoreButtons> old = Host::ctx().vcr_get_inputs();
  const uint64_t total = host.cfg().total_rerecords;
  host.take_events();

  // Identical: nothing happens but the status event.
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify(old), CoreResult::res_ok);
  EXPECT_EQ(Host::ctx().vcr_get_warp_modify_first_difference_frame(), UINT64_MAX);
  EXPECT_EQ(host.take_events(), std::vector<std::string>{"warp:false"});
  EXPECT_EQ(host.cfg().total_rerecords.load(), total);

  // Longer, with the old buffer as its prefix: the first difference is the last shared sample (59),
  // which is not in the future; paused, the replay halts at 60 again.
  std::vector<CoreButtons> longer = old;
  longer.resize(80, CoreButtons{7});
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify(longer), CoreResult::res_ok);
  EXPECT_EQ(Host::ctx().vcr_get_warp_modify_first_difference_frame(), 59u);
  ASSERT_TRUE(host.wait_paused_at(60));
  EXPECT_EQ(Host::ctx().vcr_get_length_samples(), 80u);
  EXPECT_EQ(host.cfg().total_rerecords.load(), total + 1);
  host.take_events();

  // A change after the current sample only: taken over without a seek.
  std::vector<CoreButtons> future = longer;
  future[70].value = 9;
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify(future), CoreResult::res_ok);
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  EXPECT_EQ(host.take_events(), std::vector<std::string>{"warp:false"});
  EXPECT_EQ(values(Host::ctx().vcr_get_inputs()), values(future));
  EXPECT_EQ(host.cfg().total_rerecords.load(), total + 2);

  // Without seek savestates an edit in the past is refused and changes nothing.
  host.cfg().seek_savestate_interval = 0;
  std::vector<CoreButtons> past = future;
  past[10].value ^= 1;
  EXPECT_EQ(Host::ctx().vcr_begin_warp_modify(past), CoreResult::vcr_seek_savestate_interval_zero);
  EXPECT_EQ(values(Host::ctx().vcr_get_inputs()), values(future));
  EXPECT_FALSE(Host::ctx().vcr_get_warp_modify_status());
  EXPECT_EQ(host.cfg().total_rerecords.load(), total + 2);
  EXPECT_TRUE(vr_get_paused());
}

// Asked while the emulator runs (a script's movie.begin_warp_modify), an edit in the past is replayed as
// though the emulator had been paused where the request found it: it halts there, in the state a fresh
// playback of the edited movie has.
TEST_P(WarpCore, AnEditAskedWhileRunningIsReplayedAndHaltsWhereItWasAsked) {
  ASSERT_TRUE(host.record(movie, 100));
  // Running, with the sample held still: the emulation thread waits in the input event of sample 100.
  host.hold(true);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_held());
  ASSERT_FALSE(vr_get_paused());
  ASSERT_EQ(vcr_current_sample.load(), 100);
  std::vector<CoreButtons> inputs = Host::ctx().vcr_get_inputs();
  ASSERT_EQ(inputs.size(), 100u);
  inputs[50].value ^= 0x00800000;
  host.pause_at(130);  // a bound for a warp modify that replays nothing and lets the recording run on
  ASSERT_EQ(Host::ctx().vcr_begin_warp_modify(inputs), CoreResult::res_ok);
  host.hold(false);
  const Halt halt = host.wait_halted();
  EXPECT_EQ(halt.sample, 100);
  EXPECT_FALSE(Host::ctx().vcr_get_warp_modify_status());
  for (const std::string& l : headless::log_lines()) EXPECT_EQ(l.find("Seek frame exceeded"), std::string::npos) << l;
  // The edit is in the movie, and the held poll's sample follows the edited ones.
  const std::vector<CoreButtons> after = Host::ctx().vcr_get_inputs();
  ASSERT_EQ(after.size(), 101u);
  EXPECT_EQ(after[50].value, inputs[50].value);

  ASSERT_EQ(Host::ctx().vcr_stop_all(), CoreResult::res_ok);
  host.pause_at(100);
  ASSERT_EQ(Host::ctx().vcr_start_playback(movie), CoreResult::res_ok);
  Host::ctx().vr_resume_emu();
  ASSERT_TRUE(host.wait_paused_at(100));
  EXPECT_EQ(host.state_hash(), halt.hash);
}

INSTANTIATE_TEST_SUITE_P(Engines, WarpCore, ::testing::Values(2, 1), engine_name);

// A reader that follows the recording by its tail: appended samples come alone under one revision;
// a warp modify, a resumed recording from playback and a new recording each make a new revision and
// hand the whole buffer.
TEST(InputsSince, TailsFollowAppendsAndEveryOtherChangeHandsTheWholeBuffer) {
  Host host;
  ASSERT_TRUE(host.start());
  const auto movie = test_paths::scratch_dir("inputs-since") / "take.qmv";
  ASSERT_TRUE(host.record(movie, 40));
  CoreCtx& c = Host::ctx();

  CoreVCRInputsTail all = c.vcr_get_inputs_since(0, 0);
  EXPECT_NE(all.revision, 0u);
  EXPECT_EQ(all.first, 0u);
  EXPECT_EQ(values(all.samples), values(c.vcr_get_inputs()));
  const uint64_t r = all.revision;

  host.pause_at(60);
  c.vr_resume_emu();
  ASSERT_TRUE(host.wait_paused_at(60));
  const CoreVCRInputsTail tail = c.vcr_get_inputs_since(r, 40);
  EXPECT_EQ(tail.revision, r);
  EXPECT_EQ(tail.first, 40u);
  std::vector<CoreButtons> followed = all.samples;
  followed.insert(followed.end(), tail.samples.begin(), tail.samples.end());
  EXPECT_EQ(values(followed), values(c.vcr_get_inputs()));
  EXPECT_TRUE(c.vcr_get_inputs_since(r, 60).samples.empty());
  // A start past the end, or an unknown revision: the whole buffer.
  for (const auto& [rev, from] : {std::pair<uint64_t, size_t>{r, 61}, {r + 1, 10}, {0, 10}}) {
    const CoreVCRInputsTail whole = c.vcr_get_inputs_since(rev, from);
    EXPECT_EQ(whole.first, 0u) << rev << " " << from;
    EXPECT_EQ(whole.samples.size(), 60u) << rev << " " << from;
  }

  // An edit in the past: once replayed, the old revision's copy is stale.
  std::vector<CoreButtons> edited = followed;
  edited[50].value ^= 0x00800000;
  ASSERT_EQ(c.vcr_begin_warp_modify(edited), CoreResult::res_ok);
  ASSERT_TRUE(host.wait_paused_at(60));
  const CoreVCRInputsTail after_warp = c.vcr_get_inputs_since(r, 60);
  EXPECT_NE(after_warp.revision, r);
  EXPECT_EQ(after_warp.first, 0u);
  EXPECT_EQ(values(after_warp.samples), values(edited));
  // An identical warp modify changes nothing, so the revision holds.
  ASSERT_EQ(c.vcr_begin_warp_modify(edited), CoreResult::res_ok);
  EXPECT_EQ(c.vcr_get_inputs_since(after_warp.revision, 60).first, 60u);

  // Playback resumed as a recording at 30 cuts the buffer there.
  ASSERT_EQ(c.vcr_stop_all(), CoreResult::res_ok);
  host.pause_at(30);
  ASSERT_EQ(c.vcr_start_playback(movie), CoreResult::res_ok);
  c.vr_resume_emu();
  ASSERT_TRUE(host.wait_paused_at(30));
  const uint64_t playing = c.vcr_get_inputs_since(0, 0).revision;
  EXPECT_NE(playing, after_warp.revision);
  ASSERT_EQ(c.vcr_resume_recording(), CoreResult::res_ok);
  const CoreVCRInputsTail cut = c.vcr_get_inputs_since(playing, 30);
  EXPECT_NE(cut.revision, playing);
  EXPECT_EQ(cut.first, 0u);
  EXPECT_EQ(cut.samples.size(), 30u);
  ASSERT_EQ(c.vcr_stop_all(), CoreResult::res_ok);
  host.close();
}

}  // namespace
