// Costs of the Lua host's event entry points: an event without functions (no realm, and realms
// without a function for it), call_vi with one empty atvi raised on a worker and run by the GUI
// thread's pump (1 and 4 realms), the same raised on the GUI thread, and call_input for four ports;
// memory.readdword, writedword and readqword in a Lua loop, an atinput calling joypad.set per poll,
// and action.invoke of a script's own no-op action.
// The GUI thread's transport is the dispatcher's queue channel, pumped here; on Windows the worker
// figures are also taken through the shell's window dispatcher (message 0x412 to a window).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <lua.hpp>

#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

LuaRealmManager& manager() {
  return LuaRealmManager::get_instance();
}

std::shared_ptr<QueueChannel> g_channel;

void pump_until(const std::atomic<bool>& done) {
  while (!done.load())
    g_channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(1));
}

// Starts `count` realms, each with the script `code`; the callbacks are registered with a native
// helper standing in for the emu.at* bindings.
std::vector<std::shared_ptr<LuaRealm>> start_realms(const fs::path& dir, int count, const char* code) {
  const fs::path path = dir / "bench.lua";
  std::ofstream(path) << code;
  std::vector<std::shared_ptr<LuaRealm>> realms;
  for (int i = 0; i < count; ++i) {
    auto realm = LuaRealm::create(
        path, [](const LuaRealm*) {}, [](const LuaRealm*, const std::string&) {});
    manager().init_realm(realm);
    lua_register(realm->state, "at", [](lua_State* L) {
      const auto key = static_cast<LuaRealmManager::callback_key>(luaL_checkinteger(L, 1));
      lua_remove(L, 1);
      manager().find_realm(L)->register_function(L, key);
      return 0;
    });
    if (const auto error = realm->start(true)) std::printf("start failed: %s\n", error->c_str());
    realms.push_back(realm);
  }
  return realms;
}

void stop_all(std::vector<std::shared_ptr<LuaRealm>>& realms) {
  for (auto& r : realms) r->stop();
  realms.clear();
}

double ns_per_call(int n, void (*fn)()) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

// `fn` run `n` times on a worker while this thread pumps; microseconds per call.
template <typename F>
double us_per_call_from_worker(int n, F fn) {
  std::atomic<bool> done{false};
  double result = 0;
  std::thread worker([&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) fn();
    result = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    done = true;
  });
  pump_until(done);
  worker.join();
  return result;
}

