#pragma once
// The two presenters; the painter draws on each through a painter target over its render target.
#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_2.h>

#include <memory>

#include "frontend/lua/painter/painter_d2d.h"
#include "frontend/lua/presenter.h"

// A Direct2D render target bound to a GDI memory DC, shown as a colour-keyed layered window.
class GDIPresenter : public Presenter {
 public:
  GDIPresenter() = default;
  ~GDIPresenter() override;
  bool init(HWND__* window) override;
  ID2D1RenderTarget* dc() override { return target_; }
  PresenterSize size() override { return size_; }
  void resize(PresenterSize size) override;
  void present() override;
  void blit(HDC__* target, const PresenterRect& rect) override;
  LuaCore::Painter::PainterTarget* painter_target() override { return painter_.get(); }

  // The memory DC the render target draws into (null before init).
  HDC memory_dc() const { return dc_; }

 private:
  // The bitmap is a 32-bit DIB whose pixels the render target writes with their alpha: every pixel
  // left fully transparent becomes the colour key again (a render target that does not read the DC
  // back at its begin of drawing writes its transparent black over the whole bitmap).
  bool make_bitmap();
  void restore_key();

  PresenterSize size_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
  size_t bits_count_ = 0;  // pixels of the bitmap behind bits_
  COLORREF key_ = 0xff00ff;
  ID2D1Factory* factory_ = nullptr;
  ID2D1DCRenderTarget* target_ = nullptr;
  std::unique_ptr<LuaCore::Painter::D2DPainterTarget> painter_;
};

// Direct3D 11, a swap chain for composition and DirectComposition: per-pixel alpha.
class DCompPresenter : public Presenter {
 public:
  DCompPresenter() = default;
  ~DCompPresenter() override;
  bool init(HWND__* window) override;
  ID2D1RenderTarget* dc() override { return d2d_context_; }
  PresenterSize size() override { return size_; }
  void resize(PresenterSize size) override;
  void present() override;
  void blit(HDC__* target, const PresenterRect& rect) override;
  LuaCore::Painter::PainterTarget* painter_target() override { return painter_.get(); }

 private:
  bool create_drawing_surface();
  void release_drawing_surface();

  HWND window_ = nullptr;
  PresenterSize size_;
  IDXGIFactory2* dxgi_factory_ = nullptr;
  IDXGIAdapter1* adapter_ = nullptr;
  IDXGIDevice1* dxgi_device_ = nullptr;
  IDXGISwapChain1* swap_chain_ = nullptr;
  IDXGISurface1* surface_ = nullptr;
  ID3D11Device* d3d_device_ = nullptr;
  ID3D11DeviceContext* d3d_context_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  ID2D1Bitmap1* target_bitmap_ = nullptr;
  ID2D1Factory1* d2d_factory_ = nullptr;
  ID2D1Device* d2d_device_ = nullptr;
  ID2D1DeviceContext* d2d_context_ = nullptr;
  IDCompositionVisual* visual_ = nullptr;
  IDCompositionDevice* dcomp_device_ = nullptr;
  IDCompositionTarget* dcomp_target_ = nullptr;
  std::unique_ptr<LuaCore::Painter::D2DPainterTarget> painter_;
};
