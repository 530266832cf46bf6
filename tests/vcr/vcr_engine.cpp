// The movie engine's task machine on a running core without a CPU: the test thread polls the
// controllers, the reset jobs restart the ROM on a worker. Recording, playback and its end, resets in
// movies, the checks of a movie against the emulator, companions, stopping, backups and the movie
// block of savestates.
#include "tests/vcr/vcr_engine_fixture.h"

#include <algorithm>
#include <future>
#include <stack>

#include "core/vcr/cheats.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/vcr_engine.h"
#include "tests/vcr/worker_hold.h"

namespace {

using namespace vcr_engine_test;
using T = CoreVCRTask;

// Drives the movie engine from the test thread, which stands in for the emulation thread by
// calling poll. A start call only leaves a starting task behind; polling then hands the reset to
// the host's worker, and once the playing or recording task is reached, a poll replays or appends
// a sample. The host is one object for the whole process, so options, key counters, cheats and
// recorded events would leak from test to test without a reset before and after. Results are read
// back from engine state, the recorded events and messages, and the files on disk.
class VcrEngine : public ::testing::Test {
 protected:
  Host& host = Host::get();
  void SetUp() override {
    // The Host constructor only EXPECTs its ROM start to succeed, and one test closes the ROM and
    // relies on playback to start it again. If either went wrong, later tests end here with a
    // clear cause.
    ASSERT_TRUE(vr_get_launched());
    reset_engine();
  }
  // googletest runs this even after an ASSERT has cut a test short, so a movie left halfway is
  // still stopped.
  void TearDown() override { reset_engine(); }
  // The qualified name is required: this member hides the free function of the same name.
  void reset_engine() { vcr_engine_test::reset_engine(host); }
  std::filesystem::path fresh(const std::string& name) { return fresh_folder(host, name); }
  // Returns a copy made under the lock, because reset jobs on the worker append to the same vector
  // through the callbacks.
  std::vector<std::string> events() {
    std::lock_guard lock(host.mutex);
    return host.events;
  }
  void clear_events() {
    std::lock_guard lock(host.mutex);
    host.events.clear();
  }
  // Counts the cheat lists stacked in the core. Playback adds one even when the movie has no cheat
  // file, and stopping takes it away, so 0 means that no movie left one behind.
  size_t layers() {
    std::stack<std::vector<CoreCheat>> s;
    cht_get_stack(s);
    return s.size();
  }
  // Records `frames` frames of the present controllers from power-on into path and stops.
  void record(const std::filesystem::path& path, int frames, int controllers) {
    // An ASSERT inside a helper returns from the helper alone; the calling test goes on and fails
    // at a later check.
    ASSERT_EQ(vcr_start_record(path, movie_start_from_reset, "me", "run"), CoreResult::res_ok);
    ASSERT_TRUE(poll_until_task(T::task_recording));
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < controllers; ++c) poll(c);
    }
    vcr_stop_all();
  }
  void play(const std::filesystem::path& path) {
    ASSERT_EQ(vcr_start_playback(path), CoreResult::res_ok);
    ASSERT_TRUE(poll_until_task(T::task_playback));
  }
};

