// No text engine here: a test puts its own factory into the renderer's cache.
#include "frontend/lua/painter/painter_text.h"

namespace LuaCore::Painter::Detail {

int32_t create_platform_text_factory(std::shared_ptr<TextFactory>& out) {
  out.reset();
  return static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
}

}  // namespace LuaCore::Painter::Detail
