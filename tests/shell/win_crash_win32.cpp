// The crash handler in a child program (a crash ends the process): the log lines, the minidump and the
// exit code of each kind of crash, in silent mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frontend/crash_report.h"
#include "frontend/string_conv.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct ChildRun {
  DWORD exit_code = 0;
  std::string log;
  uintmax_t dump_size = 0;
  bool dump = false;
};

// Runs the child program, copied with the fixture DLL into a folder of its own, with `mode`.
ChildRun run_child(const std::string& mode) {
  const fs::path dir = test_paths::scratch_dir("shell-crash-" + mode);
  const fs::path exe = dir / "quillon-crash-child.exe";
  fs::copy_file(CRASH_CHILD, exe, fs::copy_options::overwrite_existing);
  fs::copy_file(CRASH_FIXTURE, dir / "crash_fixture.dll", fs::copy_options::overwrite_existing);
  std::wstring cmd = L"\"" + exe.wstring() + L"\" " + string_to_wstring(mode);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ChildRun r;
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return r;
  }
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 300'000), WAIT_OBJECT_0);
  GetExitCodeProcess(pi.hProcess, &r.exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (const auto& e : fs::directory_iterator(dir / "logs")) {
    if (e.path().extension() == ".log") {
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      r.log += ss.str();
    }
  }
  const fs::path dump = dir / "logs" / "quillon.dmp";
  r.dump = fs::exists(dump);
  if (r.dump) r.dump_size = fs::file_size(dump);
  return r;
}

// The line of the log that holds `text`, or empty.
std::string line_with(const std::string& log, const std::string& text) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) return line;
  return {};
}

TEST(WinCrash, AnAccessViolationOnAWorkerLeavesTheReportAndADump) {
  const ChildRun r = run_child("access-violation");
  EXPECT_NE(r.exit_code, 0u);
  for (const char* text :
       {"Crash!", "Quillon 1.5.0-8", "Video: video-under-test.dll", "VCR Task: 0", "Core Executing: false",
        "RTL Stacktrace:", "EXCEPTION_ACCESS_VIOLATION (0xc0000005) (from SetUnhandledExceptionFilter)",
        "(closest: quillon-crash-child.exe 0x"})
    EXPECT_NE(line_with(r.log, text), "") << text << "\n" << r.log;
  // The stack addresses go to the video plugin's logger.
  const std::string stack = line_with(r.log, "[VID]");
  EXPECT_NE(stack.find("0x"), std::string::npos) << r.log;
  EXPECT_TRUE(r.dump);
  EXPECT_GT(r.dump_size, 0u);
}

TEST(WinCrash, ARaisedExceptionOfItsOwnIsUnknown) {
  const ChildRun r = run_child("deadbeef");
  EXPECT_NE(r.exit_code, 0u);
  EXPECT_NE(line_with(r.log, "Unknown exception (0xdeadbeef) (from SetUnhandledExceptionFilter)"), "")
      << r.log;
  EXPECT_TRUE(r.dump);
}

// A worker job that throws is not forgotten: its line, then the crash report of the structured
// exception the pool raises for it, and the minidump.
TEST(WinCrash, AThrowingWorkerJobTakesTheCrashPath) {
  const ChildRun r = run_child("throwing-job");
  EXPECT_NE(r.exit_code, 0u);
  EXPECT_NE(r.exit_code, 6u) << "the program went on after the job threw";
  EXPECT_NE(line_with(r.log, "[ThreadPool] Unknown exception in task: half a ROM start"), "") << r.log;
  EXPECT_NE(line_with(r.log, "Unknown exception (0xdeadbeef) (from SetUnhandledExceptionFilter)"), "")
      << r.log;
  EXPECT_TRUE(r.dump);
}

TEST(WinCrash, AFaultInsideADllNamesIt) {
  const ChildRun r = run_child("dll");
  EXPECT_NE(r.exit_code, 0u);
  EXPECT_NE(line_with(r.log, "(closest: crash_fixture.dll 0x"), "") << r.log;
  EXPECT_NE(line_with(r.log, "EXCEPTION_ACCESS_VIOLATION"), "") << r.log;
}

TEST(WinCrash, AnInvalidParameterWithoutInformationIsReportedAndReturns) {
  const ChildRun r = run_child("invalid-parameter");
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_NE(line_with(r.log,
                      "File: (unknown) Function: (unknown) Expression: (unknown) Line: 0 "
                      "(from _set_invalid_parameter_handler)"),
            "")
      << r.log;
  EXPECT_NE(line_with(r.log, "Crash!"), "");
  EXPECT_FALSE(r.dump);  // no minidump on this path
}

TEST(WinCrash, ReportTexts) {
  EXPECT_EQ(wstring_to_string(std::wstring(1, wchar_t(0xD800))), "");
  EXPECT_EQ(wstring_to_string(L"a\xDC00"), "");
  EXPECT_EQ(CrashReport::exception_text(0xC00000FD), "EXCEPTION_STACK_OVERFLOW (0xc00000fd)");
  EXPECT_EQ(CrashReport::exception_text(0x80000003), "EXCEPTION_BREAKPOINT (0x80000003)");
  EXPECT_EQ(CrashReport::exception_text(1), "Unknown exception (0x000001)");
  EXPECT_EQ(CrashReport::address_text(0x140001234, std::nullopt, 0), "Address: 0x140001234");
  EXPECT_EQ(CrashReport::invalid_parameter_description("f.c", "fn", "x != 0", 12),
            "File: f.c Function: fn Expression: x != 0 Line: 12 (from _set_invalid_parameter_handler) ");
  EXPECT_EQ(CrashReport::time_text({2026, 3, 4, 5, 6, 7}), "04/03/2026 05:06:07");
}

}  // namespace