TEST_F(VcrEngine, RecordsTwoControllersFromPowerOnAndPlaysThemBack) {
  const auto dir = fresh("rec2");
  host.params.controllers[1] = {1, 0, pak_none};
  // get_keys returns the counter and then adds one, so with separate bases a sample shows both its
  // controller and its frame: 0x201 is controller 2 in frame 1.
  host.keys[0] = 0x100, host.keys[1] = 0x200;
  ASSERT_EQ(vcr_start_record(dir / "two.qmv", movie_start_from_reset, "", ""), CoreResult::res_ok);
  EXPECT_EQ(vcr_get_task(), T::task_start_recording_from_reset);
  // The first poll hands the reset to the worker; polls until it has finished read 0.
  EXPECT_EQ(poll(0), 0u);
  ASSERT_TRUE(poll_until_task(T::task_recording));
  const auto started = events();
  EXPECT_EQ(std::count(started.begin(), started.end(), "reset_completed"), 1);
  // Set again so that the expected values do not depend on whether polls during the start advanced
  // the counters.
  host.keys[0] = 0x100, host.keys[1] = 0x200;
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(poll(0), 0x100u + f);
    EXPECT_EQ(poll(1), 0x200u + f);
  }
  // The length counts samples, not frames: 3 frames x 2 controllers = 6.
  EXPECT_EQ(vcr_get_length_samples(), 6u);
  vcr_stop_all();
  EXPECT_EQ(vcr_get_length_samples(), UINT32_MAX);  // idle

  CoreVCRMovieHeader h{};
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(dir / "two.qmv", in), CoreResult::res_ok);
  ASSERT_EQ(vcr_parse_header(dir / "two.qmv", &h), CoreResult::res_ok);
  // One bit per controller: 1 for the first plus 2 for the second.
  EXPECT_EQ(h.controller_flags, 3u);
  EXPECT_STREQ(h.author, "(no author)");
  EXPECT_STREQ(h.description, "(no description)");
  std::vector<uint32_t> values;
  for (auto b : in) values.push_back(b.value);
  EXPECT_EQ(values, (std::vector<uint32_t>{0x100, 0x200, 0x101, 0x201, 0x102, 0x202}));

  // Playback with only controller 1 connected is refused; with both it replays c1, c2 per frame.
  host.params.controllers[1] = {0, 0, pak_none};
  EXPECT_EQ(vcr_start_playback(dir / "two.qmv"), CoreResult::vcr_invalid_controllers);
  // Must be an ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(host.dialogs.empty());
  EXPECT_EQ(host.dialogs.back(),
            "Controller 2 is disabled by the input plugin, but it is enabled in the movie.\nPlayback can't commence.\n");
  host.params.controllers[1] = {1, 0, pak_none};
  play(dir / "two.qmv");
  // The recording left the key counters past 0x102 and 0x202, so these values can come only from
  // the file.
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(poll(0), 0x100u + f);
    EXPECT_EQ(poll(1), 0x200u + f);
  }
}

TEST_F(VcrEngine, MovieWithoutAControllerGivesZeroAndDoesNotAdvance) {
  const auto dir = fresh("c2");
  host.params.controllers[1] = {1, 0, pak_none};
  write_movie(dir / "one.qmv", movie_header(1, 2), buttons({0x11, 0x22}));
  play(dir / "one.qmv");
  ASSERT_TRUE(std::any_of(host.notes.begin(), host.notes.end(), [](const std::string& n) {
    return n.starts_with("Controller 2 is enabled by the input plugin, but it is disabled in the movie.");
  }));
  EXPECT_EQ(poll(0), 0x11u);
  EXPECT_EQ(poll(1), 0u);
  // The poll of controller 1 took sample 0 and moved the position to 1; the poll of controller 2
  // left it there. Had it advanced, the next poll would miss 0x22.
  EXPECT_EQ(vcr_get_seek_info().current_sample, 1);
  EXPECT_EQ(poll(0), 0x22u);
}

TEST_F(VcrEngine, ResetDuringRecordingIsRecordedAndReplayedAtTheSameSample) {
  const auto dir = fresh("reset");
  // Has to be on before vr_reset_rom is called below, as that is what routes the reset into the
  // movie.
  host.config.core.is_reset_recording_enabled = 1;
  ASSERT_EQ(vcr_start_record(dir / "r.qmv", movie_start_from_eeprom, "a", "d"), CoreResult::res_ok);
  ASSERT_TRUE(poll_until_task(T::task_recording));
  host.keys[0] = 1;
  poll(0), poll(0);
  // The core's reset hands off to the engine; the next recording poll records the reset sample.
  EXPECT_EQ(host.ctx->vr_reset_rom(false, false), CoreResult::res_ok);
  EXPECT_EQ(poll(0), movie_reset_sample);
  // The reset runs on the worker, so it must be finished before the next sample is expected.
  host.worker.drain();
  // The keys gave 1 and 2 before the reset, and 3 now: the reset sample did not use up a value
  // from the plugin. The file therefore holds 1, 2, reset, 3, with the reset at index 2.
  EXPECT_EQ(poll(0), 3u);
  vcr_stop_all();
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(dir / "r.qmv", in), CoreResult::res_ok);
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[2].value, movie_reset_sample);

  // Replaying a recorded reset must work without the recording option.
  host.config.core.is_reset_recording_enabled = 0;
  play(dir / "r.qmv");
  // Drops the events of the start, whose own reset would otherwise be counted together with the
  // one inside the movie.
  clear_events();
  EXPECT_EQ(poll(0), 1u);
  EXPECT_EQ(poll(0), 2u);
  EXPECT_EQ(poll(0), movie_reset_sample);  // the machine resets here
  host.worker.drain();
  const auto ev = events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "reset_completed"), 1);
  EXPECT_EQ(poll(0), 3u);
}

