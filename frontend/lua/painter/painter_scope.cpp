// The painter scope, the validity tests every Painter method runs, and quillon.PainterImage.
#include <lua.hpp>

#include <new>
#include <string>

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_methods.h"
#include "frontend/lua/painter/painter_names.h"

namespace LuaCore::Painter {

namespace Detail {

namespace {

// The registry key of the current-painter slot.
char current_painter_key;

// The lists of the last finished scope, emptied but with their room, handed to the next scope so a
// frame's recording does not grow its lists from nothing again.
thread_local Recording spare_recording;

// What a scope must undo however it is left: the recording and the painter's binding, the image
// target on the stack and the drawing begun on the target. Plain C++ state only, so undoing it is
// safe while a Lua error unwinds through the scope.
struct ScopeGuard {
  LuaRenderer& renderer;
  PainterTarget& target;
  PainterUserdata& painter;
  bool pushed = false;
  bool begun = false;
  int32_t ended = 0;

  void finish() noexcept {
    reset_recording(painter.rec);
    painter.target = nullptr;
    painter.renderer = nullptr;
    painter.valid = 0;
    if (pushed) {
      // Scopes nest strictly; a renderer torn down meanwhile has emptied its stack already.
      if (!renderer.target_stack.empty() && renderer.target_stack.back() == &target) renderer.target_stack.pop_back();
      pushed = false;
    }
    if (begun) {
      begun = false;
      ended = target.end_draw();
    }
  }
  ~ScopeGuard() { finish(); }
};

PainterImageUserdata& check_image(lua_State* L, int arg) {
  return *static_cast<PainterImageUserdata*>(check_udata(L, arg, kImageName));
}

void release(PainterImageUserdata& img) {
  img.target.reset();
  img.bitmap.reset();
  img.closed = 1;
}

}  // namespace

void* check_udata(lua_State* L, int index, const char* name) {
  void* p = lua_touserdata(L, index);
  if (p && lua_getmetatable(L, index)) {
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, name) == LUA_TNIL) {
      lua_pop(L, 1);
      luaL_getmetatable(L, name);
      lua_pushvalue(L, -1);
      lua_rawsetp(L, LUA_REGISTRYINDEX, name);
    }
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    if (same) return p;
  }
  return luaL_checkudata(L, index, name);
}

PainterUserdata& check_painter_at(lua_State* L, int index) {
  auto* p = static_cast<PainterUserdata*>(check_udata(L, index, kPainterName));
  if (p->valid != 1 || !p->target || !p->renderer)
    luaL_error(L, "Painter is no longer valid (painters are callback-scoped)");
  const auto& stack = p->renderer->target_stack;
  if (stack.empty() || stack.back() != p->target) luaL_error(L, "Painter target is no longer active");
  return *p;
}

PainterUserdata& check_painter(lua_State* L) { return check_painter_at(L, 1); }

void push_current_painter(lua_State* L) { lua_rawgetp(L, LUA_REGISTRYINDEX, &current_painter_key); }

void run_scope(lua_State* L, LuaRenderer& renderer, PainterTarget& target, int fn_index, bool image_scope) {
  fn_index = lua_absindex(L, fn_index);
  const int base = lua_gettop(L);
  // Everything Lua allocates comes before drawing begins, so a memory error leaves nothing begun.
  lua_checkstack(L, 4);
  auto* p = new (lua_newuserdatauv(L, sizeof(PainterUserdata), 1)) PainterUserdata();
  luaL_setmetatable(L, kPainterName);
  p->rec = std::move(spare_recording);
  spare_recording = Recording{};
  p->rec.transform = Matrix{};
  p->rec.alpha = 1;
  const int painter = lua_gettop(L);
  push_current_painter(L);
  const int previous = lua_gettop(L);
  lua_pushvalue(L, painter);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &current_painter_key);

  ScopeGuard guard{renderer, target, *p};
  target.begin_draw();
  guard.begun = true;
  target.set_identity_transform();
  if (image_scope) {
    renderer.target_stack.push_back(&target);
    guard.pushed = true;
  }
  p->target = &target;
  p->renderer = &renderer;
  p->valid = 1;

  lua_pushvalue(L, fn_index);
  if (image_scope) lua_pushvalue(L, painter);
  const int status = lua_pcall(L, image_scope ? 1 : 0, 0, 0);
  // A call the script's values made fail stops the replay; its text is raised once the scope has
  // finished its steps, as a callback's error would be.
  std::string failed;
  if (status == LUA_OK) failed = target.flush(p->rec, renderer);
  // Invalidate before the slot is restored, as a painter kept by the script sees it.
  reset_recording(p->rec);
  p->target = nullptr;
  p->renderer = nullptr;
  p->valid = 0;
  lua_pushvalue(L, previous);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &current_painter_key);
  guard.finish();
  spare_recording = std::move(p->rec);
  p->rec = Recording{};
  const int32_t ended = guard.ended;
  if (status != LUA_OK) {
    lua_replace(L, base + 1);  // the error object, unchanged
    lua_settop(L, base + 1);
    lua_error(L);
  }
  lua_settop(L, base);
  if (!failed.empty()) luaL_error(L, "%s", failed.c_str());
  if (ended < 0) {
    const std::string text =
        format_hresult_error(image_scope ? "ID2D1BitmapRenderTarget::EndDraw" : "ID2D1RenderTarget::EndDraw", ended);
    luaL_error(L, "%s", text.c_str());
  }
}

