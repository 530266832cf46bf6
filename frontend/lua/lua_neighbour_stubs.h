#pragma once
// Stand-ins for the Lua host's neighbours that are still to come: the per-realm overlay renderer and
// the API modules' function arrays. Each is declared as its owner will declare it and does nothing;
// each owner's change moves its declaration to its own header and deletes the stand-in here.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/painter/painter_methods.h"

struct lua_State;
struct luaL_Reg;
class LuaRealm;

namespace LuaCore::Painter::Detail {
struct TextFactoryCache;
template <class Key, class Value>
class TextCache;
struct TextLayoutKey;
struct TextMeasurementKey;
struct TextMeasurement;
class TextLayout;
}  // namespace LuaCore::Painter::Detail

// The realm's overlay drawing state. Of the real renderer only the painter's share is here: the
// presenter's drawing target and the stack of targets the painter draws on.
class LuaRenderer {
 public:
  // The overlay windows and back buffer of the realm's script.
  void create(LuaRealm* realm) {}
  // Before the realm's actions and breakpoints go: no presenter may be created any more.
  void pre_destroy() { pre_destroyed = true; }
  void destroy() {
    target_stack.clear();
    presenter.reset();
    text_layout_cache.reset();
    text_measurement_cache.reset();
    text_factory_cache.reset();
  }
  // Creates the presenter once and puts its target at the bottom of the target stack. Until the
  // presenters exist, its target comes from `presenter_factory` (unset: no presenter).
  void ensure_presenter() {
    if (presenter || pre_destroyed || !presenter_factory()) return;
    presenter = presenter_factory()();
    if (presenter) target_stack.push_back(presenter.get());
  }
  bool has_presenter() const { return presenter != nullptr; }
  // Stores a finite rate above 0, or clears it for no value; any other value leaves the old one.
  void set_target_fps(std::optional<float> fps) {
    if (fps && !(*fps > 0 && *fps <= 3.4028234663852886e38f)) return;
    target_fps = fps;
  }
  static std::function<std::unique_ptr<LuaCore::Painter::PainterTarget>()>& presenter_factory() {
    static std::function<std::unique_ptr<LuaCore::Painter::PainterTarget>()> f;
    return f;
  }

  std::unique_ptr<LuaCore::Painter::PainterTarget> presenter;
  // Bottom: the presenter's target; top: the one the painter draws on now.
  std::deque<LuaCore::Painter::PainterTarget*> target_stack;
  bool pre_destroyed = false;
  // The realm's target painting rate; none: paced by the display.
  std::optional<float> target_fps;
  // The painter's text caches, each created on first use and kept until the renderer is destroyed.
  std::shared_ptr<LuaCore::Painter::Detail::TextCache<LuaCore::Painter::Detail::TextLayoutKey,
                                                      std::shared_ptr<LuaCore::Painter::Detail::TextLayout>>>
      text_layout_cache;
  std::shared_ptr<LuaCore::Painter::Detail::TextCache<LuaCore::Painter::Detail::TextMeasurementKey,
                                                      LuaCore::Painter::Detail::TextMeasurement>>
      text_measurement_cache;
  std::shared_ptr<LuaCore::Painter::Detail::TextFactoryCache> text_factory_cache;
};

namespace LuaCore {

// The function arrays of the API modules not built yet, each ending with a null entry.
namespace Modules {
extern const luaL_Reg wgui[];
}  // namespace Modules

}  // namespace LuaCore
