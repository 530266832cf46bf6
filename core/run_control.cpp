// Pause, frame advance, the wait counter, speed modes, the GameShark button and critical_stop.
#include "core/run_control.h"

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/r4300/r4300.h"
#include "core/vcr/services.h"

std::atomic<uint64_t> frame_advance_counter{0};
std::atomic<int32_t> wait_counter{0};

namespace {
std::atomic<CoreSpeedMode> user_speed_mode{CoreSpeedMode::Normal};
std::atomic<CoreSpeedMode> effective_speed_mode{CoreSpeedMode::Normal};
std::atomic<bool> gs_button{false};
}  // namespace

bool vr_get_paused() { return emu_paused; }
bool vr_get_pause_reached() {
  return emu_paused && emu_pause_reached;
}
bool vr_get_frame_advance() { return frame_advance_counter != 0; }

void vr_pause_emu() {
  if (!vcr_allows_pause()) return;
  if (emu_launched) emu_paused = true;
  g_core->callbacks.emu_paused_changed(emu_paused);
}

void vr_resume_emu() {
  if (!vcr_allows_resume()) return;
  if (emu_launched) emu_paused = false;
  g_core->callbacks.emu_paused_changed(emu_paused);
}

void vr_frame_advance(uint64_t count) {
  if (!vcr_allows_resume()) return;
  frame_advance_counter = count;
  vr_update_speed_mode();
  vr_resume_emu();
}

void vr_wait_increment() { ++wait_counter; }
void vr_wait_decrement() { --wait_counter; }

CoreSpeedMode vr_get_speed_mode() { return user_speed_mode; }
CoreSpeedMode vr_get_effective_speed_mode() { return effective_speed_mode; }

void vr_set_speed_mode(CoreSpeedMode mode) {
  user_speed_mode = mode;
  vr_update_speed_mode();
}

void vr_update_speed_mode() {
  const CoreSpeedMode fast = core_cfg().is_frame_skip_enabled ? CoreSpeedMode::UltraFastForward : CoreSpeedMode::FastForward;
  if (frame_advance_counter >= 2) {
    effective_speed_mode = fast;
  } else if (vcr_is_seeking()) {
    effective_speed_mode = fast;
  } else {
    switch (user_speed_mode.load()) {
      case CoreSpeedMode::Normal: effective_speed_mode = CoreSpeedMode::Normal; break;
      case CoreSpeedMode::FastForward: effective_speed_mode = CoreSpeedMode::FastForward; break;
      default: effective_speed_mode = fast; break;
    }
  }
}

bool vr_get_gs_button() { return gs_button; }
void vr_set_gs_button(bool held) { gs_button = held; }

void critical_stop(std::string_view reason) {
  // One report per run (r4300_run clears the flag at its start), and the engine ends before its next
  // instruction: a fault met again while the close is on its way (the same DMA, the same
  // instruction) must not raise the dialog again.
  if (r4300_fault_stop) {
    core_log_warn("[Core] emulation error while stopping: {}", reason);
    return;
  }
  r4300_fault_stop = 1;
  const std::string text =
      fmt::format("A critical emulation error has occured: {}.\n\nEmulation will now stop.", reason);
  g_core->show_dialog(text.c_str(), "Critical Error", CoreMessageTone::Error);
  g_core->submit_task([] { g_ctx.vr_close_rom(true); });
}
