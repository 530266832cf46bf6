/*
 * Repaints the running realms at the monitor's pace. A clock thread hops to the GUI thread at each
 * tick, where repaint walks a snapshot of the realms and takes each one that is due through its
 * painter callback, present, screen callback and GDI layer. The two threads share only a stop
 * token, a condition variable and a few atomics, so realms need no lock. Stopping must keep
 * serving the hop while it waits, because a plain join could leave both threads waiting for each
 * other.
 */
#include "frontend/lua/lua_renderer_manager.h"

#include <lua.hpp>

#include <any>
#include <exception>
#include <system_error>
#include <utility>

#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"

LuaRendererManager& LuaRendererManager::get_instance() {
  static LuaRendererManager instance;
  return instance;
}

LuaRendererManager::~LuaRendererManager() {
  if (!draw_clock.joinable()) return;
  // A clock still running at exit (no shutdown): nothing serves its hop any more, so it gets a short
  // while to see the stop and is otherwise left to the process's end.
  {
    std::lock_guard lock(clock_mutex);
    draw_clock.request_stop();
  }
  clock_cv.notify_all();
  for (int i = 0; i < 200 && is_clock_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (is_clock_running()) {
    // A joinable jthread joins in its own destructor, which would hang the exit on a hop that is
    // no longer served.
    draw_clock.detach();
  } else {
    draw_clock.join();
  }
}

std::function<int64_t()>& LuaRendererManager::clock() {
  static std::function<int64_t()> fn = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  return fn;
}

bool LuaRendererManager::is_paint_due(int64_t pass_ns, int64_t last_ns, std::optional<float> target_fps, bool force) {
  if (force) return true;
  const int64_t elapsed_ms = (pass_ns - last_ns) / 1000000;
  // At 60 fps the interval is about 16.67 ms: 16.9 ms elapsed counts as 16 and is not due, 17 ms
  // is. Without a target, a realm is held back only until one whole millisecond has passed.
  const float interval = target_fps ? 1000.0f / *target_fps : 1.0f;
  return !(interval > static_cast<float>(elapsed_ms));
}

uint32_t LuaRendererManager::refresh_rate_for(std::optional<uint32_t> display_frequency) {
  return display_frequency && *display_frequency >= 2 ? *display_frequency : 60;
}

std::chrono::duration<double> LuaRendererManager::clock_period(uint32_t rate) {
  return std::chrono::duration<double>(1.0 / static_cast<double>(rate ? rate : 60));
}

void LuaRendererManager::init() {
  // A second run would subscribe again, and each size change would then resize every realm twice.
  if (initialised_) return;
  initialised_ = true;
  init_platform();
  // Both subscriptions last for the life of the process.
  (void)Messenger::subscribe(Messenger::Message::size_changed, [this](const std::any& payload) {
    // any_cast throws unless the payload holds exactly a pair of ints, so senders of size_changed
    // must keep that type.
    const auto [w, h] = std::any_cast<std::pair<int, int>>(payload);
    resize_all(w, h);
  });
  (void)Messenger::subscribe(Messenger::Message::moved, [this](const std::any&) { reposition_overlays(); });
  start_clock();
}

void LuaRendererManager::shutdown() {
  stop_clock();
  shutdown_platform();
}

void LuaRendererManager::start_clock() {
  if (draw_clock.joinable()) return;
  // Set before the thread starts rather than by it: a stop following at once would otherwise read
  // false, skip the serving and block in join.
  clock_running_ = true;
  draw_clock = std::jthread([this](std::stop_token stop) { draw_clock_proc(std::move(stop)); });
}

void LuaRendererManager::stop_clock() {
  if (!draw_clock.joinable()) return;
  {
    std::lock_guard lock(clock_mutex);
    draw_clock.request_stop();
  }
  clock_cv.notify_all();
  // A tick inside its hop waits for this thread: serve it until the clock has left its loop.
  wait_for_clock_end();
  draw_clock.join();
}

std::function<void()>& LuaRendererManager::serve_while_waiting() {
  static std::function<void()> fn = &LuaRendererManager::serve_sent_messages;
  return fn;
}

void LuaRendererManager::wait_for_clock_end() {
  // The clock may be inside its hop, which waits for this thread: serve it meanwhile.
  while (is_clock_running()) {
    if (const auto& serve = serve_while_waiting()) {
      serve();
    } else {
      serve_sent_messages();
    }
  }
}

void LuaRendererManager::draw_clock_proc(std::stop_token stop) {
  // Clears the flag on every way out of the loop; wait_for_clock_end loops until it is false.
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag = false; }
  } running{clock_running_};
  while (!stop.stop_requested()) {
    const auto dispatcher = g_main_ctx.dispatcher;
    if (!dispatcher) break;
    try {
      dispatcher->invoke([this, &stop] {
        // The stop may have come while this hop waited.
        if (stop.stop_requested()) return;
        ++ticks_;
        repaint(false);
      });
    } catch (const std::system_error&) {
      // The main window is going: the clock ends quietly.
      break;
    } catch (const std::exception& e) {
      Loggers::view_or_default()->error("[LuaRendererManager] The draw clock stops: {}", e.what());
      break;
    }
    // The flag is cleared before the monitor is read, so a move during the read sets it again and
    // the next tick reads once more.
    if (refresh_rate_dirty.exchange(false)) refresh_rate = refresh_rate_for(read_display_frequency());
    std::unique_lock lock(clock_mutex);
    // The predicate is constantly false, so a stray wake-up does not shorten the sleep; only the
    // period's end or a stop request does.
    clock_cv.wait_for(lock, stop, clock_period(refresh_rate), [] { return false; });
  }
}

