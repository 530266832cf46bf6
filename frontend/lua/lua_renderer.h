#pragma once
// What one realm's script draws with and onto: the GDI back buffer that wgui draws into, shown by its
// own layered window (the GDI overlay); the D2D overlay window with the presenter that shows the
// painter's drawing; the stack of painter targets; wgui's GDI objects, text colours and GDI+ images;
// the loadscreen buffer; the painter's text caches; the paint timing the overlay manager throttles by.
//
// Every realm owns one as a member. It is created before the script runs, pre-destroyed once the
// script's atstop functions have run (no presenter or buffer may be created any more) and destroyed
// when the realm has left the realm list. A realm never restarts on the same renderer.
//
// The colour key 0xff00ff is transparent in the back buffer: the buffer starts filled with it.
//
// Threads: GUI thread only; no locks.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "frontend/lua/presenter.h"

struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
struct lua_State;
class LuaRealm;

namespace Gdiplus {
class Bitmap;
}

namespace LuaCore::Painter {
class PainterTarget;
namespace Detail {
class TextLayoutCache;
class TextMeasurementCache;
class TextFactoryCache;
}  // namespace Detail
}  // namespace LuaCore::Painter

// Deletes a wgui image (a GDI+ bitmap).
struct LuaImageDeleter {
  void operator()(Gdiplus::Bitmap* bitmap) const noexcept;
};
using LuaImage = std::unique_ptr<Gdiplus::Bitmap, LuaImageDeleter>;

// The GDI colour key: red 255, green 0, blue 255.
inline constexpr uint32_t k_lua_color_key = 0xff00ff;

class LuaRenderer {
 public:
  // Sets the initial values (stock white brush, stock black pen, stock system font) and creates
  // nothing.
  LuaRenderer();
  // Releases what destroy would, for a realm dropped without its stop.
  ~LuaRenderer();
  LuaRenderer(const LuaRenderer&) = delete;
  LuaRenderer& operator=(const LuaRenderer&) = delete;

  // Before the script runs: back buffer (filled with the colour key), both overlay windows, loadscreen
  // buffer, and the presenter when lazy_renderer_init is 0. Nothing once created or pre-destroyed.
  void create(LuaRealm* realm);
  // Creates and initialises the presenter once (presenter_type picks it) and puts its target at the
  // bottom of target_stack. A failed init shows one dialog and keeps the failed presenter, so the
  // target stack stays empty and no second attempt follows. Nothing once pre-destroyed.
  void ensure_presenter();
  bool has_presenter() const { return presenter != nullptr; }
  // Every wgui drawing function: the GDI overlay is pushed at each repaint from now on.
  void mark_gdi_used() { gdi_layer_used = true; }
  // A finite rate above 0 becomes the target rate; none clears it; 0, negative, infinite or NaN leave
  // the previous one.
  void set_target_fps(std::optional<float> fps);
  // A new empty loadscreen buffer of the current size.
  void reset_loadscreen_buffer();
  // After the realm's atstop functions: no presenter may be created any more.
  void pre_destroy();
  // Releases windows, presenter, buffers, GDI objects (the stock objects are selected back into the
  // back buffer first), images and caches. A second call does nothing.
  void destroy();

  // The main window was resized: the back buffer, loadscreen buffer, presenter and both overlay
  // windows take `new_size` (the buffer is cleared to the colour key). Nothing when the size is the
  // current one. A presenter being drawn on by a painter scope is resized when that scope ends.
  void resize(PresenterSize new_size);
  // The painter scope of an emu.atpaint callback begins and ends drawing on the presenter's target;
  // a presenter resize asked for meanwhile is applied at the end.
  void begin_painter_scope() { ++painter_scope_depth; }
  void end_painter_scope();

  // The process-wide maker of presenters (Presenters::make by default); a test puts its own.
  static std::function<std::unique_ptr<Presenter>(int presenter_type)>& presenter_maker();

  // The overlays' size for a main window client area of `client_width` by `client_height` with a
  // status bar window of `statusbar_height` (none: no status bar): below 2 in either direction gives 1.
  static PresenterSize size_for_client(int client_width, int client_height, std::optional<int> statusbar_height);

  std::unique_ptr<Presenter> presenter;
  // Size of both overlay windows, the back buffer and the loadscreen buffer.
  PresenterSize size;
  // The GDI back buffer every wgui drawing goes to, and its bitmap.
  HDC__* gdi_dc = nullptr;
  HBITMAP__* gdi_bitmap = nullptr;
  // The painter's text caches, each created on first use.
  std::shared_ptr<LuaCore::Painter::Detail::TextLayoutCache> text_layout_cache;
  std::shared_ptr<LuaCore::Painter::Detail::TextMeasurementCache> text_measurement_cache;
  std::shared_ptr<LuaCore::Painter::Detail::TextFactoryCache> text_factory_cache;
  // Bottom: the presenter's target; top: the one the painter draws on now.
  std::deque<LuaCore::Painter::PainterTarget*> target_stack;
  // wgui images by index; image_counter is the last index handed out (create sets it to 1).
  std::unordered_map<uint64_t, LuaImage> images;
  uint64_t image_counter = 0;
  HDC__* loadscreen_dc = nullptr;
  HBITMAP__* loadscreen_bitmap = nullptr;
  // wgui's fill brush, outline pen and text font; the stock objects until a script sets its own.
  HBRUSH__* brush = nullptr;
  HPEN__* pen = nullptr;
  HFONT__* font = nullptr;
  // GDI colours (red in the low byte), of the width of the system's COLORREF.
  unsigned long text_color = 0;
  unsigned long background_color = 0;
  // 1 transparent, 2 opaque.
  int background_mode = 1;
  // Steady-clock nanoseconds of the last repaint of this realm.
  int64_t last_paint_time = 0;
  std::optional<float> target_fps;
  HWND__* d2d_overlay = nullptr;
  HWND__* gdi_overlay = nullptr;
  bool gdi_layer_used = false;
  bool pre_destroyed = false;

 private:
  // The platform's share of create, destroy, resize and the loadscreen buffer.
  void create_platform();
  void destroy_platform();
  void resize_platform();
  void apply_presenter_size(PresenterSize new_size);

  bool created_ = false;
  bool destroyed_ = false;
  int painter_scope_depth = 0;
  std::optional<PresenterSize> pending_presenter_size;
};

namespace LuaCore::Painter::Detail {
// The native Lua function every emu.atpaint callback runs in, called protected with the callback as
// its one argument: a painter scope on the top of the realm's target stack. Raises "painter is
// unavailable outside a Lua realm" and "Direct2D renderer is unavailable"; the callback's error is
// raised again unchanged once the scope has finished.
int run_painter_scope(lua_State* L);
}  // namespace LuaCore::Painter::Detail
