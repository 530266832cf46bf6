#pragma once
// A presenter over a test surface's DC render target: what a script's renderer draws on in the painter's
// Windows tests, read back from the surface's pixels. It presents and blits nothing.
#include <memory>

#include "frontend/lua/painter/painter_d2d.h"
#include "frontend/lua/presenter.h"
#include "tests/lua/support/d2d_surface.h"

namespace painter_test {

struct DibPresenter : Presenter {
  D2DSurface& surface;
  std::unique_ptr<LuaCore::Painter::D2DPainterTarget> painter;
  explicit DibPresenter(D2DSurface& s) : surface(s) {
    Microsoft::WRL::ComPtr<ID2D1RenderTarget> base;
    s.target.As(&base);
    painter = std::make_unique<LuaCore::Painter::D2DPainterTarget>(base);
  }
  bool init(HWND__*) override { return true; }
  ID2D1RenderTarget* dc() override { return painter->render_target(); }
  PresenterSize size() override { return {surface.width, surface.height}; }
  void resize(PresenterSize) override {}
  void present() override {}
  void blit(HDC__*, const PresenterRect&) override {}
  LuaCore::Painter::PainterTarget* painter_target() override { return painter.get(); }
};

}  // namespace painter_test
