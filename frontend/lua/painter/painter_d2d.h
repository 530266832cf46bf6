#pragma once
// The painter's Direct2D and DirectWrite bindings (Windows only): a painter target over a Direct2D
// render target whose flush replays onto it, the bitmap images and recordings hold, and the engine
// objects behind the text seam for the module functions that need them directly.
//
// Threads: GUI thread only.
#include <d2d1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include "frontend/lua/painter/painter_methods.h"
#include "frontend/lua/painter/painter_text.h"

namespace LuaCore::Painter {

class D2DBitmap : public PainterBitmap {
 public:
  explicit D2DBitmap(Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}
  ID2D1Bitmap* get() const { return bitmap_.Get(); }

 private:
  Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap_;
};

// A painter target over a render target (an image's bitmap render target, or any other), holding its
// own reference to it.
class D2DPainterTarget : public PainterTarget {
 public:
  explicit D2DPainterTarget(Microsoft::WRL::ComPtr<ID2D1RenderTarget> target);
  ~D2DPainterTarget() override;
  ID2D1RenderTarget* render_target() const { return target_.Get(); }

  void begin_draw() override;
  int32_t end_draw() override;
  void set_identity_transform() override;
  float dpi_x() const override;
  float dpi_y() const override;
  bool has_effects() const override;
  std::string flush(const Detail::Recording& recording, LuaRenderer& renderer) override;
  // Images (painter_images_d2d_win32.cpp).
  uint32_t max_bitmap_size() const override;
  int32_t create_image(uint32_t w, uint32_t h, const uint8_t* pbgra, PainterImageParts& out,
                       const char*& failed) override;

 private:
  Microsoft::WRL::ComPtr<ID2D1RenderTarget> target_;
  bool effects_ = false;
};

namespace Detail {

// Replays a finished recording onto a render target between its begin and end of drawing (what a
// painter target over Direct2D does in its flush); the text of the first failed call, or empty.
std::string replay_onto(ID2D1RenderTarget* target, const Recording& recording, LuaRenderer& renderer);

// The engine objects behind the text seam (the seam's objects on Windows are always these).
IDWriteFactory* dwrite_factory(TextFactory& factory);
IDWriteTextLayout* dwrite_layout(TextLayout& layout);
IDWriteTextFormat* dwrite_format(TextFormat& format);
// A seam layout over an engine layout the caller made.
std::shared_ptr<TextLayout> wrap_dwrite_layout(Microsoft::WRL::ComPtr<IDWriteTextLayout> layout);

}  // namespace Detail

}  // namespace LuaCore::Painter
