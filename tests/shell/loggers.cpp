/*
 * Checks the program's logging from the outside: the tests start it in a scratch folder, write
 * lines through the named loggers and then judge the files on disk. Loggers::init comes before the
 * loggers and current_file() are used, because it decides which file they mean. That state belongs
 * to the process, so a test calls init for its own folder. The Windows test at the end logs in a
 * child process instead and reads the folder once that has exited.
 */
#include "frontend/loggers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <spdlog/mdc.h>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Opens the file anew by its path, so it sees what the logger has handed to the system, not what
// still sits in a buffer. A file that can't be opened gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void touch(const fs::path& p, fs::file_time_type t) {
  // The temporary stream closes at the end of this statement, before the time is set; a write at a
  // later close would put the present time back.
  std::ofstream(p) << "x";
  fs::last_write_time(p, t);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(Loggers, FileNameCarriesTheStartTimeToTheMillisecond) {
  const auto whole = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const std::regex form(R"(quillon-\d{8}-\d{6}-(\d{3})\.log)");
  struct Case {
    std::chrono::milliseconds ms;
    std::string suffix;
  };
  for (const Case& c : {Case{0ms, "000"}, Case{7ms, "007"}, Case{45ms, "045"}, Case{999ms, "999"}}) {
    // The extra 300 microseconds must be cut off: 7 ms + 300 us still ends in 007, and 999 ms +
    // 300 us in 999.
    const std::string name = Loggers::log_file_name(whole + c.ms + 300us);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, form)) << name;
    EXPECT_EQ(m[1], c.suffix);
  }
  // The seconds are those of the same reading.
  EXPECT_EQ(Loggers::log_file_name(whole + 7ms).substr(0, 24), Loggers::log_file_name(whole).substr(0, 24));
}

TEST(Loggers, StartUpKeepsTheNineteenNewestLogsAndOnlyTouchesItsOwn) {
  const auto dir = test_paths::scratch_dir("loggers-prune");
  const auto now = fs::file_time_type::clock::now();
  std::set<std::string> newest;
  for (int i = 0; i < 25; ++i) {
    // The day digit i % 9 starts again at 0 for i = 9 and 18, so names and ages sort differently:
    // i = 8 has a later date in its name than i = 0 but is eight hours older. Pruning by name
    // would keep the wrong files.
    const std::string name =
        "quillon-2024010" + std::to_string(i % 9) + "-1200" + std::to_string(10 + i) + "-000.log";
    touch(dir / name, now - std::chrono::hours(i + 1));  // i = 0 is the newest
    if (i < 19) newest.insert(name);
  }
  // These names lack the prefix, the extension or both. They are older than the logs, so a prune
  // that counted them would delete them first.
  const std::set<std::string> others = {"quillon.dmp", "x.txt", "other-20240101-120000-000.log",
                                        "quillon-.txt"};
  for (const auto& n : others) touch(dir / n, now - std::chrono::hours(100));
  fs::create_directory(dir / "quillon-folder.log");  // not a regular file

  Loggers::init(dir, std::chrono::system_clock::now());
  const std::string new_file = Loggers::current_file().filename().string();
  Loggers::view->info("[Test] started");

  std::set<std::string> expected = newest;
  expected.insert(others.begin(), others.end());
  expected.insert("quillon-folder.log");
  expected.insert(new_file);
  EXPECT_EQ(names_in(dir), expected);
}

TEST(Loggers, SixNamedLoggersShareOneFileAndErrorsReachItAtOnce) {
  const auto dir = test_paths::scratch_dir("loggers-file") / "logs" / "nested";
  Loggers::init(dir, std::chrono::system_clock::now());
  const std::pair<std::shared_ptr<spdlog::logger>, const char*> all[] = {
      {Loggers::core, "COR"},  {Loggers::view, "VIW"},  {Loggers::video, "VID"},
      {Loggers::audio, "AUD"}, {Loggers::input, "INP"}, {Loggers::rsp, "RSP"},
  };
  for (const auto& [logger, name] : all) {
    ASSERT_TRUE(logger) << name;
    EXPECT_EQ(logger->name(), name);
    EXPECT_EQ(spdlog::get(name), logger) << name;
    EXPECT_EQ(logger->level(), spdlog::level::trace);
    EXPECT_EQ(logger->flush_level(), spdlog::level::warn);
    // Sinks compare as shared pointers, so equal means the very same objects. That is why a flush
    // by one logger also writes out another's buffered lines.
    EXPECT_EQ(logger->sinks(), Loggers::view->sinks()) << name;
  }
  Loggers::core->trace("[Test] a trace line");
  Loggers::rsp->error("[Test] an error line {}", 42);
  // No flush, no close: the error level writes through, with what was buffered before it.
  const std::string text = read_file(Loggers::current_file());
  EXPECT_NE(text.find("[COR] [trace] [Test] a trace line"), std::string::npos) << text;
  EXPECT_NE(text.find("[RSP] [error] [Test] an error line 42"), std::string::npos) << text;
}