// Runs the same two-sample movie under three settings. Each part stops its movie before the next
// one begins, because the options are read from the shared config.
TEST_F(VcrEngine, EndOfMovieStopsLoopsOrWaits) {
  const auto dir = fresh("end");
  const auto movie = write_movie(dir / "end.qmv", movie_header(1, 2), buttons({0x5, 0x6}));

  // Neither: the poll after the last sample stops the movie and takes the plugin's input.
  play(movie);
  // The counter still stands at 0x77 after two playback polls, which shows that those polls did
  // not ask the plugin.
  host.keys[0] = 0x77;
  EXPECT_EQ(poll(0), 0x5u);
  EXPECT_EQ(poll(0), 0x6u);
  clear_events();
  EXPECT_EQ(poll(0), 0x77u);
  EXPECT_EQ(vcr_get_task(), T::task_idle);
  // The number is the integer value of the task: 0 is idle, and 4 in the looping part below is the
  // start of playback from reset.
  EXPECT_EQ(events(), (std::vector<std::string>{"task 0", "stop_movie"}));
  EXPECT_EQ(layers(), 0u);

  // Looping: stop, start again (one layer), the game reads 0 there, loop_movie after the start's events.
  host.config.core.is_movie_loop_enabled = 1;
  play(movie);
  poll(0), poll(0);
  clear_events();
  EXPECT_EQ(poll(0), 0u);
  EXPECT_EQ(vcr_get_task(), T::task_start_playback_from_reset);
  EXPECT_EQ(events(), (std::vector<std::string>{"task 0", "stop_movie", "task 4", "sample 0", "rerecords 0",
                                                "play_movie", "loop_movie"}));
  // The restart has to drop the first run's layer before adding its own; otherwise the stack would
  // grow by one per loop.
  EXPECT_EQ(layers(), 1u);
  // A loop goes through a full reset again, so it needs the same polling as a first start before
  // sample 0 is served.
  ASSERT_TRUE(poll_until_task(T::task_playback));
  EXPECT_EQ(poll(0), 0x5u);
  vcr_stop_all();
  host.config.core.is_movie_loop_enabled = 0;

  // Waiting: the last sample pauses the emulator, which then refuses to resume until the stop.
  host.config.core.wait_at_movie_end = 1;
  play(movie);
  EXPECT_EQ(poll(0), 0x5u);
  // With two samples, the pause must come with the second one and not a poll early.
  EXPECT_FALSE(emu_paused);
  EXPECT_EQ(poll(0), 0x6u);
  EXPECT_TRUE(emu_paused);
  EXPECT_FALSE(vcr_allows_resume());
  host.ctx->vr_resume_emu();
  EXPECT_TRUE(emu_paused);
  // Stopping lifts the refusal but does not itself have to resume. reset_engine relies on this
  // order: it stops the movie first and resumes a paused emulator afterwards.
  vcr_stop_all();
  EXPECT_TRUE(vcr_allows_resume());
}

TEST_F(VcrEngine, ControllerAndPakDifferences) {
  const auto dir = fresh("pak");
  host.params.controllers[0] = {1, 0, pak_rumble};
  write_movie(dir / "m.qmv", movie_header(1 | movie_controller_mempak(0), 1));
  play(dir / "m.qmv");
  // Comparing the whole vector also proves that no other notification came up; movie_header copies
  // the emulator's settings so that nothing else differs.
  EXPECT_EQ(host.notes, (std::vector<std::string>{"Controller 1 has a Memory Pak in the movie.\nPlayback might "
                                                  "desynchronize.\n"}));
  vcr_stop_all();
  host.notes.clear();
  write_movie(dir / "n.qmv", movie_header(1, 1));
  play(dir / "n.qmv");
  EXPECT_EQ(host.notes, (std::vector<std::string>{"Controller 1 does not have a Memory or Rumble Pak in the movie."
                                                  "\nPlayback might desynchronize.\n"}));
}

