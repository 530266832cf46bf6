// Natively there is no back buffer to draw on: the module's checks run, the drawing does nothing.
#include "frontend/lua/wgui/wgui_gdi.h"

namespace WguiGdi {

// The renderer is not read or changed here or in the functions below.
void mark_used(LuaRenderer&) {}
void set_brush(LuaRenderer&, std::optional<uint32_t>) {}
void set_pen(LuaRenderer&, std::optional<uint32_t>, int32_t) {}
// A non-zero value keeps font arithmetic meaningful: 12 points at 96 pixels per inch come to 12 *
// 96 / 72 = 16 pixels.
int32_t dpi_y(LuaRenderer&) { return 96; }
void set_font(LuaRenderer&, const LuaCore::Wgui::FontSpec&) {}
void set_text_color(LuaRenderer&, uint32_t) {}
void set_background(LuaRenderer&, std::optional<uint32_t>) {}
void text(LuaRenderer&, int32_t, int32_t, std::string_view) {}
void draw_text(LuaRenderer&, const std::string&, LuaCore::Wgui::TextRect, uint32_t, bool) {}
// Text of any length measures 0 × 0.
Size text_extent(LuaRenderer&, std::string_view) { return {}; }
void rect(LuaRenderer&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void ellipse(LuaRenderer&, int32_t, int32_t, int32_t, int32_t) {}
void line(LuaRenderer&, int32_t, int32_t, int32_t, int32_t) {}
void polygon(LuaRenderer&, const Point*, size_t) {}
void fill_rect(LuaRenderer&, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void fill_rect_alpha(LuaRenderer&, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void fill_ellipse_alpha(LuaRenderer&, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void fill_polygon_alpha(LuaRenderer&, const Point*, size_t, uint32_t) {}
// No index is handed out, which agrees with has_image denying every index.
std::optional<uint64_t> load_image(LuaRenderer&, const std::string&) { return std::nullopt; }
bool has_image(LuaRenderer&, uint64_t) { return false; }
void delete_image(LuaRenderer&, uint64_t) {}
void delete_all_images(LuaRenderer&) {}
bool save_image(LuaRenderer&, uint64_t, const std::string&) { return false; }
// An unknown index gives 0 × 0 here, whereas the Windows lookup throws for one.
Size image_size(LuaRenderer&, uint64_t) { return {}; }
void draw_image(LuaRenderer&, uint64_t, const LuaCore::Wgui::ImagePlacement&) {}
// The 0 refers to no stored image: has_image(0) is still false afterwards.
uint64_t load_screen(LuaRenderer&) { return 0; }
void reset_loadscreen(LuaRenderer&) {}
void set_clip(LuaRenderer&, int32_t, int32_t, int32_t, int32_t) {}
void reset_clip(LuaRenderer&) {}
Size main_client_size() { return {}; }
// Unlike on Windows, the calling thread is not checked.
void resize_main_window(int32_t, int32_t) {}

}  // namespace WguiGdi
