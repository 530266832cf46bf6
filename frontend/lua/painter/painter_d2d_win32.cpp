// The Direct2D painter target.
#include "frontend/lua/painter/painter_d2d.h"

namespace LuaCore::Painter {

D2DPainterTarget::D2DPainterTarget(Microsoft::WRL::ComPtr<ID2D1RenderTarget> target) : target_(std::move(target)) {}
D2DPainterTarget::~D2DPainterTarget() = default;
void D2DPainterTarget::begin_draw() { target_->BeginDraw(); }
int32_t D2DPainterTarget::end_draw() { return target_->EndDraw(); }
void D2DPainterTarget::set_identity_transform() { target_->SetTransform(D2D1::Matrix3x2F::Identity()); }
float D2DPainterTarget::dpi_x() const {
  float x = 96, y = 96;
  target_->GetDpi(&x, &y);
  return x;
}
float D2DPainterTarget::dpi_y() const {
  float x = 96, y = 96;
  target_->GetDpi(&x, &y);
  return y;
}
bool D2DPainterTarget::has_effects() const { return effects_; }
std::string D2DPainterTarget::flush(const Detail::Recording&, LuaRenderer&) { return {}; }

namespace Detail {
int32_t create_platform_text_factory(std::shared_ptr<TextFactory>& out) {
  out.reset();
  return static_cast<int32_t>(0x80004001u);
}
}  // namespace Detail

}  // namespace LuaCore::Painter
