// Frame timing: throttling at every VI, frame skipping, fps and VI/s measurement, the lag counter.
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/core_state.h"
#include "core/rcp/rcp.h"
#include "core/rom.h"
#include "core/run_control.h"

// Paces emulation against a steady clock and decides which frames are drawn and shown. Each VI
// sleeps off the rest of its interval, and both VIs and frames push their durations into rings
// from which the rates are computed. vr_invalidate_visuals sets two redraw flags because drawing
// and presenting consume them at separate points. timer_init derives the interval and restarts the
// measurements.
uint64_t lag_count = 0;

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Ring {
  std::mutex mutex;
  std::array<int64_t, 60> entries{};
  size_t index = 0;

  void push(int64_t v) {
    std::lock_guard lock(mutex);
    entries[index] = v;
    index = (index + 1) % entries.size();
  }
  void clear() {
    std::lock_guard lock(mutex);
    entries.fill(0);
    index = 0;
  }
  // Averages the recorded durations in milliseconds and inverts them: a mean of 20 ms gives 50 per
  // second. Zero entries are slots not yet filled, and an empty ring gives 0.
  float rate() {
    std::lock_guard lock(mutex);
    float sum = 0;
    int n = 0;
    for (const int64_t e : entries) {
      if (e > 0) {
        sum += float(e) / 1'000'000.0f;
        ++n;
      }
    }
    return n ? 1000.0f / (sum / float(n)) : 0.0f;
  }
};

double frame_interval_ms = 1000.0 / 60.0;
double oversleep_ns = 0;
int64_t last_vi_time = 0;
int64_t last_frame_time = 0;
Ring vi_ring;
Ring frame_ring;
std::atomic<bool> vi_redraw_request{false};
std::atomic<bool> frame_redraw_request{false};

}  // namespace

void timer_init() {
  const uint32_t vis = vr_get_vis_per_second(rom_header()->country_code);
  // A speed of 0 % or less would make the interval infinite or negative: run at 1 % at least.
  const int32_t percent = std::max<int32_t>(core_cfg().fps_modifier, 1);
  // At 200 % and 60 VIs per second this is 1000 / 120, about 8.33 ms.
  frame_interval_ms = 1000.0 / (double(percent) * double(vis) / 100.0);
  last_frame_time = last_vi_time = now_ns();
  vi_ring.clear();
  frame_ring.clear();
}

double timer_frame_interval_ms() { return frame_interval_ms; }

void timer_new_vi() {
  const int32_t max_lag = core_cfg().max_lag;
  if (max_lag != 0 && lag_count >= uint64_t(max_lag)) g_core->callbacks.lag_limit_exceeded();

  int64_t now = now_ns();
  // Waiting applies only at normal speed with no frame advance pending; the duration is still
  // recorded below in every case.
  if (vr_get_effective_speed_mode() == CoreSpeedMode::Normal && frame_advance_counter == 0) {
    const double remaining = frame_interval_ms * 1'000'000.0 - double(now - last_vi_time);
    if (remaining > 0) {
      if (remaining < 700'000'000.0) {
        const double ask = remaining - oversleep_ns;
        const int64_t before = now_ns();
        if (ask > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(ask)));
        // The excess is taken off the next wait: asking for 10 ms and sleeping 10.5 ms shortens
        // the next request by 0.5 ms.
        oversleep_ns = double(now_ns() - before) - std::max(ask, 0.0);
        now = now_ns();
      } else {
        core_log_info("[Core] Timer invalid: {}ms to wait", int64_t(remaining / 1'000'000.0));
      }
    }
  }
  vi_ring.push(now - last_vi_time);
  last_vi_time = now_ns();
}

bool timer_new_frame() {
  const int64_t now = now_ns();
  frame_ring.push(now - last_frame_time);
  last_frame_time = now_ns();

  if (!core_cfg().is_frame_skip_enabled) return false;
  // A single-step frame is always drawn. Other frames need a redraw request, which stays pending
  // through ultra fast-forward because it is cleared only when a frame is drawn.
  if (frame_advance_counter != 1 &&
      (!frame_redraw_request || vr_get_effective_speed_mode() == CoreSpeedMode::UltraFastForward)) {
    return true;
  }
  frame_redraw_request = false;
  return false;
}

void timer_get_timings(float& fps, float& vis) {
  fps = frame_ring.rate();
  vis = vi_ring.rate();
}

void vr_invalidate_visuals() {
  vi_redraw_request = true;
  frame_redraw_request = true;
}

// frame_skipped is the graphics-task code's record of timer_new_frame's answer (rcp.h).
bool vr_get_frame_skipped() { return frame_skipped != 0; }
uint64_t vr_get_lag_count() { return lag_count; }

void vi_lag_increment() { ++lag_count; }
void vi_lag_reset() { lag_count = 0; }

void vi_present_frame() {
  if (!core_cfg().is_frame_skip_enabled) {
    g_core->update_screen();
    vi_redraw_request = false;
    return;
  }
  // A request is held while the current frame is skipped, so the screen is not updated until there
  // is a drawn frame to show.
  if ((frame_advance_counter == 1 || vi_redraw_request) && !frame_skipped) {
    g_core->update_screen();
    vi_redraw_request = false;
  }
}
