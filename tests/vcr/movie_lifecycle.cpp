// How a movie's run ends and the next begins, on a running core without a CPU (the test thread polls and
// runs the savestate queue as the emulation thread would): a stop ends the seek with the movie, a start
// savestate load belongs to the playback that asked for it, playing the movie being recorded plays what
// was recorded, starts that meet leave one cheat layer, and a movie file that cannot be written is told
// of while its samples stay for the next write.
#include "tests/vcr/vcr_engine_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <future>
#include <stack>

#include "core/r4300/r4300.h"
#include "core/run_control.h"
#include "core/vcr/cheats.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates.h"
#include "core/vcr/savestates_worker.h"
#include "core/vcr/vcr_engine.h"

namespace {

using namespace vcr_engine_test;
using T = CoreVCRTask;

class MovieLifecycle : public ::testing::Test {
 protected:
  Host& host = Host::get();
  void SetUp() override {
    ASSERT_TRUE(vr_get_launched());
    reset_engine();
  }
  void TearDown() override { reset_engine(); }
  void reset_engine() { vcr_engine_test::reset_engine(host); }
  std::filesystem::path fresh(const std::string& name) { return fresh_folder(host, name); }
  size_t layers() {
    std::stack<std::vector<CoreCheat>> s;
    cht_get_stack(s);
    return s.size();
  }
  void play(const std::filesystem::path& path) {
    ASSERT_EQ(vcr_start_playback(path), CoreResult::res_ok);
    ASSERT_TRUE(poll_until_task(T::task_playback));
  }
  // The savestates of these tests take the machine as the pure interpreter keeps it: no CPU runs, and
  // the pure interpreter's program counter is a plain word.
  struct PureMachine {
    uint32_t was = pure_interpreter_on;
    PureMachine() {
      pure_interpreter_on = 1;
      pure_address = 0xA4000040u;
    }
    ~PureMachine() { pure_interpreter_on = was; }
  };
  static std::vector<uint32_t> samples_in(const std::filesystem::path& movie) {
    std::vector<CoreButtons> in;
    EXPECT_EQ(vcr_read_inputs(movie, in), CoreResult::res_ok);
    std::vector<uint32_t> out;
    for (auto b : in) out.push_back(b.value);
    return out;
  }
};

TEST_F(MovieLifecycle, StoppingAMovieEndsItsSeekAndTheSeeksSpeed) {
  const auto dir = fresh("seek-stop");
  const auto movie = write_movie(dir / "s.qmv", movie_header(1, 50));
  for (const bool pause_at_end : {false, true}) {
    play(movie);
    ASSERT_EQ(vcr_begin_seek("40", pause_at_end), CoreResult::res_ok);
    ASSERT_TRUE(vcr_is_seeking());
    ASSERT_NE(vr_get_effective_speed_mode(), CoreSpeedMode::Normal);
    ASSERT_FALSE(vcr_allows_pause());
    vcr_stop_all();
    EXPECT_FALSE(vcr_is_seeking());
    EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::Normal);
    EXPECT_TRUE(vcr_allows_pause());
    EXPECT_EQ(vcr_get_seek_info().seek_target_sample, -1);
  }
  // The next recording records live input at the user's speed, with no target of the old movie.
  ASSERT_EQ(vcr_start_record(dir / "r.qmv", movie_start_from_reset, "", ""), CoreResult::res_ok);
  ASSERT_TRUE(poll_until_task(T::task_recording));
  EXPECT_FALSE(vcr_is_seeking());
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::Normal);
}

TEST_F(MovieLifecycle, AStartSavestateLoadIsDroppedWhenItsPlaybackStops) {
  const auto dir = fresh("start-load");
  const auto movie = dir / "s.qmv";
  const PureMachine machine;
  ASSERT_EQ(vcr_start_record(movie, movie_start_from_snapshot, "", ""), CoreResult::res_ok);
  savestates_process_tasks();  // the start savestate s.st is written
  ASSERT_EQ(vcr_get_task(), T::task_recording);
  host.keys[0] = 0x10;
  for (int i = 0; i < 4; ++i) poll(0);
  vcr_stop_all();
  ASSERT_EQ(samples_in(movie), (std::vector<uint32_t>{0x10, 0x11, 0x12, 0x13}));

  // Read-only off: a load of the first playback's start that reached the second playback would be a
  // rerecord at sample 0 and cut the file to nothing.
  host.config.core.vcr_readonly = 0;
  ASSERT_EQ(vcr_start_playback(movie), CoreResult::res_ok);
  host.worker.drain();  // its load is queued
  vcr_stop_all();
  ASSERT_EQ(vcr_start_playback(movie), CoreResult::res_ok);
  host.worker.drain();
  const uint64_t total = host.config.core.total_rerecords.load();
  savestates_process_tasks();
  EXPECT_EQ(vcr_get_task(), T::task_playback);
  EXPECT_EQ(vcr_get_length_samples(), 4u);
  EXPECT_EQ(host.config.core.total_rerecords.load(), total);
  EXPECT_EQ(samples_in(movie), (std::vector<uint32_t>{0x10, 0x11, 0x12, 0x13}));
  EXPECT_EQ(poll(0), 0x10u);
}