#ifdef _WIN32
LRESULT CALLBACK bench_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == k_dispatcher_message) {
    g_main_ctx.dispatcher->execute(lp);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// call_vi from a worker through a window's message queue, this thread running the message loop.
void bench_window_dispatcher(const fs::path& dir) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = bench_wndproc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonLuaBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  auto queue_dispatcher = g_main_ctx.dispatcher;
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(hwnd);
  const DWORD gui = GetCurrentThreadId();
  constexpr int k_vis = 20'000;
  // `fn` run k_vis times on a worker while this thread runs the message loop; microseconds per call.
  auto us_per_call = [&](auto fn) {
    double result = 0;
    std::thread worker([&] {
      const auto t0 = Clock::now();
      for (int i = 0; i < k_vis; ++i) fn();
      result = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / k_vis;
      PostThreadMessageW(gui, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    worker.join();
    return result;
  };
  for (int count : {1, 4}) {
    auto realms = start_realms(dir, count, "at(7, function() end)");
    std::printf(
        "call_vi, %d realm%s with one empty atvi, raised on a worker, window dispatcher: %.2f us per VI\n",
        count, count == 1 ? "" : "s", us_per_call([] { manager().call_vi(); }));
    stop_all(realms);
  }
  {
    std::vector<uint32_t> ram(0x800000 / 4);
    CoreCtx ctx;
    ctx.rdram = ram.data();
    g_main_ctx.core = &ctx;
    auto realms =
        start_realms(dir, 1, "emu.atinput(function(port) joypad.set(port + 1, {A = true, X = 10}) end)");
    CoreButtons sample{};
    std::printf(
        "call_input, an atinput with joypad.set, raised on a worker, window dispatcher: %.2f us per poll\n",
        us_per_call([&] { manager().call_input(&sample, 0); }));
    stop_all(realms);
    g_main_ctx.core = nullptr;
  }
  g_main_ctx.dispatcher = queue_dispatcher;
  DestroyWindow(hwnd);
}
#endif

}  // namespace

int main() {
  Main::set_gui_thread();
  g_channel = std::make_shared<QueueChannel>();
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_channel);
  const fs::path dir = fs::temp_directory_path() / "quillon-lua-bench";
  fs::create_directories(dir);

  constexpr int k_fast = 10'000'000;
  std::printf("call_vi, no realm: %.2f ns\n", ns_per_call(k_fast, [] { manager().call_vi(); }));
  {
    auto realms = start_realms(dir, 1, "at(8, function() end)");
    std::printf("call_vi, a realm without atvi: %.2f ns\n", ns_per_call(k_fast, [] { manager().call_vi(); }));
    stop_all(realms);
  }

  constexpr int k_vis = 20'000;
  for (int count : {1, 4}) {
    auto realms = start_realms(dir, count, "at(7, function() end)");
    std::printf("call_vi, %d realm%s with one empty atvi, raised on a worker: %.2f us per VI\n", count,
                count == 1 ? "" : "s", us_per_call_from_worker(k_vis, [] { manager().call_vi(); }));
    const auto t0 = Clock::now();
    for (int i = 0; i < k_vis; ++i) manager().call_vi();
    std::printf("call_vi, %d realm%s with one empty atvi, raised on the GUI thread: %.2f us per VI\n", count,
                count == 1 ? "" : "s",
                std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / k_vis);
    stop_all(realms);
  }
  {
    auto realms = start_realms(dir, 1, "at(8, function(port) end)");
    CoreButtons samples[4]{};
    std::printf(
        "call_input, four ports, one empty atinput, raised on a worker: %.2f us per poll of all four\n",
        us_per_call_from_worker(k_vis / 4, [&] {
          for (int32_t p = 0; p < 4; ++p) manager().call_input(&samples[p], p);
        }));
    stop_all(realms);
  }

  {
    // The memory module over an RDRAM image of its own.
    std::vector<uint32_t> ram(0x800000 / 4);
    CoreCtx ctx;
    ctx.rdram = ram.data();
    g_main_ctx.core = &ctx;
    auto realms = start_realms(dir, 1, "");
    lua_State* L = realms[0]->state;
    const struct {
      const char* what;
      const char* loop;
    } loops[] = {
        {"memory.readdword",
         "local r = memory.readdword for i = 1, N do r(0x80000000 + (i & 0xFFFF) * 4) end"},
        {"memory.writedword",
         "local w = memory.writedword for i = 1, N do w(0x80000000 + (i & 0xFFFF) * 4, i) end"},
        {"memory.readqword",
         "local r = memory.readqword for i = 1, N do r(0x80000000 + (i & 0xFFFF) * 8) end"},
    };
    for (const auto& l : loops) {
      constexpr int k_calls = 5'000'000;
      lua_pushinteger(L, k_calls);
      lua_setglobal(L, "N");
      const auto t0 = Clock::now();
      if (luaL_dostring(L, l.loop) != LUA_OK) std::printf("%s failed: %s\n", l.what, lua_tostring(L, -1));
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      std::printf("%s in a Lua loop: %.1f million calls per second\n", l.what, k_calls / s / 1e6);
    }
    stop_all(realms);
    realms = start_realms(dir, 1, "emu.atinput(function(port) joypad.set(port + 1, {A = true, X = 10}) end)");
    CoreButtons samples[4]{};
    std::printf("call_input, an atinput with joypad.set, raised on a worker: %.2f us per poll\n",
                us_per_call_from_worker(k_vis, [&] { manager().call_input(&samples[0], 0); }));
    stop_all(realms);
    g_main_ctx.core = nullptr;
  }

  {
    // The script's own no-op action invoked from Lua: the registry, the wrapper and the on_press call.
    auto realms = start_realms(dir, 1, "action.add({path = 'Bench > Noop', on_press = function() end})");
    lua_State* L = realms[0]->state;
    constexpr int k_calls = 200'000;
    lua_pushinteger(L, k_calls);
    lua_setglobal(L, "N");
    const auto t0 = Clock::now();
    if (luaL_dostring(L, "local inv = action.invoke for i = 1, N do inv('Bench > Noop') end") != LUA_OK)
      std::printf("action.invoke failed: %s\n", lua_tostring(L, -1));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("action.invoke of the script's own no-op action: %.2f us per call (goal <= 5)\n",
                s / k_calls * 1e6);
    stop_all(realms);
  }

#ifdef _WIN32
  bench_window_dispatcher(dir);
#endif

  g_main_ctx.dispatcher.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