// The log keeps up with the program: a warning is in the file at once, like an error, and any
// other line within a second (the wait below is only an upper bound for a loaded machine).
TEST(Loggers, WarningsReachTheFileAtOnceAndOtherLinesWithinASecond) {
  const auto dir = test_paths::scratch_dir("loggers-flush") / "logs";
  Loggers::init(dir, std::chrono::system_clock::now());
  Loggers::view->info("[Test] an information line");
  Loggers::input->warn("[Test] a warning line");
  const std::string at_once = read_file(Loggers::current_file());
  EXPECT_NE(at_once.find("[INP] [warning] [Test] a warning line"), std::string::npos) << at_once;
  // Nothing at warning level or above follows this line, so no flush set off by a level can bring
  // it to the file.
  Loggers::audio->debug("[Test] a quiet line");
  std::string later;
  for (int i = 0; i < 200; ++i) {
    later = read_file(Loggers::current_file());
    if (later.find("[Test] a quiet line") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(later.find("[AUD] [debug] [Test] a quiet line"), std::string::npos) << later;
}

#ifndef _WIN32
// A line never reads the library's per-thread context: reading it makes a thread_local map on every
// logging thread, which crashed threads exiting on Windows. A context entry shows whether it was read
// (not done on Windows, where making that map is the fault itself).
TEST(Loggers, LinesDoNotReadThePerThreadContext) {
  const auto dir = test_paths::scratch_dir("loggers-context") / "logs";
  Loggers::init(dir, std::chrono::system_clock::now());
  spdlog::mdc::put("ctx", "seen");
  Loggers::core->error("[Test] context line");
  spdlog::default_logger()->flush();
  spdlog::mdc::clear();
  const std::string text = read_file(Loggers::current_file());
  // The bracket must close directly before the logger's name; a context entry printed between them
  // would break this match.
  EXPECT_NE(text.find("] [COR] [error] [Test] context line"), std::string::npos) << text;
  EXPECT_EQ(text.find("ctx"), std::string::npos) << text;
}
#endif

TEST(Loggers, AFolderThatCannotBeMadeThrows) {
  const auto dir = test_paths::scratch_dir("loggers-blocked");
  std::ofstream(dir / "logs") << "a file where the folder should be";
  EXPECT_THROW(Loggers::init(dir / "logs", std::chrono::system_clock::now()), fs::filesystem_error);
}

#ifdef _WIN32
#include <windows.h>

#include "platform/paths.h"

TEST(Loggers, AGuiProgramWithoutAConsoleWritesItsWholeLogFile) {
  const auto dir = test_paths::scratch_dir("loggers-gui");
  const auto exe = platform::exe_dir() / "shell_gui_log_writer.exe";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  // The child takes all the text after the program's path as the folder, so quotes round the
  // folder would become part of its name.
  std::wstring cmd = L"\"" + exe.wstring() + L"\" " + dir.wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                             nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = read_file(files[0]);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // 500 rounds of core and view, one line each from video, audio and input, 200 from the worker's
  // job, and the last line: 1204.
  EXPECT_EQ(lines, 1000u + 3 + 200 + 1);
  EXPECT_NE(text.find("[COR] [trace] [Test] core 499"), std::string::npos);
  EXPECT_NE(text.find("[RSP] [info] [Test] job 199"), std::string::npos);
  EXPECT_NE(text.find("[VIW] [info] [Test] last line"), std::string::npos);
}
#endif