TEST_F(MovieLifecycle, PlayingTheMovieBeingRecordedPlaysEverySampleRecorded) {
  const auto dir = fresh("play-recording");
  const auto movie = dir / "r.qmv";
  ASSERT_EQ(vcr_start_record(movie, movie_start_from_reset, "", ""), CoreResult::res_ok);
  ASSERT_TRUE(poll_until_task(T::task_recording));
  host.keys[0] = 0x20;
  poll(0), poll(0);
  MovieFreezeBlock b;
  ASSERT_TRUE(vcr_freeze(b));  // a savestate writes the movie with two samples
  poll(0), poll(0), poll(0);
  play(movie);
  EXPECT_EQ(vcr_get_length_samples(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(poll(0), 0x20u + i);
  // A resume then writes what was recorded, not the savestate's two samples.
  ASSERT_EQ(vcr_resume_recording(), CoreResult::res_ok);
  EXPECT_EQ(samples_in(movie), (std::vector<uint32_t>{0x20, 0x21, 0x22, 0x23, 0x24}));
}

TEST_F(MovieLifecycle, TwoPlaybacksStartedAtOnceLeaveOneCheatLayer) {
  const auto dir = fresh("two-starts");
  const auto a = write_movie(dir / "a.qmv", movie_header(1, 3));
  const auto b = write_movie(dir / "b.qmv", movie_header(1, 3));
  const auto c = write_movie(dir / "c.qmv", movie_header(1, 3));
  play(a);
  ASSERT_EQ(layers(), 1u);
  // The first start is held in its stop's event until the second start has finished.
  std::promise<void> second_done;
  std::atomic<bool> held{false};
  const auto task_changed = host.params.callbacks.task_changed;
  host.params.callbacks.task_changed = [&, f = second_done.get_future().share()](CoreVCRTask t) {
    task_changed(t);
    if (t == T::task_idle && !held.exchange(true)) f.wait_for(std::chrono::seconds(10));
  };
  auto first = std::async(std::launch::async, [&] { return vcr_start_playback(b); });
  ASSERT_TRUE(wait_for([&] { return held.load(); }));
  EXPECT_EQ(vcr_start_playback(c), CoreResult::res_ok);
  second_done.set_value();
  EXPECT_EQ(first.get(), CoreResult::res_ok);
  host.params.callbacks.task_changed = task_changed;
  EXPECT_EQ(layers(), 1u);
  vcr_stop_all();
  EXPECT_EQ(layers(), 0u);
}

TEST_F(MovieLifecycle, GeneratedFilesListTheEmptyCheatFileThatShadowsAnOlderOne) {
  const auto dir = fresh("shadow");
  write_file_buffer(dir / "run.cht", std::vector<uint8_t>{'-', '-', 'x', '\n'});
  struct Case {
    const char* movie;
    const char* cheat;  // the file the recording writes
  } cases[] = {{"run.qmv", "run.cht"}, {"run.take2.qmv", "run.take2.cht"}, {"other.qmv", ""}};
  for (const Case& k : cases) {
    const CoreVCRGeneratedFileInfo g = vcr_get_generated_files(dir / k.movie, movie_start_from_reset);
    EXPECT_EQ(g.cheat_path, *k.cheat ? dir / k.cheat : std::filesystem::path()) << k.movie;
  }
  ASSERT_EQ(vcr_start_record(dir / "run.take2.qmv", movie_start_from_reset, "", ""), CoreResult::res_ok);
  EXPECT_TRUE(std::filesystem::exists(dir / "run.take2.cht"));
}

TEST_F(MovieLifecycle, PlaybackWithNoRomRunningReturnsTheErrorsOfTheStart) {
  const auto dir = fresh("no-rom");
  const auto snap =
      write_movie(dir / "snap.qmv", movie_header(1, 3, movie_start_from_snapshot));  // no snap.st
  CoreVCRMovieHeader other = movie_header(1, 3);
  std::memcpy(other.rom_name, "NOT HERE", 9);
  const auto elsewhere = write_movie(dir / "elsewhere.qmv", other);
  host.params.find_available_rom = [&](const std::function<bool(const CoreROMHeader&)>& matches) {
    return matches(*vr_get_rom_header()) ? host.rom_path : std::filesystem::path();
  };
  ASSERT_EQ(host.ctx->vr_close_rom(true), CoreResult::res_ok);
  EXPECT_EQ(vcr_start_playback(snap), CoreResult::vcr_invalid_savestate);
  EXPECT_EQ(vcr_start_playback(elsewhere), CoreResult::vr_no_matching_rom);
  host.worker.drain();
  EXPECT_FALSE(vr_get_launched());
  EXPECT_EQ(vcr_get_task(), T::task_idle);
  ASSERT_EQ(host.ctx->vr_start_rom(host.rom_path), CoreResult::res_ok);
}

// Makes writes into a folder fail, also for root (to whom a read-only folder is no obstacle): the folder
// is moved aside and a file takes its name, so a path in it has a file for its parent. Under Windows it
// can instead hold the movie open without sharing, as another program does.
class WriteBlock {
 public:
  enum Kind { parent_is_a_file, held_open };
  WriteBlock(const std::filesystem::path& movie, Kind kind) : movie_(movie), kind_(kind) {
    const auto folder = movie.parent_path();
    if (kind == parent_is_a_file) {
      std::filesystem::rename(folder, aside());
      write_file_buffer(folder, std::vector<uint8_t>{1});
      return;
    }
#ifdef _WIN32
    handle_ =
        CreateFileW(movie.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#endif
  }
  ~WriteBlock() {
    lift();
  }
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    if (kind_ == parent_is_a_file) {
      std::filesystem::remove(movie_.parent_path());
      std::filesystem::rename(aside(), movie_.parent_path());
    }
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#endif
  }

 private:
  std::filesystem::path aside() const {
    return movie_.parent_path().string() + ".aside";
  }
  std::filesystem::path movie_;
  Kind kind_;
  bool lifted_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

class MovieWriteFailure : public MovieLifecycle, public ::testing::WithParamInterface<WriteBlock::Kind> {
 protected:
  // The notices (dialogs and notifications) that tell of a failed write of `movie`.
  size_t told(const std::filesystem::path& movie) {
    const std::string head = "The movie could not be written to " + core_path_text(movie) + ": ";
    std::lock_guard lock(host.mutex);
    size_t n = 0;
    for (const auto* list : {&host.dialogs, &host.notes}) {
      for (const std::string& t : *list) n += t.starts_with(head) && t.size() > head.size() + 2;
    }
    return n;
  }
  size_t dialogs() {
    std::lock_guard lock(host.mutex);
    return host.dialogs.size();
  }
  // A savestate of the machine in memory, taken at the next processing step.
  std::vector<uint8_t> save_to_memory() {
    std::vector<uint8_t> image;
    st_do_memory(
        {}, CoreSTJob::Save, [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& i) { image = i; },
        true);
    savestates_process_tasks();
    return image;
  }
};

// Each way the movie file is written, with a write that fails: the user is told once, naming the file,
// the samples stay in memory, and the next write once the block is lifted holds all of them.
TEST_P(MovieWriteFailure, IsToldOnceAndTheNextWriteHoldsEverySample) {
  const PureMachine machine;
  const auto outside = fresh("write-outside");
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& movie)> prepare;  // before the block
    std::function<void(const std::filesystem::path& movie)> fail;     // with the block in place
    std::vector<uint32_t> written;                                    // by the stop after the block
  } cases[] = {
      {"stop",
       [&](const std::filesystem::path& movie) {
         ASSERT_EQ(vcr_start_record(movie, movie_start_from_reset, "", ""), CoreResult::res_ok);
         ASSERT_TRUE(poll_until_task(T::task_recording));
         host.keys[0] = 0x30;
         poll(0), poll(0), poll(0);
       },
       [&](const std::filesystem::path& movie) {
         EXPECT_EQ(vcr_stop_all(), CoreResult::vcr_bad_file);
         EXPECT_EQ(vcr_get_task(), T::task_idle);
         EXPECT_EQ(dialogs(), 1u);
         EXPECT_EQ(told(movie), 1u);
         // Stopping again while the write still fails fails again, and says so again.
         EXPECT_EQ(vcr_stop_all(), CoreResult::vcr_bad_file);
         EXPECT_EQ(told(movie), 2u);
       },
       {0x30, 0x31, 0x32}},
      {"play the recording",
       [&](const std::filesystem::path& movie) {
         ASSERT_EQ(vcr_start_record(movie, movie_start_from_reset, "", ""), CoreResult::res_ok);
         ASSERT_TRUE(poll_until_task(T::task_recording));
         host.keys[0] = 0x70;
         poll(0), poll(0);
       },
       [&](const std::filesystem::path& movie) {
         // The stop before the playback cannot write the movie: there is no file to play.
         EXPECT_EQ(vcr_start_playback(movie), CoreResult::vcr_bad_file);
         EXPECT_EQ(vcr_get_task(), T::task_idle);
         EXPECT_EQ(told(movie), 1u);
       },
       {0x70, 0x71}},
      {"resume",
       [&](const std::filesystem::path& movie) {
         write_movie(movie, movie_header(1, 6), buttons({1, 2, 3, 4, 5, 6}));
         play(movie);
         poll(0), poll(0);
       },
       [&](const std::filesystem::path& movie) {
         EXPECT_EQ(vcr_resume_recording(), CoreResult::res_ok);
         EXPECT_EQ(told(movie), 1u);
         host.keys[0] = 0x40;
         poll(0);
       },
       {1, 2, 0x40}},
      {"rerecord",
       [&](const std::filesystem::path& movie) {
         ASSERT_EQ(vcr_start_record(movie, movie_start_from_reset, "", ""), CoreResult::res_ok);
         ASSERT_TRUE(poll_until_task(T::task_recording));
         host.keys[0] = 0x50;
         poll(0), poll(0);
       },
       [&](const std::filesystem::path& movie) {
         const std::vector<uint8_t> at_two = save_to_memory();
         ASSERT_FALSE(at_two.empty());
         poll(0), poll(0);
         // Loaded outside read-only mode: a rerecord, whose file is cut back to sample 2.
         st_do_memory(at_two, CoreSTJob::Load, {}, true);
         savestates_process_tasks();
         EXPECT_EQ(vcr_get_length_samples(), 2u);
         EXPECT_EQ(told(movie), 1u);
         poll(0);
       },
       {0x50, 0x51, 0x54}},
      {"savestate",
       [&](const std::filesystem::path& movie) {
         ASSERT_EQ(vcr_start_record(movie, movie_start_from_reset, "", ""), CoreResult::res_ok);
         ASSERT_TRUE(poll_until_task(T::task_recording));
         host.keys[0] = 0x60;
         poll(0), poll(0);
       },
       [&](const std::filesystem::path& movie) {
         // Each savestate flushes the movie behind; the failure is told once, not per savestate.
         for (int i = 0; i < 2; ++i) {
           st_do_file(outside / "x.st", CoreSTJob::Save, {}, true);
           savestates_process_tasks();
           savestates_finish_writes();
           poll(0);
         }
         EXPECT_EQ(told(movie), 1u);
         EXPECT_TRUE(std::filesystem::exists(outside / "x.st"));
       },
       {0x60, 0x61, 0x62, 0x63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_engine();
    const auto movie = fresh(std::string("write-") + c.name) / "movies" / "m.qmv";
    std::filesystem::create_directories(movie.parent_path());
    c.prepare(movie);
    {
      WriteBlock block(movie, GetParam());
      c.fail(movie);
    }
    EXPECT_EQ(vcr_stop_all(), CoreResult::res_ok);
    EXPECT_EQ(samples_in(movie), c.written);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, MovieWriteFailure,
#ifdef _WIN32
                         ::testing::Values(WriteBlock::parent_is_a_file, WriteBlock::held_open),
#else
                         ::testing::Values(WriteBlock::parent_is_a_file),
#endif
                         [](const ::testing::TestParamInfo<WriteBlock::Kind>& i) {
                           return i.param == WriteBlock::held_open ? "HeldOpen" : "ParentIsAFile";
                         });

}  // namespace
