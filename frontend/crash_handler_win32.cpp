/*
 * Catches unhandled structured exceptions and invalid C runtime parameters, and reports them
 * before the process ends or goes on. init registers the two handlers; each first stores the stack
 * in the shared g_frames, then builds a description and passes both to the log through log_crash.
 * The exception path also writes a minidump and may let the user retry, while the
 * invalid-parameter path offers only Close and terminates. In silent mode, neither shows a dialog.
 */
#include "frontend/crash_handler.h"

#include <commctrl.h>
#include <dbghelp.h>
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "config/config.h"
#include "frontend/app_path.h"
#include "frontend/crash_report.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"

namespace CrashHandler {

namespace {

// One buffer for the whole process: a report must not allocate its way into a second crash. Two
// threads crashing at once share it.
void* g_frames[32];

// Clearing first matters because the capture writes only the frames it finds; stale addresses of
// an earlier report would otherwise follow a shorter stack. No frames are skipped, so the
// handler's own calls come first in the trace.
void capture_stack() {
  std::fill(std::begin(g_frames), std::end(g_frames), nullptr);
  RtlCaptureStackBackTrace(0, 32, g_frames, nullptr);
}

CrashReport::UtcTime utc_now() {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// Names the loaded module with the highest base below the address. With bases 0x10000000 and
// 0x20000000, address 0x20001234 picks the second. The module's size is not compared, so the
// result is the nearest one below and need not contain the address.
std::string address_text(uintptr_t address) {
  HANDLE process = GetCurrentProcess();
  std::vector<HMODULE> modules(1024);
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                          &needed))
    return CrashReport::address_text(address, std::nullopt, 0);
  // The system reports the bytes needed for the full module list, which can exceed the buffer,
  // hence the cap. With 8-byte handles, 1600 bytes mean 200 modules.
  const size_t count = std::min<size_t>(needed / sizeof(HMODULE), modules.size());
  HMODULE closest = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const auto base = reinterpret_cast<uintptr_t>(modules[i]);
    if (base < address && (!closest || base > reinterpret_cast<uintptr_t>(closest))) closest = modules[i];
  }
  char name[260] = {};
  if (!closest || GetModuleBaseNameA(process, closest, name, sizeof name) == 0)
    return CrashReport::address_text(address, std::nullopt, 0);
  return CrashReport::address_text(address, std::string(name), reinterpret_cast<uintptr_t>(closest));
}

using TaskDialogFn = HRESULT(WINAPI*)(HWND, HINSTANCE, PCWSTR, PCWSTR, PCWSTR, TASKDIALOG_COMMON_BUTTON_FLAGS,
                                      PCWSTR, int*);

// IDCLOSE or IDRETRY; IDCLOSE when no dialog can be shown.
int show_crash_dialog(bool continuable) {
  // TaskDialog is looked up at run time, so a comctl32 that lacks it costs only the dialog and
  // does not keep the program from starting.
  HMODULE m = LoadLibraryW(L"comctl32.dll");
  const auto fn =
      m ? reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(GetProcAddress(m, "TaskDialog"))) : nullptr;
  if (!fn) return IDCLOSE;
  const wchar_t* content =
      continuable
          ? L"Crash dumps have been automatically generated. You can choose to continue program execution."
          : L"Crash dumps have been automatically generated. The program will now exit.";
  int button = IDCLOSE;
  const TASKDIALOG_COMMON_BUTTON_FLAGS buttons =
      continuable ? (TDCBF_RETRY_BUTTON | TDCBF_CLOSE_BUTTON) : TDCBF_CLOSE_BUTTON;
  if (FAILED(fn(g_main_ctx.hwnd, GetModuleHandleW(nullptr), L"Error", L"An error has occured", content,
                buttons, TD_ERROR_ICON, &button)))
    return IDCLOSE;
  return button;
}

std::optional<std::string> narrow(const wchar_t* s) {
  if (!s) return std::nullopt;
  return wstring_to_string(s);
}

}  // namespace

void init() {
  // Without this the system swallows exceptions raised inside window procedures called back from it.
  using GetPolicy = BOOL(WINAPI*)(LPDWORD);
  using SetPolicy = BOOL(WINAPI*)(DWORD);
  HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
  const auto get = reinterpret_cast<GetPolicy>(
      reinterpret_cast<void*>(GetProcAddress(k32, "GetProcessUserModeExceptionPolicy")));
  const auto set = reinterpret_cast<SetPolicy>(
      reinterpret_cast<void*>(GetProcAddress(k32, "SetProcessUserModeExceptionPolicy")));
  DWORD flags = 0;
  // Clears one bit and keeps the rest of the policy: 0x3 becomes 0x2. Systems without these two
  // functions skip the step.
  if (get && set && get(&flags)) set(flags & ~DWORD{0x1});  // PROCESS_CALLBACK_FILTER_ENABLED
  SetUnhandledExceptionFilter(&exception_filter);
  _set_invalid_parameter_handler(&invalid_parameter_handler);
}

// Logs whatever g_frames holds, so capture_stack has to run first on the same thread.
void log_crash(const std::string& description) {
  CrashReport::log_lines(description, utc_now(), g_frames);
}

void write_minidump(EXCEPTION_POINTERS* info) {
  const std::filesystem::path path = get_app_path().parent_path() / "logs" / "quillon.dmp";
  // CREATE_ALWAYS replaces the dump of an earlier crash, so just the latest one is kept. The logs
  // folder is not created here; if it is missing, opening fails and only an error line is logged.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Loggers::view_or_default()->error("Couldn't create minidump (error code: {})", GetLastError());
    return;
  }
  // The thread id must be that of the crashing thread; this holds because the exception filter
  // runs on it.
  MINIDUMP_EXCEPTION_INFORMATION mei{GetCurrentThreadId(), info, TRUE};
  if (!MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs, &mei,
                         nullptr, nullptr))
    Loggers::view_or_default()->error("Couldn't create minidump (error code: {})", GetLastError());
  CloseHandle(file);
}

// The log comes first and the dialog last, so the lines and the dump are attempted before anything
// waits for the user.
LONG WINAPI exception_filter(EXCEPTION_POINTERS* info) {
  capture_stack();
  const EXCEPTION_RECORD* rec = info->ExceptionRecord;
  const std::string description = address_text(reinterpret_cast<uintptr_t>(rec->ExceptionAddress)) + " " +
                                  CrashReport::exception_text(static_cast<uint32_t>(rec->ExceptionCode)) +
                                  " " + "(from SetUnhandledExceptionFilter) ";
  log_crash(description);
  write_minidump(info);
  if (g_config.silent_mode) return EXCEPTION_EXECUTE_HANDLER;
  // Retry is offered only if the exception allows continuing. It runs the faulting instruction
  // again, so a cause that persists leads straight back into this filter.
  const bool continuable = (rec->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
  return show_crash_dialog(continuable) == IDRETRY ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_EXECUTE_HANDLER;
}

void __cdecl invalid_parameter_handler(const wchar_t* expression, const wchar_t* function,
                                       const wchar_t* file, unsigned line, uintptr_t) {
  capture_stack();
  log_crash(
      CrashReport::invalid_parameter_description(narrow(file), narrow(function), narrow(expression), line));
  if (g_config.silent_mode) return;  // the failing call returns its error
  show_crash_dialog(false);
  // Ends the process at once, without running destructors or exit handlers, which could touch the
  // state that caused the failure.
  TerminateProcess(GetCurrentProcess(), 0xC0000417);  // STATUS_INVALID_CRUNTIME_PARAMETER
}

}  // namespace CrashHandler
