#pragma once
// The drawing behind the wgui module: GDI and GDI+ calls on a realm renderer's back buffer, its
// GDI objects and text state, and its GDI+ images. The module has checked and converted every
// argument; these functions only draw. Natively there is nothing to draw on: every drawing call does
// nothing, no image loads and the window sizes are 0.
//
// Threads: the GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/lua/wgui/wgui_options.h"

class LuaRenderer;

namespace WguiGdi {

struct Point {
  int32_t x = 0, y = 0;
};
struct Size {
  int32_t width = 0, height = 0;
};

// Sets the renderer's flag that has its GDI overlay shown and composited.
void mark_used(LuaRenderer& r);

// Each replaces the renderer's object (none: the stock null brush or pen), deselecting the old one
// before deleting it.
void set_brush(LuaRenderer& r, std::optional<uint32_t> color);
void set_pen(LuaRenderer& r, std::optional<uint32_t> color, int32_t width);
// Pixels per inch of the back buffer, vertically.
int32_t dpi_y(LuaRenderer& r);
void set_font(LuaRenderer& r, const LuaCore::Wgui::FontSpec& spec);
void set_text_color(LuaRenderer& r, uint32_t color);
// None: transparent background, colour kept.
void set_background(LuaRenderer& r, std::optional<uint32_t> color);

void text(LuaRenderer& r, int32_t x, int32_t y, std::string_view text);
// `extended`: through the extended text-drawing call (wgui.drawtextalt).
void draw_text(LuaRenderer& r, const std::string& text, LuaCore::Wgui::TextRect rect, uint32_t flags,
               bool extended);
Size text_extent(LuaRenderer& r, std::string_view text);

void rect(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom, int32_t rw, int32_t rh);
void ellipse(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom);
void line(LuaRenderer& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void polygon(LuaRenderer& r, const Point* points, size_t count);
// An opaque fill of the GDI colour that leaves the background colour as it was.
void fill_rect(LuaRenderer& r, int32_t l, int32_t t, int32_t right, int32_t bottom, uint32_t color);
// GDI+ fills with an ARGB colour.
void fill_rect_alpha(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
void fill_ellipse_alpha(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
void fill_polygon_alpha(LuaRenderer& r, const Point* points, size_t count, uint32_t argb);

// The new image's index, or none when the file is not an image GDI+ reads.
std::optional<uint64_t> load_image(LuaRenderer& r, const std::string& path_utf8);
bool has_image(LuaRenderer& r, uint64_t index);
void delete_image(LuaRenderer& r, uint64_t index);
void delete_all_images(LuaRenderer& r);
// False when no encoder matches the path's extension or the save fails.
bool save_image(LuaRenderer& r, uint64_t index, const std::string& path_utf8);
Size image_size(LuaRenderer& r, uint64_t index);
void draw_image(LuaRenderer& r, uint64_t index, const LuaCore::Wgui::ImagePlacement& at);
// Copies the main window's client area into the loadscreen buffer and stores it as a new image.
uint64_t load_screen(LuaRenderer& r);
void reset_loadscreen(LuaRenderer& r);

void set_clip(LuaRenderer& r, int32_t x, int32_t y, int32_t w, int32_t h);
void reset_clip(LuaRenderer& r);

// The main window's client size (status bar included).
Size main_client_size();
// Gives the main window a client area of w × h, keeping its place and z-order, not activating it.
void resize_main_window(int32_t w, int32_t h);

}  // namespace WguiGdi
