#pragma once
// A presenter shows one realm's painter drawing in the realm's D2D overlay window: it hands the
// painter a Direct2D render target whose content persists from paint to paint (only the script clears
// it), puts that content on screen when the overlay manager repaints, and copies it into a GDI device
// context for capture. Two implementations exist on Windows: DirectComposition (per-pixel alpha) and
// GDI (a colour-keyed layered window, 0xff00ff transparent).
//
// After a failed init a presenter holds only what it created before the failing step; present,
// resize and blit then leave every object that was not created alone and change nothing on screen.
//
// Threads: GUI thread only.
#include <memory>

struct HWND__;
struct HDC__;
struct ID2D1RenderTarget;

namespace LuaCore::Painter {
class PainterTarget;
}

struct PresenterSize {
  int width = 0;
  int height = 0;
  bool operator==(const PresenterSize&) const = default;
};

struct PresenterRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Creates the presenter's objects for `window` at the window's client size; false on failure.
  virtual bool init(HWND__* window) = 0;
  // The render target the painter draws on (not owned by the caller); null before a successful init.
  virtual ID2D1RenderTarget* dc() = 0;
  virtual PresenterSize size() = 0;
  // A new size clears the drawing; the same size keeps it.
  virtual void resize(PresenterSize size) = 0;
  // Shows the current content in the window.
  virtual void present() = 0;
  // Draws the whole surface at (0, 0) of `target` at the presenter's own size.
  virtual void blit(HDC__* target, const PresenterRect& rect) = 0;
  // The painter's seam over dc(): what the renderer puts at the bottom of its target stack. Null
  // before a successful init. Owned by the presenter.
  virtual LuaCore::Painter::PainterTarget* painter_target() = 0;
};

namespace Presenters {
// A new, uninitialised presenter for the configuration's presenter_type: 1 the GDI presenter, any
// other value the DirectComposition presenter. Null where the platform has none.
std::unique_ptr<Presenter> make(int presenter_type);
}  // namespace Presenters