TEST_F(VcrEngine, SynchronisationCharacteristicsAreReported) {
  const auto dir = fresh("sync");
  // A version 0 movie expects C.EQ.S correctness off, whatever its flags say.
  const std::string c_eq_s =
      core_is_c_eq_s_correct() ? "C.EQ.S correctness disabled in movie, but enabled in emulator.\n" : "";
  // ext_flags is used only with ext_version 0. Other versions keep the flags from movie_header,
  // which match the emulator, so the version 4 case differs in the counter factor alone.
  struct Case {
    uint8_t ext_version, ext_flags;
    double cpu_cf;
    bool wii_vc_on;
    std::string mismatch;  // empty: no notification
  } cases[] = {
      {0, 1, 1.0, true, "WiiVC mode disabled in movie, but enabled in emulator.\n" + c_eq_s},
      {4, 0, 1.5, false, "CPU counter factor 1.5 in movie, but 1 in emulator.\n"},
      {0, 0, 7.0, false, c_eq_s},  // factors of a version 0 movie are taken as 1.0
  };
  for (const Case& c : cases) {
    host.notes.clear();
    // Must be set before movie_header is called, because that function copies the option into the
    // header's flags.
    host.config.core.wii_vc_emulation = c.wii_vc_on;
    CoreVCRMovieHeader h = movie_header(1, 1);
    h.extended_version = c.ext_version;
    h.extended_flags = c.ext_version ? h.extended_flags : c.ext_flags;
    h.cpu_counter_factor = c.cpu_cf;
    write_movie(dir / "s.qmv", h);
    // Differences in synchronization do not refuse the movie: the call succeeds, and the
    // notification is raised before it returns, so no polling is needed.
    ASSERT_EQ(vcr_start_playback(dir / "s.qmv"), CoreResult::res_ok);
    // Points into host.notes, so it is valid only until that vector changes.
    const std::string* sync = nullptr;
    for (const auto& n : host.notes) {
      if (n.starts_with("The movie has different synchronization")) sync = &n;
    }
    if (c.mismatch.empty()) {
      EXPECT_EQ(sync, nullptr);
    } else {
      ASSERT_NE(sync, nullptr) << c.mismatch;
      EXPECT_EQ(*sync, std::string("The movie has different synchronization characteristics than expected:\n") +
                           c.mismatch + "Playback might desynchronize.");
    }
    vcr_stop_all();
  }
}

TEST_F(VcrEngine, RomDifferencesAskByIdentifier) {
  const auto dir = fresh("rom");
  // Each tweak changes one header field of an otherwise matching movie, so at most one question
  // can follow. The lower-case "movietest" against the ROM's "MOVIETEST" raises none: letter case
  // does not count as a difference.
  struct Case {
    void (*tweak)(CoreVCRMovieHeader&);
    const char* id;  // nullptr: no question
  } cases[] = {
      {[](CoreVCRMovieHeader& h) { std::memcpy(h.rom_name, "OTHER", 6); }, "CORE_DLG_VCR_ROM_NAME_WARNING"},
      {[](CoreVCRMovieHeader& h) { std::memcpy(h.rom_name, "movietest", 9); }, nullptr},
      {[](CoreVCRMovieHeader& h) { h.rom_country = 'J'; }, "CORE_DLG_VCR_ROM_CCODE_WARNING"},
      {[](CoreVCRMovieHeader& h) { h.rom_crc1 ^= 1; }, "CORE_DLG_VCR_ROM_CRC_WARNING"},
  };
  for (const Case& c : cases) {
    CoreVCRMovieHeader h = movie_header(1, 1);
    c.tweak(h);
    write_movie(dir / "x.qmv", h);
    for (size_t answer : {size_t(2), size_t(1)}) {  // Cancel, then Play Anyway
      host.questions.clear();
      if (c.id) host.answers[c.id] = answer;
      const CoreResult r = vcr_start_playback(dir / "x.qmv");
      if (!c.id) {
        EXPECT_TRUE(host.questions.empty());
        EXPECT_EQ(r, CoreResult::res_ok);
      } else {
        EXPECT_EQ(host.questions, std::vector<std::string>{c.id});
        EXPECT_EQ(r, answer == 2 ? CoreResult::res_cancelled : CoreResult::res_ok) << c.id;
        // Cancelling leaves the engine idle, while playing anyway leaves it waiting for its first
        // poll.
        EXPECT_EQ(vcr_get_task(), answer == 2 ? T::task_idle : T::task_start_playback_from_reset);
      }
      vcr_stop_all();
    }
  }
}

