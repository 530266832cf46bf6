/*
 * Carries one realm's drawing resources from creation to release and runs its painter callbacks
 * against the top of the target stack. Three flags order that life: created_ lets create work
 * once, pre_destroyed shuts out create and ensure_presenter, destroyed_ lets the release happen
 * once. The presenter is made either by create or by a painter scope that finds none. A resize
 * arriving inside a scope is parked for the presenter and carried out when the outermost scope
 * ends.
 */
#include "frontend/lua/lua_renderer.h"

#include <lua.hpp>

#include <cmath>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_methods.h"
#include "frontend/main_context.h"

LuaRenderer::~LuaRenderer() { destroy(); }

std::function<std::unique_ptr<Presenter>(int)>& LuaRenderer::presenter_maker() {
  static std::function<std::unique_ptr<Presenter>(int)> maker = &Presenters::make;
  return maker;
}

PresenterSize LuaRenderer::size_for_client(int client_width, int client_height,
                                           std::optional<int> statusbar_height) {
  // 800 by 600 with a status bar of 20 gives 800 by 580; a height of 10 with the same bar gives
  // -10, which becomes 1.
  int height = client_height - statusbar_height.value_or(0);
  return {client_width < 2 ? 1 : client_width, height < 2 ? 1 : height};
}

void LuaRenderer::create(LuaRealm*) {
  if (created_ || pre_destroyed) return;
  created_ = true;
  Loggers::view_or_default()->info("Creating multi-target renderer for Lua...");
  image_counter = 1;
  create_platform();
  if (g_config.lazy_renderer_init == 0) {
    ensure_presenter();
    gdi_layer_used = true;
  }
}

void LuaRenderer::ensure_presenter() {
  if (presenter || pre_destroyed) return;
  Loggers::view_or_default()->trace("[Lua] Creating D2D renderer...");
  const auto& maker = presenter_maker();
  std::unique_ptr<Presenter> made = maker ? maker(g_config.presenter_type) : nullptr;
  // The member stays null here, so unlike after a failed init, the next call asks the maker again.
  if (!made) return;  // no presenter on this platform
  presenter = std::move(made);
  if (!presenter->init(d2d_overlay)) {
    // The failed presenter stays: no second attempt, no second dialog.
    FrontendService::show_dialog("Failed to initialize presenter.\r\nVerify that your system supports the selected presenter.",
                                 "Lua", CoreMessageTone::Error, g_main_ctx.hwnd);
    return;
  }
  if (auto* target = presenter->painter_target()) target_stack.push_back(target);
}

void LuaRenderer::set_target_fps(std::optional<float> fps) {
  if (fps == target_fps) return;
  // Zero must not get through: is_paint_due divides 1000 by this rate.
  if (fps && !(std::isfinite(*fps) && *fps > 0)) return;
  target_fps = fps;
}

void LuaRenderer::pre_destroy() {
  Loggers::view_or_default()->info("Pre-destroying Lua renderer...");
  pre_destroyed = true;
}

void LuaRenderer::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (created_) Loggers::view_or_default()->info("Destroying Lua renderer...");
  // The destructor can come here without pre_destroy, and ensure_presenter looks at this flag, not
  // at destroyed_.
  pre_destroyed = true;
  images.clear();
  text_layout_cache.reset();
  text_measurement_cache.reset();
  text_factory_cache.reset();
  // These are raw pointers, so they are dropped before destroy_platform lets the presenter go.
  target_stack.clear();
  pending_presenter_size.reset();
  // The platform destroys the D2D overlay before the presenter goes, the GDI objects and buffers after.
  destroy_platform();
}

void LuaRenderer::resize(PresenterSize new_size) {
  if (!created_ || destroyed_ || new_size == size) return;
  size = new_size;
  resize_platform();
  if (presenter) apply_presenter_size(new_size);
}

void LuaRenderer::apply_presenter_size(PresenterSize new_size) {
  // The scope's target must stay bound until its drawing has ended.
  if (painter_scope_depth > 0) {
    // Only the latest size is kept: two resizes within one scope cause one presenter resize, to
    // the second size.
    pending_presenter_size = new_size;
    return;
  }
  presenter->resize(new_size);
}

void LuaRenderer::end_painter_scope() {
  if (painter_scope_depth > 0) --painter_scope_depth;
  // With nested scopes a depth of 2 falls to 1 and the size stays pending until the outer scope
  // ends.
  if (painter_scope_depth > 0 || !pending_presenter_size) return;
  const PresenterSize pending = *pending_presenter_size;
  pending_presenter_size.reset();
  if (presenter && !destroyed_) presenter->resize(pending);
}

namespace LuaCore::Painter::Detail {

int run_painter_scope(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) return luaL_error(L, "painter is unavailable outside a Lua realm");
  LuaRenderer& renderer = realm->renderer;
  renderer.ensure_presenter();
  // ensure_presenter returns no result, so its outcome is read here: a failed init shows as an
  // empty stack.
  if (!renderer.has_presenter() || renderer.target_stack.empty() || !renderer.target_stack.back())
    return luaL_error(L, "Direct2D renderer is unavailable");
  // Ends the scope however the callback leaves it (a Lua error unwinds as an exception).
  struct Scope {
    LuaRenderer& r;
    explicit Scope(LuaRenderer& renderer) : r(renderer) { r.begin_painter_scope(); }
    ~Scope() { r.end_painter_scope(); }
  } scope(renderer);
  run_scope(L, renderer, *renderer.target_stack.back(), 1, false);
  return 0;
}

}  // namespace LuaCore::Painter::Detail
