// The arguments come from the wide command line, so a path in any script survives whatever code page
// the C runtime's narrow vector was made in.
#include <windows.h>

#include <shellapi.h>

#include "frontend/cli_platform.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"

namespace Cli::platform {

std::vector<std::string> process_args() {
  std::vector<std::string> out;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return {"quillon.exe"};
  for (int i = 0; i < argc; ++i) out.push_back(wstring_to_string(argv[i]));
  LocalFree(argv);
  return out;
}
bool debugger_attached() {
  return IsDebuggerPresent() != 0;
}
void sleep_ms(uint32_t ms) {
  Sleep(ms);
}
void post_close() {
  if (HWND hwnd = g_main_ctx.hwnd) PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

}  // namespace Cli::platform
