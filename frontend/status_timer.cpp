/*
 * Turns controller input, movie position and core timings into short statusbar texts. On each tick
 * with a core present, status_timer_tick invalidates the visuals, then sends the input and counter
 * texts if g_statusbar_dirty is set, and the FPS and VI/s texts once more than a second has
 * passed. All of them go through post_status, which uses the installed poster or falls back to
 * Statusbar. reset_status_timer makes the next tick start a new timing period.
 */
#include "frontend/status_timer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/main_context.h"

std::atomic<bool> g_statusbar_dirty{false};

namespace Main {
namespace {

// Shared by all callers of the getters below: a returned pointer shows the newest text, and the
// next call overwrites it.
char g_input_text[1024];
char g_counter_text[1024];
// 0: no tick yet.
uint64_t g_last_timings_update = 0;
bool g_timings_started = false;

std::mutex g_poster_mutex;
StatusPoster g_poster;

constexpr uint64_t k_timings_period_ns = 1'000'000'000;

// Appends to a fixed buffer; the texts here are far shorter than the buffers.
template <typename... A>
void append(char (&buf)[1024], const char* fmt, A... args) {
  const size_t used = std::strlen(buf);
  // snprintf cuts the text to the room left and terminates it, so `used` stays below 1024 and the
  // subtraction cannot wrap. The buffer must already hold a terminated string.
  std::snprintf(buf + used, sizeof buf - used, fmt, args...);
}

void write_input_text(char (&buf)[1024], uint32_t v) {
  buf[0] = '\0';
  // Each axis is a signed byte. For 0x05FB0890, bits 16 to 23 give -5 and bits 24 to 31 give 5,
  // and the full text is "(-5, 5) SA C^".
  append(buf, "(%d, %d) ", static_cast<int>(static_cast<int8_t>(v >> 16 & 0xFF)),
         static_cast<int>(static_cast<int8_t>(v >> 24 & 0xFF)));
  static constexpr struct {
    uint32_t mask;
    const char* text;
  } k_buttons[] = {{0x0010, "S"}, {0x0020, "Z"}, {0x0080, "A"}, {0x0040, "B"}, {0x2000, "L"}, {0x1000, "R"}};
  for (const auto& b : k_buttons)
    if (v & b.mask) append(buf, "%s", b.text);
  static constexpr struct {
    uint32_t mask;
    const char* text;
  } k_c[] = {{0x0800, "^"}, {0x0400, "v"}, {0x0200, "<"}, {0x0100, ">"}},
    k_d[] = {{0x0008, "^"}, {0x0004, "v"}, {0x0002, "<"}, {0x0001, ">"}};
  // The group letter appears once, and only if at least one of its directions is held.
  if (v & 0x0F00) {
    append(buf, "%s", " C");
    for (const auto& b : k_c)
      if (v & b.mask) append(buf, "%s", b.text);
  }
  if (v & 0x000F) {
    append(buf, "%s", "D");
    for (const auto& b : k_d)
      if (v & b.mask) append(buf, "%s", b.text);
  }
}

}  // namespace

std::string format_input_text(uint32_t buttons) {
  char buf[1024];
  write_input_text(buf, buttons);
  return buf;
}

const char* get_input_text() {
  write_input_text(g_input_text, g_last_input[0].load(std::memory_order_relaxed));
  return g_input_text;
}

const char* get_movie_counter_text() {
  g_counter_text[0] = '\0';
  if (!g_main_ctx.core) return g_counter_text;
  CoreCtx& core = *g_main_ctx.core;
  const int64_t current = core.vcr_get_seek_info().current_sample;
  // With zero-indexing on, sample 0 becomes -1, and the check below then leaves the text empty.
  const int64_t shown = current - (g_config.vcr_0_index ? 1 : 0);
  const int32_t vi = core.vcr_get_current_vi();
  // Tested before the negative check, so a warp is shown even at sample 0. Sample 250 of 1000
  // gives "Warping (25.00%)"; a length of 0 gives 0.00 instead of dividing by zero.
  if (core.vcr_get_warp_modify_status()) {
    const uint32_t length = core.vcr_get_length_samples();
    append(g_counter_text, "Warping (%.2f%%)", length ? static_cast<double>(current) / length * 100.0 : 0.0);
    return g_counter_text;
  }
  if (shown < 0) return g_counter_text;
  const CoreVCRTask task = core.vcr_get_task();
  if (task == CoreVCRTask::task_recording) {
    append(g_counter_text, "%d (%lld) ", vi, static_cast<long long>(shown));
  } else if (task == CoreVCRTask::task_playback) {
    append(g_counter_text, "%d / %u (%lld / %u) ", vi, core.vcr_get_length_vis(), static_cast<long long>(shown),
           core.vcr_get_length_samples());
  }
  return g_counter_text;
}

void status_timer_tick(uint64_t now_ns) {
  if (!g_main_ctx.core) return;
  CoreCtx& core = *g_main_ctx.core;
  core.vr_invalidate_visuals();
  // The first tick only sets the base time, so the difference below is 0 and no timings are sent
  // yet.
  if (!g_timings_started) {
    g_timings_started = true;
    g_last_timings_update = now_ns;
  }
  if (g_statusbar_dirty.load(std::memory_order_relaxed)) {
    post_status(get_input_text(), StatusbarSection::Input);
    if (!CaptureManager::is_capturing()) {
      post_status(get_movie_counter_text(), StatusbarSection::FrameCounter);
    } else if (core.vcr_get_task() != CoreVCRTask::task_idle) {
      // While capturing with a movie active, the captured frame count follows the movie counter in
      // brackets; with no movie, the count stands alone.
      post_status(std::string(get_movie_counter_text()) + "(" +
                      std::to_string(CaptureManager::get_frame_count()) + ")",
                  StatusbarSection::FrameCounter);
    } else {
      post_status(std::to_string(CaptureManager::get_frame_count()), StatusbarSection::FrameCounter);
    }
    g_statusbar_dirty.store(false, std::memory_order_relaxed);
  }
  if (now_ns - g_last_timings_update > k_timings_period_ns) {
    float fps = 0, vis = 0;
    core.timer_get_timings(fps, vis);
    char text[64];
    std::snprintf(text, sizeof text, "FPS: %.1f", static_cast<double>(fps));
    post_status(text, StatusbarSection::FPS);
    std::snprintf(text, sizeof text, "VI/s: %.1f", static_cast<double>(vis));
    post_status(text, StatusbarSection::VIs);
    g_last_timings_update = now_ns;
  }
}

void reset_status_timer() {
  g_timings_started = false;
  g_last_timings_update = 0;
}

void set_status_poster(StatusPoster poster) {
  std::lock_guard lock(g_poster_mutex);
  g_poster = std::move(poster);
}

void post_status(const std::string& text, StatusbarSection section) {
  // The poster is copied under the lock but called after its release, so it may itself call
  // post_status or set_status_poster without deadlocking. A poster being replaced can still
  // receive a text already on its way.
  StatusPoster poster;
  {
    std::lock_guard lock(g_poster_mutex);
    poster = g_poster;
  }
  if (poster) {
    poster(text, section);
  } else {
    Statusbar::post(text, section);
  }
}

}  // namespace Main