// The search drops one dotted part at a time: a.b.c, then a.b, then a. The files are created
// shortest name first and stay in place, so each longer name has to win over those already there.
TEST_F(VcrEngine, CompanionsAreNamedAfterTheWholeStemAndFoundLongestFirst) {
  const auto dir = fresh("companion");
  EXPECT_TRUE(find_companion_file(dir / "a.b.c.qmv", {".cht"}).empty());
  write_file_buffer(dir / "a.cht", {});
  EXPECT_EQ(find_companion_file(dir / "a.b.c.qmv", {".cht"}), dir / "a.cht");
  write_file_buffer(dir / "a.b.cht", {});
  EXPECT_EQ(find_companion_file(dir / "a.b.c.qmv", {".cht"}), dir / "a.b.cht");
  write_file_buffer(dir / "a.b.c.cht", {});
  EXPECT_EQ(find_companion_file(dir / "a.b.c.qmv", {".cht"}), dir / "a.b.c.cht");
  write_file_buffer(dir / "run.savestate", {});
  EXPECT_EQ(find_companion_file(dir / "run.qmv", {".st", ".savestate"}), dir / "run.savestate");

  // Generated names lose only the last extension. The "take2" part stays, which keeps the files of
  // two takes apart.
  const CoreVCRGeneratedFileInfo g = vcr_get_generated_files(dir / "run.take2.qmv", 1);
  EXPECT_EQ(g.movie_path, dir / "run.take2.qmv");
  EXPECT_EQ(g.savestate_path, dir / "run.take2.st");
  EXPECT_TRUE(g.cheat_path.empty());
  CoreCheat c;
  ASSERT_TRUE(cht_compile("80300000 0001", c));
  cht_set_list({c});
  EXPECT_EQ(vcr_get_generated_files(dir / "run.take2.qmv", 2).cheat_path, dir / "run.take2.cht");
}

TEST_F(VcrEngine, AStaleCheatFileOfAnotherTakeIsNotLoaded) {
  const auto dir = fresh("stale");
  CoreCheat c;
  ASSERT_TRUE(cht_compile("80300000 0001", c));
  cht_set_list({c});
  record(dir / "run.qmv", 1, 1);  // writes run.cht
  ASSERT_TRUE(std::filesystem::exists(dir / "run.cht"));
  // The list must be emptied before the second recording, which stores the cheats active at that
  // time.
  cht_set_list({});
  record(dir / "run.take2.qmv", 1, 1);
  // The new take has no cheats: its own empty file shadows run.cht, which stays for run.qmv.
  EXPECT_EQ(std::filesystem::file_size(dir / "run.take2.cht"), 0u);
  EXPECT_GT(std::filesystem::file_size(dir / "run.cht"), 0u);
  // Without run.take2.cht the search would fall back to the shorter stem and load run.cht, giving
  // this take a cheat it was recorded without.
  play(dir / "run.take2.qmv");
  std::stack<std::vector<CoreCheat>> s;
  cht_get_stack(s);
  // An empty cheat file still yields a layer, just one with no cheats in it.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s.top().empty());
  vcr_stop_all();
  play(dir / "run.qmv");
  // s still holds the layer read earlier; the size of 1 below relies on cht_get_stack replacing
  // the contents rather than adding to them.
  cht_get_stack(s);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.top().size(), 1u);
}

