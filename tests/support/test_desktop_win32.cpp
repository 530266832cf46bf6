// Runs one Windows test program on a desktop of its own, so that tests running side by side under one
// wineserver never share a foreground window, a focus, a cursor or a screen (tools/wine-run.sh gives
// each desktop its own X server as well).
//
// Usage: quillon_test_desktop.exe DESKTOP DEADLINE_S ARTEFACT_PREFIX program.exe [args...]
//
// The desktop's shell (explorer /desktop=NAME,WxH) starts first, detached from the test's output so
// that it never holds ctest's pipe open. The program and every process it starts inherit the desktop.
// All of them sit in one job that ends with this process: a test killed by ctest's timeout leaves
// nothing running. When the program outlives DEADLINE_S seconds, its desktop's picture and the list of
// its windows are kept at ARTEFACT_PREFIX.png and in the output, and the exit code is 124.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/views/support/png_writer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

struct Snapshot {
  std::wstring desktop;
  std::wstring png;
};

BOOL CALLBACK list_window(HWND window, LPARAM) {
  wchar_t title[256] = L"", cls[128] = L"";
  GetWindowTextW(window, title, 256);
  GetClassNameW(window, cls, 128);
  RECT r{};
  GetWindowRect(window, &r);
  if (IsWindowVisible(window))
    std::fprintf(stderr, "  window \"%ls\" (%ls) at %ld,%ld %ldx%ld\n", title, cls, r.left, r.top,
                 r.right - r.left, r.bottom - r.top);
  return TRUE;
}

// On a thread of its own: a thread that has made no window may move to the test's desktop, whose
// screen it then reads.
DWORD WINAPI snapshot(void* param) {
  const auto* s = static_cast<const Snapshot*>(param);
  HDESK desk = OpenDesktopW(s->desktop.c_str(), 0, FALSE, GENERIC_ALL);
  if (!desk || !SetThreadDesktop(desk)) {
    std::fprintf(stderr, "[desktop] cannot open desktop %ls for its picture\n", s->desktop.c_str());
    return 1;
  }
  std::fprintf(stderr, "[desktop] visible windows of %ls:\n", s->desktop.c_str());
  EnumDesktopWindows(desk, list_window, 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY) != 0;
  GdiFlush();
  std::vector<uint8_t> pixels;
  if (copied && bits) {
    const auto* p = static_cast<const uint8_t*>(bits);
    pixels.assign(p, p + size_t{kWidth} * kHeight * 4);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (copied && view_host::write_png(s->png, kWidth, kHeight, pixels))
    std::fprintf(stderr, "[desktop] picture of the desktop: %ls\n", s->png.c_str());
  return 0;
}

// Under a loaded wineserver a process start now and then fails with an internal error (1359) and
// succeeds when asked again: a few tries, a little apart, before the test counts as not started.
bool start_process(std::wstring command, BOOL inherit, DWORD flags, STARTUPINFOW& start, PROCESS_INFORMATION& process,
                   DWORD& error) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) Sleep(250 * attempt);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &start, &process))
      return true;
    error = GetLastError();
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The runner asks for a sign that Wine got as far as this program: a start that Wine gives up on
  // silently (Wine's own error lines are off for tests) looks like a test failing with no output.
  if (const wchar_t* alive = _wgetenv(L"QUILLON_TEST_ALIVE"); alive && *alive) {
    HANDLE file = CreateFileW(alive, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // This program runs with Wine's error lines on, to say why should Wine end it; the test and its
  // shell get the channels the runner was asked for.
  if (const wchar_t* channels = _wgetenv(L"QUILLON_TEST_WINEDEBUG"); channels && *channels)
    SetEnvironmentVariableW(L"WINEDEBUG", channels);
  if (argc < 5) {
    std::fprintf(stderr, "usage: quillon_test_desktop DESKTOP DEADLINE_S ARTEFACT_PREFIX program [args...]\n");
    return 2;
  }
  const std::wstring desktop = argv[1];
  const DWORD deadline_ms = static_cast<DWORD>(_wtoi(argv[2])) * 1000u;
  const std::wstring artefacts = argv[3];
  std::wstring command;
  for (int i = 4; i < argc; ++i) command += (i > 4 ? L" " : L"") + quoted(argv[i]);

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    std::fprintf(stderr, "[desktop] cannot make the job of the test (error %lu)\n", GetLastError());
    return 2;
  }

  // The shell first: it makes the desktop and its window before the program looks for them.
  std::wstring shell = L"C:\\windows\\explorer.exe /desktop=" + desktop + L"," + std::to_wstring(kWidth) + L"x" +
                       std::to_wstring(kHeight);
  STARTUPINFOW shell_start{};
  shell_start.cb = sizeof(shell_start);
  PROCESS_INFORMATION shell_process{};
  DWORD error = 0;
  const bool started = start_process(shell, FALSE, DETACHED_PROCESS | CREATE_SUSPENDED, shell_start,
                                     shell_process, error);
  if (!started) {
    std::fprintf(stderr, "[desktop] cannot start the desktop's shell (error %lu)\n", error);
    return 2;
  }
  AssignProcessToJobObject(job, shell_process.hProcess);
  ResumeThread(shell_process.hThread);
  CloseHandle(shell_process.hThread);
  // The shell is idle once its desktop window serves messages.
  if (WaitForInputIdle(shell_process.hProcess, 30000) != 0) {
    std::fprintf(stderr, "[desktop] the shell of desktop %ls did not come up within 30 s\n", desktop.c_str());
    return 2;
  }

  // A new process takes the desktop of the thread that creates it for every thread it starts (the
  // desktop named in its start-up information is its first thread's alone): this thread moves there.
  HDESK desk = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
  if (!desk || !SetThreadDesktop(desk)) {
    std::fprintf(stderr, "[desktop] cannot move to desktop %ls (error %lu)\n", desktop.c_str(), GetLastError());
    return 2;
  }

  STARTUPINFOW start{};
  start.cb = sizeof(start);
  std::wstring desktop_name = desktop;
  start.lpDesktop = desktop_name.data();
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!start_process(command, TRUE, CREATE_SUSPENDED, start, process, error)) {
    std::fprintf(stderr, "[desktop] cannot start %ls (error %lu)\n", command.c_str(), error);
    return 2;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  DWORD code = 124;
  if (WaitForSingleObject(process.hProcess, deadline_ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "[desktop] %ls still ran after %lu s: ended\n", argv[4], deadline_ms / 1000);
    Snapshot s{desktop, artefacts + L".png"};
    HANDLE thread = CreateThread(nullptr, 0, snapshot, &s, 0, nullptr);
    if (thread && WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0)
      std::fprintf(stderr, "[desktop] the desktop's picture took over 20 s: left out\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Whatever the program left running, the desktop's shell included.
  TerminateJobObject(job, code);
  return static_cast<int>(code);
}