PainterImageUserdata& push_image(lua_State* L, std::unique_ptr<PainterTarget> target,
                                 std::shared_ptr<PainterBitmap> bitmap, uint32_t width, uint32_t height) {
  auto* img = new (lua_newuserdatauv(L, sizeof(PainterImageUserdata), 1)) PainterImageUserdata();
  luaL_setmetatable(L, kImageName);
  img->target = std::move(target);
  img->bitmap = std::move(bitmap);
  img->width = width;
  img->height = height;
  return *img;
}

}  // namespace Detail

using namespace Detail;

namespace {

int image_paint(lua_State* L) {
  PainterImageUserdata& img = check_image(L, 1);
  if (img.closed || !img.target || !img.bitmap) luaL_error(L, "attempt to use a closed PainterImage");
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (img.painting) luaL_error(L, "a PainterImage cannot recursively paint itself");
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "painter is unavailable outside a Lua realm");
  LuaRenderer& renderer = realm->renderer;
  renderer.ensure_presenter();
  if (!renderer.has_presenter() || renderer.target_stack.empty() || !renderer.target_stack.back())
    luaL_error(L, "Direct2D renderer is unavailable");
  struct Painting {
    PainterImageUserdata& img;
    ~Painting() { img.painting = 0; }
  } painting{img};
  img.painting = 1;
  run_scope(L, renderer, *img.target, 2, true);
  return 0;
}

int image_close(lua_State* L) {
  PainterImageUserdata& img = check_image(L, 1);
  if (img.painting) luaL_error(L, "cannot close a PainterImage while it is being painted");
  if (!img.closed) release(img);
  return 0;
}

}  // namespace

const luaL_Reg image_methods[] = {{"paint", image_paint}, {"close", image_close}, {nullptr, nullptr}};

int image_index(lua_State* L) {
  PainterImageUserdata& img = check_image(L, 1);
  size_t n = 0;
  const char* key = luaL_checklstring(L, 2, &n);
  if (n == 1 && (key[0] == 'w' || key[0] == 'h')) {
    if (img.closed || !img.target || !img.bitmap) luaL_error(L, "attempt to use a closed PainterImage");
    lua_pushinteger(L, key[0] == 'w' ? img.width : img.height);
    return 1;
  }
  luaL_getmetatable(L, kImageName);
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  return 1;
}

int image_gc(lua_State* L) {
  PainterImageUserdata& img = check_image(L, 1);
  // A real collection never meets a painting image (its paint holds it on the stack); a script
  // calling __gc itself then must not pull the target from under the scope.
  if (img.painting) return 0;
  if (!img.closed) release(img);
  return 0;
}

int painter_gc(lua_State* L) {
  auto* p = static_cast<PainterUserdata*>(luaL_checkudata(L, 1, kPainterName));
  reset_recording(p->rec);
  p->target = nullptr;
  p->renderer = nullptr;
  p->valid = 0;
  // Frees the lists but leaves a valid empty painter: a script can reach __gc through the metatable
  // and call it again.
  p->rec = Recording{};
  return 0;
}

}  // namespace LuaCore::Painter
