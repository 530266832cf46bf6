/*
 * Keeps each realm's drawing in an off-screen bitmap or texture that outlives the single paint,
 * and moves it from there to the window or to a capture DC. init creates the objects in dependency
 * order and stops at the first failure; the members start out null, so the other methods test them
 * before use. present and blit only read the stored drawing, apart from the GDI presenter putting
 * its key colour back first. resize swaps the pixel storage under the same render target, so the
 * painter target made at the end of init stays valid.
 */
#include "frontend/lua/presenters_win32.h"

#include "frontend/lua/painter/painter_d2d.h"

#include "frontend/lua/lua_modules.h"

namespace {

// Nulling the pointer makes a second call harmless: the destructor can run over members that
// release_drawing_surface has already let go.
template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

PresenterSize client_size(HWND window) {
  RECT r{};
  // A failed call leaves the zeroed rectangle, which gives a size of 0 × 0.
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

void fill(HDC dc, PresenterSize size, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  const RECT r{0, 0, size.width, size.height};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Falls back to 96, where one Direct2D unit is one pixel. At 144 a bitmap 300 pixels wide measures
// 200 units.
float window_dpi(HWND window) {
  HDC dc = GetDC(window);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(window, dc);
  return static_cast<float>(dpi > 0 ? dpi : 96);
}

}  // namespace

std::unique_ptr<Presenter> Presenters::make(int presenter_type) {
  if (presenter_type == 1) return std::make_unique<GDIPresenter>();
  return std::make_unique<DCompPresenter>();
}

// --- GDIPresenter ---

GDIPresenter::~GDIPresenter() {
  // The painter target was made over target_, so it goes while target_ is still alive.
  painter_.reset();
  release(target_);
  release(factory_);
  if (dc_) {
    // Selecting the DC's first bitmap again frees ours from the DC, so that it can be deleted
    // below.
    if (old_bitmap_) SelectObject(dc_, old_bitmap_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
}

bool GDIPresenter::make_bitmap() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  // CreateDIBSection refuses an empty bitmap, so a zero side becomes 1 here while size_ keeps the
  // real value.
  info.bmiHeader.biWidth = size_.width > 0 ? size_.width : 1;
  // A negative height stores the rows top-down, with bits_ starting at the top-left pixel.
  info.bmiHeader.biHeight = -(size_.height > 0 ? size_.height : 1);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure the former bitmap stays selected, and bits_ and bits_count_ still describe it.
  if (!bitmap) return false;
  // The new bitmap goes in before the old one is deleted: a selected bitmap cannot be.
  HGDIOBJ previous = SelectObject(dc_, bitmap);
  // Only the first call sees the DC's own bitmap as previous; later it is the bitmap_ just
  // deleted, so old_bitmap_ must not be overwritten.
  if (bitmap_) {
    DeleteObject(bitmap_);
  } else {
    old_bitmap_ = previous;
  }
  bitmap_ = bitmap;
  bits_ = static_cast<uint32_t*>(bits);
  // The height is negated back: 800 × 600 gives 480000. Rows of 32-bit pixels have no padding, so
  // one flat count covers the bitmap.
  bits_count_ = static_cast<size_t>(info.bmiHeader.biWidth) * static_cast<size_t>(-info.bmiHeader.biHeight);
  // Transparent from the start: an unfilled bitmap is opaque black.
  fill(dc_, size_, key_);
  return true;
}

void GDIPresenter::restore_key() {
  if (!bits_) return;
  // GDI may still hold batched calls; they must reach the bitmap before its memory is accessed
  // directly.
  GdiFlush();
  // Only the alpha byte decides: 0x00000000 becomes the key, 0x80400000 stays. A pixel that
  // already holds the key is rewritten unchanged, so repeated calls do no harm.
  for (size_t i = 0; i < bits_count_; ++i)
    if ((bits_[i] >> 24) == 0) bits_[i] = 0x00ff00ff;  // BGRA in memory: magenta, alpha 0
}

bool GDIPresenter::init(HWND__* window) {
  window_ = window;
  size_ = client_size(window);
  HDC window_dc = GetDC(window);
  dc_ = CreateCompatibleDC(window_dc);
  ReleaseDC(window, window_dc);
  // The bitmap must be selected before BindDC below, since the render target draws into whatever
  // the DC holds.
  if (!dc_ || !make_bitmap()) return false;
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &factory_))) return false;
  const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
      0, 0, D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT);
  if (FAILED(factory_->CreateDCRenderTarget(&props, &target_))) return false;
  const RECT r{0, 0, size_.width, size_.height};
  // A DC render target cannot draw until it is bound.
  if (FAILED(target_->BindDC(dc_, &r))) return false;
  painter_ = std::make_unique<LuaCore::Painter::D2DPainterTarget>(target_);
  return true;
}

