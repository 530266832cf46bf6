// Without Windows a renderer has no windows, buffers or GDI objects: only its size and its presenter
// (a test's) exist.
#include "frontend/lua/lua_renderer.h"

void LuaImageDeleter::operator()(Gdiplus::Bitmap*) const noexcept {}

LuaRenderer::LuaRenderer() = default;

void LuaRenderer::create_platform() { size = size_for_client(1, 1, std::nullopt); }

void LuaRenderer::destroy_platform() { presenter.reset(); }

void LuaRenderer::resize_platform() {}

void LuaRenderer::reset_loadscreen_buffer() {}

std::unique_ptr<Presenter> Presenters::make(int) { return nullptr; }
