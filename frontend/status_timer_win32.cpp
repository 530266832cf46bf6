// The multimedia timer's callback: one tick on the steady clock.
#include <windows.h>

#include <chrono>

#include "frontend/status_timer_win32.h"

namespace Main {

void CALLBACK multimedia_timer_proc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  status_timer_tick(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace Main