void GDIPresenter::resize(PresenterSize size) {
  if (size == size_) return;
  size_ = size;
  if (!dc_ || !make_bitmap()) return;
  if (target_) {
    // Binding again gives the existing target the new bitmap's extent; painter_ needs no
    // rebuilding.
    const RECT r{0, 0, size_.width, size_.height};
    target_->BindDC(dc_, &r);
  }
}

void GDIPresenter::present() {
  if (!dc_ || !bitmap_ || !window_) return;
  restore_key();
  POINT src{0, 0};
  SIZE sz{size_.width, size_.height};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, 0};
  // The null position leaves the window where it is, while sz sets its size together with the
  // content.
  UpdateLayeredWindow(window_, nullptr, nullptr, &sz, dc_, &src, key_, &blend, ULW_COLORKEY);
}

void GDIPresenter::blit(HDC__* target, const PresenterRect&) {
  if (!dc_ || !bitmap_ || !target) return;
  restore_key();
  // Source and destination have the same size, so nothing is scaled; key-coloured pixels leave the
  // target as it was.
  TransparentBlt(target, 0, 0, size_.width, size_.height, dc_, 0, 0, size_.width, size_.height, key_);
}

// --- DCompPresenter ---

DCompPresenter::~DCompPresenter() {
  painter_.reset();
  // The context holds a reference to its target bitmap, which would otherwise outlive the release
  // of target_bitmap_.
  if (d2d_context_) d2d_context_->SetTarget(nullptr);
  release(dcomp_target_);
  release(dcomp_device_);
  release(visual_);
  release(d2d_context_);
  release(d2d_device_);
  release(d2d_factory_);
  release(target_bitmap_);
  release(texture_);
  release(d3d_context_);
  release(d3d_device_);
  release(surface_);
  release(swap_chain_);
  release(dxgi_device_);
  release(adapter_);
  release(dxgi_factory_);
}

bool DCompPresenter::init(HWND__* window) {
  window_ = window;
  size_ = client_size(window);
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&dxgi_factory_)))) return false;
  if (FAILED(dxgi_factory_->EnumAdapters1(0, &adapter_))) return false;
  // An explicit adapter requires the UNKNOWN driver type. Direct2D needs BGRA support, and
  // SINGLETHREADED drops the device's locking, so calls must stay on one thread.
  if (FAILED(D3D11CreateDevice(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                               D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0,
                               D3D11_SDK_VERSION, &d3d_device_, nullptr, &d3d_context_)))
    return false;
  // The DXGI side of the same device is what both DirectComposition and Direct2D are created on
  // below.
  if (FAILED(d3d_device_->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&dxgi_device_))))
    return false;
  // DirectComposition is looked up at run time: a system without it still starts the program.
  using CreateDevice = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);
  HMODULE dcomp = LoadLibraryA("dcomp.dll");
  const auto create_device =
      dcomp ? reinterpret_cast<CreateDevice>(reinterpret_cast<void*>(GetProcAddress(dcomp, "DCompositionCreateDevice")))
            : nullptr;
  // Null both when the library is absent and when it lacks the function.
  if (!create_device) return false;
  if (FAILED(create_device(dxgi_device_, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(&dcomp_device_))))
    return false;
  if (FAILED(dcomp_device_->CreateTargetForHwnd(window_, TRUE, &dcomp_target_))) return false;
  if (FAILED(dcomp_device_->CreateVisual(&visual_))) return false;

  // A composition swap chain has no window to take its size from, so width and height are given
  // explicitly.
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = static_cast<UINT>(size_.width);
  desc.Height = static_cast<UINT>(size_.height);
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
  if (FAILED(dxgi_factory_->CreateSwapChainForComposition(d3d_device_, &desc, nullptr, &swap_chain_))) return false;
  if (FAILED(visual_->SetContent(swap_chain_))) return false;
  // The target shows the visual and the visual shows the swap chain; none of it takes effect
  // before the Commit in present.
  if (FAILED(dcomp_target_->SetRoot(visual_))) return false;

  D2D1_FACTORY_OPTIONS options{};
  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                               reinterpret_cast<void**>(&d2d_factory_))))
    return false;
  if (FAILED(d2d_factory_->CreateDevice(dxgi_device_, &d2d_device_))) return false;
  if (FAILED(d2d_device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_ENABLE_MULTITHREADED_OPTIMIZATIONS,
                                              &d2d_context_)))
    return false;
  if (!create_drawing_surface()) return false;
  painter_ = std::make_unique<LuaCore::Painter::D2DPainterTarget>(d2d_context_);
  return true;
}

