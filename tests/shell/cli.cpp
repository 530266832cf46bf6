// The command line: the tokeniser's rules, the record that the arguments give, the conflicts settled
// with the user and the configuration, and the handlers' batch behaviour (closing at the end of the
// playback, closing with exit code 1 when a batch run's start fails, the parity checker started at the
// playback's first poll only).
#include "frontend/cli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "core/core_api.h"
#include "frontend/arg_parser.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/capture_double.h"

namespace fs = std::filesystem;
using shell_test::PresenterRecorder;

namespace {

std::vector<std::string> argv_of(std::initializer_list<const char*> rest) {
  std::vector<std::string> out = {"quillon.exe"};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(ArgParser, OptionsValuesFlagsAndPositionals) {
  const ArgParser p(argv_of({"--rom=a.z64", "-x", "-5", "---", "--lua", "s.lua", "--flag", "tail",
                             "-0.5", "", "-5abc", "--empty=", "--a=b=c"}));
  EXPECT_EQ(p.get({"rom"}, ""), "a.z64");
  // A number is a value, so the option takes it.
  EXPECT_EQ(p.get({"x"}, ""), "-5");
  // Dashes only: kept whole; an option follows, so it is a flag.
  EXPECT_TRUE(p.has_flag("---"));
  EXPECT_EQ(p.get({"lua"}, ""), "s.lua");
  EXPECT_EQ(p.get({"flag"}, ""), "tail");
  EXPECT_FALSE(p.has_flag("flag"));
  EXPECT_EQ(p.get({"empty"}, "unset"), "");
  EXPECT_EQ(p.get({"a"}, ""), "b=c");
  EXPECT_EQ(p.positional(), (std::vector<std::string>{"quillon.exe", "-0.5", "", "-5abc"}));
  EXPECT_EQ(p.get({"--missing", "-rom"}, "d"), "a.z64");
  EXPECT_EQ(p.get({"missing"}, 7), "7");
}

TEST(ArgParser, FirstValueOfARepeatedOptionAndFlagsOnlyWithoutValue) {
  const ArgParser p(argv_of({"--rom", "b", "--rom", "a", "--d", "--z", "--q"}));
  EXPECT_EQ(p.get({"rom"}, ""), "b");
  EXPECT_TRUE(p.has_flag("--d"));
  EXPECT_TRUE(p.has_flag("z"));
  EXPECT_TRUE(p.has_flag("-q"));
  EXPECT_FALSE(p.has_flag("rom"));
}

struct ParseCase {
  std::vector<std::string> args;
  std::string rom;
  bool close_on_movie_end;
  int32_t interval;
  bool rom_is_movie;
  int32_t batch_mode;
};

TEST(Cli, ArgumentsGiveTheRecord) {
  const ParseCase cases[] = {
      {argv_of({"x.z64"}), "x.z64", false, 10, false, 0},
      {argv_of({"x.z64", "--close-on-movie-end"}), "x.z64", true, 10, false, 0},
      // The option takes the path as its value: neither the flag nor the ROM.
      {argv_of({"--close-on-movie-end", "x.z64"}), "", false, 10, false, 0},
      {argv_of({"--rom=x"}), "x", false, 10, false, 0},
      {argv_of({"--rom", "x"}), "x", false, 10, false, 0},
      {argv_of({"-g", "x"}), "x", false, 10, false, 0},
      {argv_of({"--rom", "first", "--rom", "second"}), "first", false, 10, false, 0},
      // A lone path beside a parameter is not the ROM.
      {argv_of({"--lua", "s.lua", "x.z64"}), "", false, 10, false, 0},
      {argv_of({"--parity-check-interval", "-5"}), "", false, -5, false, 0},
      {argv_of({"--parity-check-interval", "abc"}), "", false, 0, false, 0},
      {argv_of({"--parity-check-interval=25x"}), "", false, 25, false, 0},
      {argv_of({"m.qmv"}), "m.qmv", false, 10, true, 0},
      {argv_of({"m.QMV"}), "m.QMV", false, 10, false, 0},
      {argv_of({"--movie", "m.qmv", "--parity-check"}), "", true, 10, false, 2},
      {argv_of({"--movie", "m.qmv", "--avi", "o.avi", "--parity-check"}), "", true, 10, false, 1},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Cli::set_params(Cli::parse(c.args));
    const CliParams& p = Cli::params();
    EXPECT_EQ(p.rom.string(), c.rom);
    EXPECT_EQ(p.close_on_movie_end, c.close_on_movie_end);
    EXPECT_EQ(p.parity_check_interval, c.interval);
    EXPECT_EQ(p.rom_is_movie, c.rom_is_movie);
    EXPECT_EQ(Cli::get_batch_mode(), c.batch_mode);
  }
}

// A path that is not taken as the ROM (it stands beside an option, or beside another path) starts
// nothing: the log says which argument went unused and what starts a ROM.
TEST(Cli, AnIgnoredLonePathIsNamedInTheLog) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {argv_of({"game.z64", "--lua", "x.lua"}), {"game.z64"}},
      {argv_of({"--lua", "s.lua", "x.z64"}), {"x.z64"}},
      {argv_of({"a.z64", "b.z64"}), {"a.z64", "b.z64"}},
      {argv_of({"x.z64"}), {}},
      {argv_of({"x.z64", "--close-on-movie-end"}), {}},
      {argv_of({"--rom", "x.z64", "--lua", "x.lua"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    shell_test::LogCapture log;
    Cli::parse(c.args);
    std::vector<std::string> warnings;
    for (const auto& line : log.sink().lines())
      if (line.level == spdlog::level::warn) warnings.push_back(line.text);
    ASSERT_EQ(warnings.size(), c.ignored.size());
    for (size_t i = 0; i < c.ignored.size(); ++i) {
      EXPECT_NE(warnings[i].find("'" + c.ignored[i] + "'"), std::string::npos) << warnings[i];
      EXPECT_NE(warnings[i].find("--rom"), std::string::npos) << warnings[i];
    }
  }
}

// "--help" (also "-h" and "-?") asks for the text, which says which form starts a ROM.
TEST(Cli, HelpIsAskedForAndSaysWhatStartsARom) {
  for (const char* arg : {"--help", "-help", "-h", "-?"}) EXPECT_TRUE(Cli::parse(argv_of({arg})).help) << arg;
  EXPECT_TRUE(Cli::parse(argv_of({"--help", "x.z64"})).help);
  EXPECT_FALSE(Cli::parse(argv_of({"x.z64"})).help);
  const std::string text = Cli::help_text();
  EXPECT_NE(text.find("A path given on its own, as the only argument, starts that ROM"), std::string::npos);
  EXPECT_NE(text.find("give the ROM with --rom"), std::string::npos);
  for (const char* option : {"--rom", "--movie", "--st", "--lua", "--avi", "--parity-check", "--parity-check-interval",
                             "--close-on-movie-end", "--wait-for-debugger"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(Cli, PathsAreUtf8AndDebuggerFlagsAgree) {
  const CliParams p = Cli::parse(argv_of({"--movie", "d\xC3\xA9mo.qmv", "--st", "s.st", "-lua", "a;b", "--d"}));
  EXPECT_EQ(p.qmv, fs::path(u8"démo.qmv"));
  EXPECT_EQ(p.st, fs::path("s.st"));
  EXPECT_TRUE(p.wait_for_debugger);
  EXPECT_TRUE(Cli::parse(argv_of({"--wait-for-debugger"})).wait_for_debugger);
  EXPECT_EQ(Cli::split_scripts("a;;b;"), (std::vector<fs::path>{"a", "b"}));
  EXPECT_TRUE(Cli::split_scripts("").empty());
}

class CliCore : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config = ConfigStore::get_default();
    core_.vcr_parse_header = [this](fs::path path, CoreVCRMovieHeader* h) {
      parsed_ = path;
      h->start_flags = start_flags_;
      return CoreResult::res_ok;
    };
    core_.vcr_get_task = [this] { return task_.load(); };
    core_.parity_checker_start = [this](int32_t interval) { parity_started_ = interval; };
    core_.parity_checker_stop = [this] { ++parity_stops_; };
    core_.vr_start_rom = [this](fs::path) { return rom_result_; };
    core_.vcr_start_playback = [this](fs::path) {
      ++playbacks_;
      return playback_result_;
    };
    g_main_ctx.core = &core_;
    Cli::set_close_request([this] { ++closes_; });
  }
  void TearDown() override {
    Cli::set_close_request({});
    Cli::set_params({});
    g_main_ctx.core = nullptr;
  }
  void wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  CoreCtx core_;
  fs::path parsed_;
  uint16_t start_flags_ = 0;
  std::atomic<CoreVCRTask> task_{CoreVCRTask::task_idle};
  std::atomic<int32_t> parity_started_{-1000};
  std::atomic<int> parity_stops_{0};
  std::atomic<int> closes_{0};
  std::atomic<int> playbacks_{0};
  CoreResult rom_result_ = CoreResult::res_ok;
  CoreResult playback_result_ = CoreResult::res_ok;
};

TEST_F(CliCore, StWithMovieIsDroppedAndLoopGoesOffWhenClosingAtTheEnd) {
  PresenterRecorder rec;
  g_config.core.is_movie_loop_enabled = 1;
  start_flags_ = 2;
  CliParams p = Cli::parse(argv_of({"--st", "a.st", "--movie", "m.qmv", "--avi", "o.avi"}));
  Cli::settle(p);
  EXPECT_TRUE(p.st.empty());
  EXPECT_EQ(p.qmv, fs::path("m.qmv"));
  EXPECT_TRUE(p.close_on_movie_end);
  EXPECT_EQ(g_config.core.is_movie_loop_enabled, 0);
  EXPECT_TRUE(p.movie_starts_from_power_on);
  EXPECT_EQ(parsed_, fs::path("m.qmv"));
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Both -st and -qmv options specified in CLI parameters.\nThe -st option will be dropped.");
  EXPECT_EQ(boxes[0].title, "CLI");
  EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
  EXPECT_EQ(boxes[1].text,
            "Movie loop is not allowed when closing on movie end is enabled.\nThe movie loop option will be disabled.");
  EXPECT_EQ(boxes[1].tone, CoreMessageTone::Warning);

  // The lone movie path is the one examined; with the loop off nothing is said.
  start_flags_ = 1;
  CliParams q = Cli::parse(argv_of({"r.qmv"}));
  Cli::settle(q);
  EXPECT_EQ(parsed_, fs::path("r.qmv"));
  EXPECT_FALSE(q.movie_starts_from_power_on);
  EXPECT_EQ(rec.boxes().size(), 2u);
}

TEST_F(CliCore, ParityStartsAtThePlaybacksFirstPollAndTheEndCloses) {
  Cli::set_params(Cli::parse(argv_of({"--rom", "x.z64", "--movie", "m.qmv", "--parity-check",
                                      "--parity-check-interval", "7"})));
  std::atomic<int> readonly_said{0};
  const auto unsubscribe =
      Messenger::subscribe(Messenger::Message::readonly_changed, [&](bool v) { readonly_said += v ? 1 : 100; });
  Cli::on_core_executing_changed(true);
  wait_for([&] { return playbacks_ == 1; });
  // The job's end: the last of its steps logs, then nothing more; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  unsubscribe();
  EXPECT_EQ(g_config.core.vcr_readonly, 1);
  EXPECT_EQ(readonly_said, 1);  // the menu hears of it, once
  // Still waiting for the reset that starts the playback: the checker waits too.
  task_ = CoreVCRTask::task_start_playback_from_reset;
  Cli::on_input();
  EXPECT_EQ(parity_started_, -1000);
  task_ = CoreVCRTask::task_playback;
  Cli::on_input();
  EXPECT_EQ(parity_started_, 7);
  parity_started_ = -1000;
  Cli::on_input();
  EXPECT_EQ(parity_started_, -1000);

  Cli::on_task_changed(CoreVCRTask::task_playback);
  EXPECT_EQ(closes_, 0);
  Cli::on_task_changed(CoreVCRTask::task_idle);
  EXPECT_EQ(parity_stops_, 1);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(Cli::exit_code(0), 0);
  // A later first execution does nothing.
  Cli::on_core_executing_changed(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(playbacks_, 1);
  task_ = CoreVCRTask::task_playback;
  Cli::on_input();
  EXPECT_EQ(parity_started_, -1000);
}

// A movie in the ROM's place (what opening a movie file from the desktop gives) is played read-only,
// as one given with --movie is, and the menu hears of it. A ROM changes nothing.
TEST_F(CliCore, AMovieFromTheCommandLineIsPlayedReadOnly) {
  struct Case {
    std::vector<std::string> args;
    bool readonly;
  };
  const Case cases[] = {
      {argv_of({"m.qmv"}), true},
      {argv_of({"--rom", "m.qmv"}), true},
      {argv_of({"x.z64"}), false},
  };
  std::atomic<int> roms{0};
  core_.vr_start_rom = [&](fs::path) {
    ++roms;
    return CoreResult::res_ok;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    g_config.core.vcr_readonly = 0;
    std::mutex m;
    std::vector<bool> said;
    const auto unsubscribe = Messenger::subscribe(Messenger::Message::readonly_changed, [&](bool v) {
      std::lock_guard lock(m);
      said.push_back(v);
    });
    playbacks_ = 0, roms = 0;
    Cli::set_params(Cli::parse(c.args));
    Cli::start_rom();
    wait_for([&] { return playbacks_ + roms == 1; });
    ASSERT_EQ(playbacks_ + roms, 1) << "waited for the start";
    EXPECT_EQ(playbacks_, c.readonly ? 1 : 0);
    unsubscribe();
    EXPECT_EQ(g_config.core.vcr_readonly, c.readonly ? 1 : 0);
    std::lock_guard lock(m);
    EXPECT_EQ(said, c.readonly ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

// A movie in the ROM's place is played like one given with --movie: the checker starts at its first
// poll, and its end stops the checker (which writes the final hash) and closes.
TEST_F(CliCore, ParityIsCheckedForAMovieInTheRomsPlace) {
  for (const auto& args : {argv_of({"m.qmv", "--parity-check"}),
                           argv_of({"--rom", "m.qmv", "--parity-check", "--parity-check-interval", "4"})}) {
    SCOPED_TRACE(args[1]);
    playbacks_ = 0, parity_started_ = -1000, parity_stops_ = 0, closes_ = 0;
    Cli::set_params(Cli::parse(args));
    ASSERT_TRUE(Cli::params().rom_is_movie);
    Cli::start_rom();
    wait_for([&] { return playbacks_ == 1; });
    ASSERT_EQ(playbacks_, 1) << "waited for the movie's playback to start";
    task_ = CoreVCRTask::task_start_playback_from_reset;
    Cli::on_task_changed(task_);
    Cli::on_input();
    EXPECT_EQ(parity_started_, -1000);
    task_ = CoreVCRTask::task_playback;
    Cli::on_task_changed(task_);
    Cli::on_input();
    EXPECT_EQ(parity_started_, args.size() == 3 ? 10 : 4);
    task_ = CoreVCRTask::task_idle;
    Cli::on_task_changed(task_);
    EXPECT_EQ(parity_stops_, 1);
    EXPECT_EQ(closes_, 1);
    EXPECT_EQ(Cli::exit_code(0), 0);
  }
}

TEST_F(CliCore, ClosingAtTheMovieEndAloneCloses) {
  Cli::set_params(Cli::parse(argv_of({"--movie", "m.qmv", "x.z64", "--close-on-movie-end"})));
  Cli::on_task_changed(CoreVCRTask::task_start_playback_from_reset);
  Cli::on_task_changed(CoreVCRTask::task_playback);
  EXPECT_EQ(closes_, 0);
  // Playback to recording (resume recording) ends the playback too.
  Cli::on_task_changed(CoreVCRTask::task_recording);
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(parity_stops_, 0);

  // Without the flag the end closes nothing.
  Cli::set_params(Cli::parse(argv_of({"--movie", "m.qmv"})));
  Cli::on_task_changed(CoreVCRTask::task_playback);
  Cli::on_task_changed(CoreVCRTask::task_idle);
  EXPECT_EQ(closes_, 1);
}

TEST_F(CliCore, AFailedStartClosesABatchRunWithExitCodeOne) {
  PresenterRecorder rec;
  // Not a batch run: the failure is shown and the program stays.
  rom_result_ = CoreResult::vr_file_open_failed;
  Cli::set_params(Cli::parse(argv_of({"--rom", "missing.z64"})));
  Cli::start_rom();
  wait_for([&] { return rec.boxes().size() == 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(closes_, 0);
  EXPECT_EQ(Cli::exit_code(0), 0);
  EXPECT_EQ(rec.boxes().size(), 1u);

  Cli::set_params(Cli::parse(argv_of({"--rom", "missing.z64", "--parity-check"})));
  Cli::start_rom();
  wait_for([&] { return closes_ == 1; });
  EXPECT_EQ(closes_, 1);
  EXPECT_EQ(Cli::exit_code(0), 1);
  EXPECT_EQ(rec.boxes().size(), 2u);

  // A movie that does not start: the checker never starts.
  playback_result_ = CoreResult::vcr_bad_file;
  // The core reports that it executes once the ROM's start is under way, from the start's own job:
  // reported from the test's thread instead, that job could still be running when the test ends.
  core_.vr_start_rom = [](fs::path) {
    Cli::on_core_executing_changed(true);
    return CoreResult::res_ok;
  };
  Cli::set_params(Cli::parse(argv_of({"--rom", "x.z64", "--movie", "bad.qmv", "--parity-check"})));
  Cli::start_rom();
  wait_for([&] { return closes_ == 2; });
  task_ = CoreVCRTask::task_playback;
  Cli::on_input();
  EXPECT_EQ(parity_started_, -1000);
  EXPECT_EQ(closes_, 2);
  EXPECT_EQ(Cli::exit_code(0), 1);
}

TEST_F(CliCore, ABatchRunWithNothingToStartClosesWithExitCodeOne) {
  enum class Problem { none, movie_without_rom, nothing, no_movie_to_check };
  struct Row {
    std::initializer_list<const char*> args;
    Problem problem;
  };
  const Row rows[] = {
      {{"--movie", "m.qmv", "--parity-check"}, Problem::movie_without_rom},
      {{"--movie", "m.qmv", "--close-on-movie-end"}, Problem::movie_without_rom},
      {{"--avi", "o.avi"}, Problem::nothing},
      {{"--close-on-movie-end", "--lua", "a.lua"}, Problem::nothing},
      // Not batch runs (a movie waits for the ROM the user starts), or batch runs with a ROM to start.
      {{"--movie", "m.qmv"}, Problem::none},
      {{"--lua", "a.lua"}, Problem::none},
      {{"x.qmv", "--close-on-movie-end"}, Problem::none},
      {{"--rom", "x.z64", "--parity-check"}, Problem::no_movie_to_check},
      {{"x.qmv", "--parity-check"}, Problem::none},
      {{"--rom", "x.z64", "--avi", "o.avi"}, Problem::none},
      {{"--rom", "x.z64", "--movie", "m.qmv", "--parity-check"}, Problem::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(row.args.begin(), row.args.end())));
    PresenterRecorder rec;
    closes_ = 0;
    playbacks_ = 0;
    Cli::set_params(Cli::parse(argv_of(row.args)));
    const auto problem = Cli::batch_start_problem(Cli::params());
    EXPECT_EQ(problem.has_value(), row.problem != Problem::none);
    if (row.problem == Problem::none) {
      // Without a ROM start_rom starts no job that could outlive the fixture.
      if (Cli::params().rom.empty()) Cli::start_rom();
      EXPECT_EQ(closes_, 0);
      EXPECT_EQ(Cli::exit_code(0), 0);
      EXPECT_TRUE(rec.boxes().empty());
      continue;
    }
    Cli::start_rom();
    // Shown (logged in silent mode) and closed at once, before anything starts.
    EXPECT_EQ(closes_, 1);
    EXPECT_EQ(Cli::exit_code(0), 1);
    const auto boxes = rec.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "CLI");
    EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
    EXPECT_EQ(boxes[0].text, *problem);
    const char* says = row.problem == Problem::movie_without_rom   ? "no ROM was given"
                       : row.problem == Problem::no_movie_to_check ? "Nothing to check"
                                                                    : "Nothing to start";
    EXPECT_NE(boxes[0].text.find(says), std::string::npos) << boxes[0].text;
    EXPECT_EQ(playbacks_, 0);
  }
}

// A power-on movie's capture starts with the playback's run, whose rate change is the second of the
// process when the ROM's run before the reset wrote the rate, the first when the reset came sooner.
TEST_F(CliCore, CaptureStartsOnceAtTheRateChangeThatBeginsTheCapturedRun) {
  using T = CoreVCRTask;
  struct Row {
    const char* what;
    bool power_on;
    std::vector<T> tasks;  // the task at each rate change
    size_t start;          // the change that starts the capture, from 1
  };
  const Row rows[] = {
      {"no power-on movie: the first", false, {T::task_idle, T::task_playback, T::task_playback}, 1},
      {"the ROM wrote the rate before the reset", true,
       {T::task_start_playback_from_reset, T::task_playback, T::task_playback}, 2},
      {"the ROM's first run had not written it yet", true, {T::task_playback, T::task_playback, T::task_playback}, 1},
      {"written before the playback was asked for", true, {T::task_idle, T::task_playback, T::task_playback}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CliParams p = Cli::parse(argv_of({"--movie", "m.qmv", "--avi", "o.avi"}));
    p.movie_starts_from_power_on = row.power_on;
    Cli::set_params(p);
    CaptureDouble::Scope capture;
    std::vector<size_t> starts;
    for (size_t i = 1; i <= row.tasks.size(); ++i) {
      task_ = row.tasks[i - 1];
      Cli::on_dacrate_changed(CoreSystemType::NTSC);
      // The start runs as a job: the expected one is waited for, the others given a moment.
      const auto wait = std::chrono::milliseconds(i == row.start ? 30000 : 300);
      if (CaptureDouble::wait_for("start o.mp4 0 16x8", wait)) starts.push_back(i);
      CaptureDouble::clear();
    }
    EXPECT_EQ(starts, (std::vector<size_t>{row.start}));
  }
}

}  // namespace