TEST_F(VcrEngine, FailedStartsLeaveNoCheatLayer) {
  const auto dir = fresh("layer");
  // Gives the failing start a cheat file it could load, so that a layer left behind would show. No
  // savestate is written next to the movie, which is why the start is refused.
  write_file_buffer(dir / "snap.cht", {});
  write_movie(dir / "snap.qmv", movie_header(1, 3, movie_start_from_snapshot));
  EXPECT_EQ(vcr_start_playback(dir / "snap.qmv"), CoreResult::vcr_invalid_savestate);
  EXPECT_EQ(vcr_get_task(), T::task_idle);
  EXPECT_EQ(layers(), 0u);
  // Starting a second movie while one plays leaves only the second's layer.
  write_movie(dir / "a.qmv", movie_header(1, 3));
  play(dir / "a.qmv");
  play(dir / "a.qmv");
  EXPECT_EQ(layers(), 1u);
  vcr_stop_all();
  EXPECT_EQ(layers(), 0u);
}

TEST_F(VcrEngine, StartRecordRefusesBadStartFlags) {
  const auto dir = fresh("flags");
  write_movie(dir / "a.qmv", movie_header(1, 3));
  // A movie is playing so that the last check can show that a refused recording does not stop it.
  play(dir / "a.qmv");
  // 0 sets no bit, and 3 and 5 set two each. 8 is a single bit but still not an accepted start
  // type.
  for (uint16_t flags : {0, 3, 5, 8}) {
    EXPECT_EQ(vcr_start_record(dir / "b.qmv", flags, "", ""), CoreResult::vcr_invalid_start_type);
  }
  EXPECT_EQ(vcr_get_task(), T::task_playback);
}

TEST_F(VcrEngine, StoppingAnUnstartedPowerOnRecordingDeletesOnlyItsOwnFiles) {
  const auto dir = fresh("unstarted");
  write_file_buffer(dir / "run.st", std::vector<uint8_t>{1, 2, 3});
  write_movie(dir / "run.qmv", movie_header(1, 3));
  // No poll follows, so the reset is never handed to the worker and the recording stays in its
  // starting state.
  ASSERT_EQ(vcr_start_record(dir / "run.qmv", movie_start_from_reset, "", ""), CoreResult::res_ok);
  clear_events();
  vcr_stop_all();
  // There is no "stop_movie" here, unlike at the end of a movie that really ran.
  EXPECT_EQ(events(), std::vector<std::string>{"task 0"});
  EXPECT_TRUE(std::filesystem::exists(dir / "run.st"));
  CoreVCRMovieHeader h{};
  EXPECT_EQ(vcr_parse_header(dir / "run.qmv", &h), CoreResult::res_ok);
  // Still the 3 samples of the earlier movie: the abandoned recording did not replace it.
  EXPECT_EQ(h.length_samples, 3u);
  // A movie file the recording did write (its savestate flush) and that did not exist before goes.
  ASSERT_EQ(vcr_start_record(dir / "new.qmv", movie_start_from_reset, "", ""), CoreResult::res_ok);
  MovieFreezeBlock b;
  // Freezing works while the recording is still starting, and it is what puts new.qmv on disk.
  EXPECT_TRUE(vcr_freeze(b));
  EXPECT_TRUE(std::filesystem::exists(dir / "new.qmv"));
  vcr_stop_all();
  EXPECT_FALSE(std::filesystem::exists(dir / "new.qmv"));
}

