#pragma once
// The one process-wide driver of every running script's drawing. Each realm's renderer has a GDI
// back buffer shown through a layered window and a presenter shown through a second one; the manager
// keeps them sized with the main window's client area (and, when the overlays are detached pop-ups,
// placed over it and shown with its activation), runs the draw clock and composites every overlay
// into a device context for capture.
//
// The draw clock is a thread that ticks at the main window's monitor refresh rate (60 when it cannot
// be read) and at each tick has the GUI thread repaint every realm (atpaint with a painter, present,
// atupdatescreen, GDI layer update), so drawing callbacks run at the display's pace, also while
// emulation is paused or stopped. Realms with a target frame rate are painted at the first tick at
// which the whole milliseconds since their last paint reach 1000 / rate.
//
// Threads: everything but the clock's own loop runs on the GUI thread. The clock never touches a
// realm or a window: it hops to the GUI thread with Dispatcher::invoke and waits, and queries the
// monitor. shutdown stops the clock and waits for it before the main window goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

struct HWND__;
struct HDC__;
struct HBRUSH__;
class LuaRealm;
class LuaRenderer;

class LuaRendererManager {
 public:
  static LuaRendererManager& get_instance();

  // Once, while the main window handles its creation: the main window's subclass, the detached mode
  // under Wine, the "lua_overlay" window class, the colour-key brush, the resize and move
  // subscriptions, and the draw clock.
  void init();
  // The close sequence, before the main window destroys itself: stops the draw clock and waits for it
  // (serving the hops it sends meanwhile), then deletes the colour-key brush.
  void shutdown();
  // Repaints every realm; `force` ignores the realms' target frame rates (capture).
  void repaint(bool force);
  // Draws every realm's overlays into `target` at its origin: all presenters, then all GDI layers.
  void blit_all(HDC__* target);
  // Message 7: every renderer takes the size (0 becomes 1).
  void resize_all(int width, int height);
  // Message 8 and new overlays: detached overlays move to the main window's client origin, just
  // above the main window. `windows` none: every realm's two overlays.
  void reposition_overlays(std::optional<std::vector<HWND__*>> windows = std::nullopt);
  // Activation changes: detached overlays show (without activation) or hide.
  void show_detached_overlays(bool show);

  // Whether a realm last painted at `last_ns` is painted in a pass at `pass_ns` (steady-clock
  // nanoseconds) with the target rate `target_fps`.
  static bool is_paint_due(int64_t pass_ns, int64_t last_ns, std::optional<float> target_fps, bool force);
  // The clock's rate for a display frequency read from the system (none: not read): 0 and 1 stand
  // for the hardware default, which gives 60 as an unread one does.
  static uint32_t refresh_rate_for(std::optional<uint32_t> display_frequency);
  // The clock's period at `rate` ticks per second, unrounded.
  static std::chrono::duration<double> clock_period(uint32_t rate);
  // The steady clock in nanoseconds that repaint reads once per pass; a test puts its own.
  static std::function<int64_t()>& clock();
  // What the GUI thread does while shutdown waits for the clock (by default it serves the messages
  // sent to it, the clock's hop among them); a test whose dispatcher is a queue pumps it.
  static std::function<void()>& serve_while_waiting();

  // Overlays are owned pop-up windows over the main window instead of its children (set under Wine).
  bool detached = false;
  // Solid brush of the colour key, with which back buffers are cleared.
  HBRUSH__* key_brush = nullptr;
  // The monitor's refresh rate must be read again before the clock's next sleep.
  std::atomic<bool> refresh_rate_dirty{true};
  // Ticks per second; written and read by the clock thread only.
  uint32_t refresh_rate = 60;

  // The number of draw clock ticks that reached the GUI thread (tests watch the clock by it).
  uint64_t get_tick_count() const { return ticks_.load(); }
  // Whether the clock thread runs.
  bool is_clock_running() const { return clock_running_.load(); }

 private:
  LuaRendererManager() = default;
  ~LuaRendererManager();

  void draw_clock_proc(std::stop_token stop);
  void start_clock();
  void stop_clock();

  // The platform's share.
  void init_platform();
  void shutdown_platform();
  void wait_for_clock_end();
  // Serves the messages sent to this thread for a few milliseconds.
  static void serve_sent_messages();
  void update_gdi_layer(LuaRenderer& renderer);
  std::optional<uint32_t> read_display_frequency();

  std::jthread draw_clock;
  std::mutex clock_mutex;
  std::condition_variable_any clock_cv;
  std::atomic<bool> clock_running_{false};
  std::atomic<uint64_t> ticks_{0};
  bool initialised_ = false;
  // The realms of a repaint pass, reused from pass to pass; a nested pass (a callback's modal loop)
  // takes its own.
  std::vector<std::shared_ptr<LuaRealm>> pass_realms_;
  bool in_pass_ = false;
};
