// What recording costs a script: painter frames recorded from Lua on a target whose replay only
// counts the commands. One frame of 10,000 rectangle fills (begin_path, rect, fill each) in 8
// colours, and one of 20,000 fills in 20,000 distinct colours, where every fill interns a new solid.
// Figures: recorded fills per second, Lua calls included, and the distinct-colour frame's rate as a
// share of the eight-colour one. Rates are taken over the process's CPU time, which a loaded machine
// disturbs less than the wall clock (shown beside them).
#include <chrono>
#include <cstdio>
#include <ctime>

#include <lua.hpp>

#include "frontend/lua/lua_api.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/painter/painter_methods.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace LuaCore::Painter;

struct CountingTarget : PainterTarget {
  size_t commands = 0;
  size_t solids = 0;
  void begin_draw() override {}
  int32_t end_draw() override { return 0; }
  void set_identity_transform() override {}
  std::string flush(const Detail::Recording& r, LuaRenderer&) override {
    commands += r.commands.size();
    solids += r.solids.size();
    return {};
  }
};

LuaRenderer g_renderer;
CountingTarget g_target;

int frame(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  Detail::run_scope(L, g_renderer, g_target, 1, false);
  return 0;
}

int current(lua_State* L) {
  Detail::push_current_painter(L);
  return 1;
}

const char* const kScript = R"lua(
local R = {x = 1, y = 2, w = 3, h = 4}
local eight = {}
for i = 1, 8 do eight[i] = {r = i / 8, g = 0.5, b = 0.25, a = 1} end
local distinct = {}
for i = 1, 20000 do distinct[i] = {r = i / 20000, g = 0.5, b = 0.25, a = 1} end
function eight_colours()
  local p = current()
  for i = 1, 10000 do p:begin_path(); p:rect(R); p:fill(eight[(i & 7) + 1]) end
end
function distinct_colours()
  local p = current()
  for i = 1, 20000 do p:begin_path(); p:rect(R); p:fill(distinct[i]) end
end
)lua";

struct Rate {
  double cpu = 0;   // fills per CPU second
  double wall = 0;  // fills per wall-clock second
};

// Fills per second over `frames` frames of the global function `name`.
Rate run(lua_State* L, const char* name, int frames, int fills_per_frame) {
  g_target.commands = 0;
  const std::clock_t c0 = std::clock();
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    lua_pushcfunction(L, frame);
    lua_getglobal(L, name);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
      return {};
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  if (g_target.commands != static_cast<size_t>(frames) * fills_per_frame) std::fprintf(stderr, "command count wrong\n");
  const double fills = static_cast<double>(frames) * fills_per_frame;
  return {fills / cpu, fills / wall};
}

}  // namespace

int main() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaCore::register_class(L, "quillon.Painter", painter_methods, nullptr, painter_gc);
  lua_register(L, "current", current);
  if (luaL_dostring(L, kScript) != LUA_OK) {
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    return 1;
  }
  g_renderer.target_stack.push_back(&g_target);
  run(L, "eight_colours", 5, 10000);  // warm-up
  const Rate eight = run(L, "eight_colours", 100, 10000);
  g_target.solids = 0;
  const Rate distinct = run(L, "distinct_colours", 50, 20000);
  std::printf("10,000 fills in 8 colours:        %.0f fills/s (goal >= 500,000; wall clock %.0f)\n", eight.cpu,
              eight.wall);
  std::printf("20,000 fills in distinct colours: %.0f fills/s (%.0f%% of the above, goal >= 50%%; wall clock %.0f; "
              "%zu solids per frame)\n",
              distinct.cpu, 100.0 * distinct.cpu / eight.cpu, distinct.wall, g_target.solids / 50);
  g_renderer.target_stack.clear();
  lua_close(L);
  return 0;
}