// Holds an older flush of 2 samples in flight while the recording grows to 5 and is stopped. The
// stop has to wait for that flush; if the flush landed last, the file would end up with 2 samples.
TEST_F(VcrEngine, AFlushStillBehindDoesNotOvertakeTheFinalWrite) {
  const auto dir = fresh("behind");
  write_movie(dir / "p.qmv", movie_header(1, 6), buttons({1, 2, 3, 4, 5, 6}));
  play(dir / "p.qmv");
  poll(0), poll(0);
  ASSERT_EQ(vcr_resume_recording(), CoreResult::res_ok);
  // Declared outside the block so that the hold ends first. The destructor of a future from
  // std::async waits for its task, and here that task cannot finish while the worker is held.
  auto stop = std::async(std::launch::async, [] {});
  {
    WorkerHold hold;
    MovieFreezeBlock b;
    ASSERT_TRUE(vcr_freeze_flushing_behind(b));  // a flush of the two samples, held in flight
    poll(0), poll(0), poll(0);
    // Runs on its own thread because the call blocks; on the test thread the closing brace that
    // ends the hold would never be reached.
    stop = std::async(std::launch::async, [] { vcr_stop_all(); });
    // The timeout is the expected result: it shows that the stop is waiting for the flush.
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  }
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stop never ended";
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(dir / "p.qmv", in), CoreResult::res_ok);
  // 2 samples kept by the cut plus 3 recorded during the hold.
  EXPECT_EQ(in.size(), 5u);
}

TEST_F(VcrEngine, ResumeRecordingCutsTheMovieAndBacksItUp) {
  const auto dir = fresh("resume");
  // The backup folder belongs to the host, not to this test's fresh folder, so leftovers would
  // spoil the count below.
  std::filesystem::remove_all(host.dir / "backups");
  host.config.core.vcr_backups = 1;
  write_movie(dir / "p.qmv", movie_header(1, 6), buttons({1, 2, 3, 4, 5, 6}));
  play(dir / "p.qmv");
  poll(0), poll(0);
  clear_events();
  EXPECT_EQ(vcr_resume_recording(), CoreResult::res_ok);
  EXPECT_EQ(events(), std::vector<std::string>{"task 3"});
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(dir / "p.qmv", in), CoreResult::res_ok);
  // The cut reaches the file at once, without waiting for a stop: of 6 samples, the 2 already
  // played remain.
  EXPECT_EQ(in.size(), 2u);
  EXPECT_EQ(vcr_resume_recording(), CoreResult::vcr_needs_playback);
  // Two backups within one second keep one file each.
  EXPECT_EQ(vcr_write_backup(), CoreResult::res_ok);
  EXPECT_EQ(vcr_write_backup(), CoreResult::res_ok);
  size_t backups = 0;
  // Counts movie files alone, by adding the comparison as 0 or 1.
  for (auto& e : std::filesystem::directory_iterator(host.dir / "backups")) backups += e.path().extension() == ".qmv";
  // One backup from resuming the recording plus the two requested explicitly. A clash of names
  // within the same second would give fewer.
  EXPECT_EQ(backups, 3u);
}

