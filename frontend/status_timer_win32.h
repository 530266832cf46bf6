#pragma once
// The 16 ms multimedia timer's callback (timeSetEvent), which runs status_timer_tick.
#include <windows.h>

#include "frontend/status_timer.h"

namespace Main {
void CALLBACK multimedia_timer_proc(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
}
