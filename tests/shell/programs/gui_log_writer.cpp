// A GUI-subsystem program without a console, as quillon.exe runs: logs through all six loggers and a
// worker job into the folder given on its command line, drains the executor as start-up does before
// returning, and ends normally. The test reads the file afterwards.
#include <windows.h>

#include <chrono>
#include <string>

#include "frontend/async_executor.h"
#include "frontend/loggers.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdline, int) {
  Loggers::init(std::string(cmdline), std::chrono::system_clock::now());
  for (int i = 0; i < 500; ++i) {
    Loggers::core->trace("[Test] core {}", i);
    Loggers::view->info("[Test] view {}", i);
  }
  Loggers::video->warn("[Test] video");
  Loggers::audio->info("[Test] audio");
  Loggers::input->debug("[Test] input");
  AsyncExecutor::invoke_async([] {
    for (int i = 0; i < 200; ++i) Loggers::rsp->info("[Test] job {}", i);
  });
  AsyncExecutor::drain_and_stop();
  Loggers::view->info("[Test] last line");
  return 0;
}