TEST_F(VcrEngine, UnfreezeChecks) {
  const auto dir = fresh("unfreeze");
  MovieFreezeBlock idle;
  EXPECT_FALSE(vcr_freeze(idle));
  EXPECT_EQ(vcr_unfreeze(idle), CoreResult::vcr_needs_playback_or_recording);
  write_movie(dir / "u.qmv", movie_header(1, 10), buttons({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  play(dir / "u.qmv");
  MovieFreezeBlock good;
  ASSERT_TRUE(vcr_freeze(good));
  // 16 bytes of fixed fields plus 4 for each of 11 samples, one more than the movie's length of
  // 10: 16 + 4 x 11 = 60.
  EXPECT_EQ(good.size, 60u);
  EXPECT_EQ(good.samples.size(), 11u);
  // Changes a copy of the valid block, so a refusal is due to that change alone.
  const auto with = [&](auto change) {
    MovieFreezeBlock b = good;
    change(b);
    return b;
  };
  // A size of 15 is short of the fixed fields, and 43 is short of the 60 needed. A length of 12
  // needs 16 + 4 x 13 = 68, so a size of 100 would do, but the block carries only 11 samples.
  struct Case {
    MovieFreezeBlock block;
    bool readonly;
    CoreResult want;
  } cases[] = {
      {with([](auto& b) { b.size = 15; }), false, CoreResult::vcr_invalid_format},
      {with([](auto& b) { b.size = 43; }), false, CoreResult::vcr_invalid_format},
      {with([](auto& b) { b.uid ^= 1; }), false, CoreResult::vcr_not_from_this_movie},
      {with([](auto& b) { b.current_sample = 11; }), true, CoreResult::vcr_invalid_frame},
      // Outside read-only mode too: a rerecord would pad the recording out to the position.
      {with([](auto& b) { b.current_sample = 11; }), false, CoreResult::vcr_invalid_frame},
      // 4 x 0x40000000 + 4 wraps to 4 in 32 bits: the count is checked in 64 bits and against the
      // samples present.
      {with([](auto& b) { b.length_samples = 0x40000000, b.size = 20; }), false, CoreResult::vcr_invalid_format},
      {with([](auto& b) { b.length_samples = 12, b.size = 100; }), false, CoreResult::vcr_invalid_format},
  };
  for (const Case& c : cases) {
    host.config.core.vcr_readonly = c.readonly;
    EXPECT_EQ(vcr_unfreeze(c.block), c.want);
    // A refused block must leave the running movie as it was: still playing, with its 10 samples.
    EXPECT_EQ(vcr_get_task(), T::task_playback);
    EXPECT_EQ(vcr_get_inputs().size(), 10u);
  }
  // Outside read-only mode a position within the block's samples is a rerecord cut there.
  host.config.core.vcr_readonly = 0;
  // Compared as a difference, because reset_engine does not clear this total between tests.
  const uint64_t total = host.config.core.total_rerecords.load();
  EXPECT_EQ(vcr_unfreeze(with([](auto& b) { b.current_sample = 4; })), CoreResult::res_ok);
  EXPECT_EQ(vcr_get_task(), T::task_recording);
  const auto in = vcr_get_inputs();
  // Position 4 keeps the samples 1 to 4, so the last one left, at index 3, has the value 4.
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[3].value, 4u);
  EXPECT_EQ(host.config.core.total_rerecords.load(), total + 1);
}

TEST_F(VcrEngine, PlaybackWithNothingRunningStartsTheRomOnTheExecutor) {
  const auto dir = fresh("async");
  const auto movie = write_movie(dir / "a.qmv", movie_header(1, 2), buttons({0x9, 0xA}));
  // Ignores the filter it is given and offers the test's own ROM.
  host.params.find_available_rom = [&](const std::function<bool(const CoreROMHeader&)>&) { return host.rom_path; };
  ASSERT_EQ(host.ctx->vr_close_rom(true), CoreResult::res_ok);
  // Format errors still come back at once; the start itself continues on the executor.
  write_file_buffer(dir / "bad.qmv", std::vector<uint8_t>(600, 0));
  EXPECT_EQ(vcr_start_playback(dir / "bad.qmv"), CoreResult::vcr_invalid_format);
  EXPECT_EQ(vcr_start_playback(movie), CoreResult::res_ok);
  // The successful result above only means that the start was accepted; the ROM is launched by the
  // job on the worker.
  host.worker.drain();
  ASSERT_TRUE(vr_get_launched());
  EXPECT_EQ(vcr_get_task(), T::task_start_playback_from_reset);
  ASSERT_TRUE(poll_until_task(T::task_playback));
  EXPECT_EQ(poll(0), 0x9u);
}

TEST_F(VcrEngine, AuthorRewriteOfTheRunningRecordingGoesIntoItsHeader) {
  const auto dir = fresh("author");
  ASSERT_EQ(vcr_start_record(dir / "w.qmv", movie_start_from_reset, "old", "desc"), CoreResult::res_ok);
  ASSERT_TRUE(poll_until_task(T::task_recording));
  poll(0);
  // Rewrites the file while the recording still holds its own header. The stop writes the movie
  // again, so the new author must be in that header too or "old" would come back.
  EXPECT_EQ(vcr_replace_author_info(dir / "w.qmv", std::string("new"), std::nullopt), CoreResult::res_ok);
  poll(0);
  vcr_stop_all();
  CoreVCRMovieHeader h{};
  ASSERT_EQ(vcr_parse_header(dir / "w.qmv", &h), CoreResult::res_ok);
  EXPECT_STREQ(h.author, "new");
  // std::nullopt means that the field keeps its value.
  EXPECT_STREQ(h.description, "desc");
  // One sample before and one after the rewrite: the change did not disturb the recording.
  EXPECT_EQ(h.length_samples, 2u);
}

}  // namespace
