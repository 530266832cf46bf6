#pragma once
// Pause, frame advance, the wait counter, speed modes and the GameShark button (owned by
// run_control.cpp), and the frame timing (frame_timing.cpp).
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/core_types.h"

// ---- run_control.cpp ----
// Polls still to run before pausing; 0 when no frame advance runs.
extern std::atomic<uint64_t> frame_advance_counter;
// While non-zero the emulation thread parks at the next controller poll.
extern std::atomic<int32_t> wait_counter;

bool vr_get_paused();
// Whether the emulation thread waits in its pause now (the pause asked for has taken effect).
bool vr_get_pause_reached();
bool vr_get_frame_advance();
void vr_pause_emu();
void vr_resume_emu();
void vr_frame_advance(uint64_t count);
void vr_wait_increment();
void vr_wait_decrement();
CoreSpeedMode vr_get_speed_mode();
CoreSpeedMode vr_get_effective_speed_mode();
void vr_set_speed_mode(CoreSpeedMode mode);
void vr_update_speed_mode();
bool vr_get_gs_button();
void vr_set_gs_button(bool held);

// Raises the wait counter for the guard's life.
class CoreWaitGuard {
 public:
  CoreWaitGuard() { vr_wait_increment(); }
  ~CoreWaitGuard() { vr_wait_decrement(); }
  CoreWaitGuard(const CoreWaitGuard&) = delete;
  CoreWaitGuard& operator=(const CoreWaitGuard&) = delete;
};

// Stops emulation after a fault the core cannot continue from: shows the reason, asks the engine to
// end (r4300_fault_stop) and closes the ROM from a submitted task. Called on the emulation thread;
// returns to its caller. Only the first fault of a run is reported; later ones are logged.
void critical_stop(std::string_view reason);

// ---- frame_timing.cpp ----
// VIs since the core last answered a read-buttons command of a present controller.
extern uint64_t lag_count;

void timer_init();
// At every VI: lag limit, throttling, VI rate measurement.
void timer_new_vi();
// Once per VI period, at the first graphics task after a VI: true when this frame is skipped.
bool timer_new_frame();
// At every VI: the lag counter + 1.
void vi_lag_increment();
// Memory initialisation: the lag counter to 0.
void vi_lag_reset();
// The presentation decision at a VI: update_screen unless the frame is skipped.
void vi_present_frame();
void timer_get_timings(float& fps, float& vis);
void vr_invalidate_visuals();
bool vr_get_frame_skipped();
uint64_t vr_get_lag_count();
// The frame interval timer_init computed, in milliseconds.
double timer_frame_interval_ms();