// Reads size_ and window_ and needs the D3D device and the D2D context, so callers set those
// first. On success the context draws into texture_.
bool DCompPresenter::create_drawing_surface() {
  D3D11_TEXTURE2D_DESC tex{};
  tex.Width = static_cast<UINT>(size_.width);
  tex.Height = static_cast<UINT>(size_.height);
  tex.MipLevels = 1;
  tex.ArraySize = 1;
  tex.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  tex.SampleDesc.Count = 1;
  tex.Usage = D3D11_USAGE_DEFAULT;
  tex.BindFlags = D3D11_BIND_RENDER_TARGET;
  // Lets surface_ hand out the GDI DC that blit reads from.
  tex.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
  if (FAILED(d3d_device_->CreateTexture2D(&tex, nullptr, &texture_))) return false;
  if (FAILED(texture_->QueryInterface(__uuidof(IDXGISurface1), reinterpret_cast<void**>(&surface_)))) return false;
  const float dpi = window_dpi(window_);
  // The texture is bound as a render target only, not as a shader resource, so its bitmap must be
  // marked as one that cannot be drawn from.
  const D2D1_BITMAP_PROPERTIES1 props =
      D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW,
                              D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), dpi, dpi);
  if (FAILED(d2d_context_->CreateBitmapFromDxgiSurface(surface_, &props, &target_bitmap_))) return false;
  d2d_context_->SetTarget(target_bitmap_);
  return true;
}

void DCompPresenter::release_drawing_surface() {
  // The context lets go first, so that the old texture is really freed; the context itself stays
  // for the next surface.
  if (d2d_context_) d2d_context_->SetTarget(nullptr);
  release(target_bitmap_);
  release(surface_);
  release(texture_);
}

void DCompPresenter::resize(PresenterSize size) {
  if (size == size_) return;
  size_ = size;
  if (!swap_chain_ || !d2d_context_) return;
  release_drawing_surface();
  // Buffer count and format repeat those from init; only the size changes.
  swap_chain_->ResizeBuffers(2, static_cast<UINT>(size_.width), static_cast<UINT>(size_.height),
                             DXGI_FORMAT_B8G8R8A8_UNORM, 0);
  create_drawing_surface();
}

void DCompPresenter::present() {
  if (!swap_chain_ || !texture_ || !d3d_context_ || !dcomp_device_) return;
  ID3D11Resource* buffer = nullptr;
  if (FAILED(swap_chain_->GetBuffer(0, __uuidof(ID3D11Resource), reinterpret_cast<void**>(&buffer)))) return;
  // CopyResource needs equal sizes and formats, which init and resize arrange by using size_ for
  // both. The whole drawing is copied since the swap chain's buffers alternate and may hold an
  // older frame.
  d3d_context_->CopyResource(buffer, texture_);
  swap_chain_->Present(0, 0);
  dcomp_device_->Commit();
  // ResizeBuffers fails while a back buffer is still referenced, so the reference is not kept
  // between paints.
  buffer->Release();
}

void DCompPresenter::blit(HDC__* target, const PresenterRect&) {
  if (!surface_ || !target) return;
  HDC dc = nullptr;
  // FALSE asks for the surface's present content to be kept; TRUE would allow it to be discarded.
  if (FAILED(surface_->GetDC(FALSE, &dc))) return;
  // A constant alpha of 255 leaves the per-pixel alpha to decide, and AlphaBlend expects the
  // premultiplied colours that the texture holds.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(target, 0, 0, size_.width, size_.height, dc, 0, 0, size_.width, size_.height, blend);
  surface_->ReleaseDC(nullptr);
}
