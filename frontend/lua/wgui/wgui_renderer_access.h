#pragma once
// The renderer's wgui state as the Windows drawing code uses it, by reference and with its Windows
// types. Windows only.
#include <windows.h>
// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objbase.h>

#include <gdiplus.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

class LuaRenderer;

namespace WguiGdi::Access {

using ImageMap = std::unordered_map<uint64_t, std::unique_ptr<Gdiplus::Bitmap>>;

HDC dc(LuaRenderer& r);
HDC loadscreen_dc(LuaRenderer& r);
std::pair<int, int> size(LuaRenderer& r);
HBRUSH& brush(LuaRenderer& r);
HPEN& pen(LuaRenderer& r);
HFONT& font(LuaRenderer& r);
COLORREF& text_color(LuaRenderer& r);
COLORREF& background_color(LuaRenderer& r);
int& background_mode(LuaRenderer& r);
ImageMap& images(LuaRenderer& r);
uint64_t& image_counter(LuaRenderer& r);
void mark_used(LuaRenderer& r);
void reset_loadscreen(LuaRenderer& r);

}  // namespace WguiGdi::Access
