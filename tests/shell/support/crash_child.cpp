// The program the crash-handler test runs: sets up the loggers, the configuration in silent mode, a
// core and the crash handler as start-up does, then crashes as its argument says.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/async_executor.h"
#include "frontend/crash_handler.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  Loggers::init();
  g_config.silent_mode = 1;
  g_config.selected_video_plugin = "video-under-test.dll";
  static CoreParams params;
  params.config = &g_config;
  CoreCtx* ctx = nullptr;
  core_create(&params, &ctx);
  g_main_ctx.core = ctx;
  CrashHandler::init();

  if (mode == "access-violation") {
    std::thread([] {
      volatile uintptr_t address = 8;
      *reinterpret_cast<volatile int*>(address) = 1;
    }).join();
  } else if (mode == "deadbeef") {
    std::thread([] { RaiseException(0xDEADBEEF, 0, 0, nullptr); }).join();
  } else if (mode == "dll") {
    HMODULE dll = LoadLibraryW(L"crash_fixture.dll");
    if (!dll) return 4;
    auto fault =
        reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "crash_fixture_fault")));
    if (!fault) return 5;
    fault();
  } else if (mode == "throwing-job") {
    // A plain worker job that throws: the crash path, as for a ROM start that failed half way.
    AsyncExecutor::invoke_async([] { throw std::runtime_error("half a ROM start"); });
    Sleep(60'000);
    return 6;  // the process should have ended before
  } else if (mode == "invalid-parameter") {
    // As the runtime calls it for a check without debug information.
    CrashHandler::invalid_parameter_handler(nullptr, nullptr, nullptr, 0, 0);
    Loggers::view->flush();
    return 3;  // silent mode: the handler returned to the caller
  }
  return 0;
}