void LuaRendererManager::repaint(bool force) {
  // One timestamp judges all realms, so a slow callback in one does not alter whether the next is
  // due.
  const int64_t pass = clock()();
  auto& realms_manager = LuaRealmManager::get_instance();
  // A stable view: a callback may start or stop scripts (through an action) during the pass.
  std::vector<std::shared_ptr<LuaRealm>> nested;
  const bool outer = !in_pass_;
  // A nested pass must not assign to pass_realms_, since the outer loop is still iterating over
  // it.
  std::vector<std::shared_ptr<LuaRealm>>& realms = outer ? pass_realms_ : nested;
  realms.assign(realms_manager.get_realms().begin(), realms_manager.get_realms().end());
  in_pass_ = true;
  struct PassEnd {
    LuaRendererManager& m;
    std::vector<std::shared_ptr<LuaRealm>>& realms;
    bool outer;
    ~PassEnd() {
      // Drops the shared ownership at once, so the reused vector does not keep stopped realms
      // alive until the next pass.
      realms.clear();
      if (outer) m.in_pass_ = false;
    }
  } pass_end{*this, realms, outer};

  std::vector<std::shared_ptr<LuaRealm>> failed;
  const auto painter_pusher = [](lua_State* L) {
    lua_pushcfunction(L, LuaCore::Painter::Detail::run_painter_scope);
    // The callback is on top of the stack; moving the scope function beneath it makes the callback
    // that function's single argument.
    lua_insert(L, -2);
    return lua_pcall(L, 1, 0, 0);
  };
  for (const auto& realm : realms) {
    if (realm->is_stopped()) continue;
    LuaRenderer& renderer = realm->renderer;
    if (!is_paint_due(pass, renderer.last_paint_time, renderer.target_fps, force)) continue;
    bool ok = realms_manager.call_by_key(realm.get(), LuaRealmManager::callback_key::atpaint, painter_pusher);
    // Stopped by its own callback: its renderer is gone.
    if (realm->is_stopped()) continue;
    if (renderer.presenter) renderer.presenter->present();
    // The call stands before the && so that atupdatescreen still runs after a failed atpaint.
    ok = realms_manager.call_by_key(realm.get(), LuaRealmManager::callback_key::atupdatescreen) && ok;
    if (realm->is_stopped()) continue;
    if (renderer.gdi_layer_used) update_gdi_layer(renderer);
    // The pass's start is stored, not the time now, so time spent in callbacks does not stretch
    // the interval.
    renderer.last_paint_time = pass;
    if (!ok) failed.push_back(realm);
  }
  // Stopping waits until the loop is over, so a failing realm still gets its present and layer
  // update. Another callback may have stopped it meanwhile, hence the second check.
  for (const auto& realm : failed)
    if (!realm->is_stopped()) realm->stop();
}

void LuaRendererManager::resize_all(int width, int height) {
  const PresenterSize size{width == 0 ? 1 : width, height == 0 ? 1 : height};
  // A copy of the list, so the loop does not depend on the manager's own list staying unchanged
  // while renderers resize.
  const auto realms = LuaRealmManager::get_instance().get_realms();
  for (const auto& realm : realms)
    if (!realm->is_stopped()) realm->renderer.resize(size);
}
