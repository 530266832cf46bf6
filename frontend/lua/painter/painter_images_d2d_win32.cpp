// Images on a Direct2D target: a compatible bitmap render target of the image's size in pixels and
// device-independent pixels alike, taking the target's pixel format with premultiplied alpha,
// cleared to transparent or filled with decoded pixels.
#include "frontend/fatal_error.h"
#include "frontend/lua/painter/painter_d2d.h"

namespace LuaCore::Painter {

using Microsoft::WRL::ComPtr;

uint32_t D2DPainterTarget::max_bitmap_size() const { return target_->GetMaximumBitmapSize(); }

// Fills out only after the last step has succeeded, so a failing return leaves it untouched and
// names the call in failed.
int32_t D2DPainterTarget::create_image(uint32_t w, uint32_t h, const uint8_t* pbgra, PainterImageParts& out,
                                       const char*& failed) {
  ComPtr<ID2D1BitmapRenderTarget> image;
  // The same numbers serve as units and pixels: a 200 x 100 image is 200 x 100 units on 200 x 100
  // pixels, which is 96 dots per inch whatever the parent target uses.
  const D2D1_SIZE_F size{static_cast<float>(w), static_cast<float>(h)};
  const D2D1_SIZE_U pixels{w, h};
  HRESULT hr = target_->CreateCompatibleRenderTarget(&size, &pixels, nullptr,
                                                     D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, &image);
  if (FAILED(hr)) {
    failed = "ID2D1RenderTarget::CreateCompatibleRenderTarget";
    return hr;
  }
  runtime_assert(image != nullptr, "ID2D1RenderTarget::CreateCompatibleRenderTarget returned null");

  ComPtr<ID2D1Bitmap> source;
  if (pbgra) {
    const D2D1_BITMAP_PROPERTIES props{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
    hr = image->CreateBitmap(pixels, pbgra, w * 4, &props, &source);
    if (FAILED(hr)) {
      failed = "ID2D1RenderTarget::CreateBitmap";
      return hr;
    }
    runtime_assert(source != nullptr, "ID2D1RenderTarget::CreateBitmap returned null");
  }
  image->BeginDraw();
  // A new target's contents are undefined, so it is cleared even when pixels follow. DrawBitmap
  // blends over what is there, and over transparent black the premultiplied source comes out
  // unchanged.
  image->Clear(D2D1_COLOR_F{0, 0, 0, 0});
  if (source) {
    const D2D1_RECT_F dest{0, 0, size.width, size.height};
    image->DrawBitmap(source.Get(), dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
  }
  // Clear and DrawBitmap return no status; their errors surface here.
  hr = image->EndDraw();
  if (FAILED(hr)) {
    failed = "ID2D1BitmapRenderTarget::EndDraw";
    return hr;
  }
  // This bitmap is the target's own surface, not a copy, so what is later drawn through out.target
  // appears in out.bitmap.
  ComPtr<ID2D1Bitmap> bitmap;
  hr = image->GetBitmap(&bitmap);
  if (FAILED(hr)) {
    failed = "ID2D1BitmapRenderTarget::GetBitmap";
    return hr;
  }
  runtime_assert(bitmap != nullptr, "ID2D1BitmapRenderTarget::GetBitmap returned null");
  ComPtr<ID2D1RenderTarget> base;
  image.As(&base);
  out.target = std::make_unique<D2DPainterTarget>(std::move(base));
  out.bitmap = std::make_shared<D2DBitmap>(std::move(bitmap));
  return 0;
}

}  // namespace LuaCore::Painter
