// The wgui module: immediate GDI and GDI+ drawing into the calling script's back buffer. Each binding
// finds its realm, checks and converts its arguments here, then draws through WguiGdi.
#include <lua.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/wgui/wgui_color.h"
#include "frontend/lua/wgui/wgui_gdi.h"
#include "frontend/lua/wgui/wgui_options.h"
#include "frontend/loggers.h"

namespace LuaCore::Wgui {
namespace {

// Leaves one spare slot in the 256-element arrays that read_points fills.
constexpr lua_Integer k_max_points = 255;

// The renderer of the realm whose main state calls. A coroutine's stack is refused: the realm lookup
// would find its realm, but drawing from a coroutine the script may resume anywhere is not offered.
LuaRenderer& renderer(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  // luaL_error does not return, so a null realm never reaches the dereference below. Comparing the
  // state as well as the realm is what turns coroutines away.
  if (!realm || realm->state != L) luaL_error(L, "wgui functions must be called from the script's main thread");
  return realm->renderer;
}

// A number argument truncated toward zero to 32 bits.
int32_t num(lua_State* L, int arg) { return to_int32(luaL_checknumber(L, arg)); }
int32_t opt_num(lua_State* L, int arg, double def) { return to_int32(luaL_optnumber(L, arg, def)); }
// Unlike num, this keeps the low 32 bits instead of clamping: 4294967301 (2^32 + 5) becomes 5
// here, while num gives 2147483647.
int32_t integer(lua_State* L, int arg) { return static_cast<int32_t>(luaL_checkinteger(L, arg)); }

// A colour or text argument: a string (or a number, which Lua turns into one); missing is an error.
std::string_view text_arg(lua_State* L, int arg) {
  // The returned view points into Lua's own string, so it holds only while the argument stays on
  // the stack. The length comes from Lua, so embedded NULs are part of the view.
  size_t n = 0;
  const char* s = luaL_checklstring(L, arg, &n);
  return {s, n};
}
uint32_t gdi_color(lua_State* L, int arg) { return parse_color(text_arg(L, arg), false); }
uint32_t gdiplus_color(lua_State* L, int arg) { return parse_color(text_arg(L, arg), true); }

// Matches "null" in any letter case. Setting bit 0x20 turns 'N' (0x4E) into 'n' (0x6E) and leaves
// lower-case letters alone. The length test comes first, so the loop cannot read past the view.
bool is_null_name(std::string_view s) {
  if (s.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((s[i] | 0x20) != "null"[i]) return false;
  return true;
}

// Leaves one new table on top of the stack, which the calling binding hands back by returning 1.
// Each lua_setfield pops its value, so the table is at -2 both times.
void push_size(lua_State* L, WguiGdi::Size s) {
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, s.width);
  lua_setfield(L, -2, "width");
  lua_pushinteger(L, s.height);
  lua_setfield(L, -2, "height");
}

// Argument 1 as the index of an existing image.
uint64_t image_arg(lua_State* L, LuaRenderer& r) {
  // A negative index turns into a huge unsigned value here and is looked up as such.
  const auto idx = static_cast<uint64_t>(luaL_checkinteger(L, 1));
  if (!WguiGdi::has_image(r, idx)) luaL_error(L, "Argument #1: Image index doesn't exist");
  return idx;
}

// The points table at argument `arg`: fields 1 and 2 of each element as integers (0 when not one).
// Returns the count; more than 255 points raise without a script position.
size_t read_points(lua_State* L, int arg, std::array<WguiGdi::Point, 256>& out) {
  luaL_checktype(L, arg, LUA_TTABLE);
  // luaL_len honours a __len metamethod, while the lua_rawgeti calls below bypass __index, so a
  // proxy table can report a length whose elements read as nil and fail the table check.
  const lua_Integer n = luaL_len(L, arg);
  if (n > k_max_points) {
    lua_pushfstring(L, "wgui.polygon: too many points (%d > %d)", static_cast<int>(n), static_cast<int>(k_max_points));
    lua_error(L);
  }
  // A __len metamethod may return a negative number, which counts as no points.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  for (size_t i = 0; i < count; ++i) {
    lua_rawgeti(L, arg, static_cast<lua_Integer>(i + 1));
    luaL_checktype(L, -1, LUA_TTABLE);
    // With the element table on top, field 1 is read at -1. That push moves the table to -2, where
    // field 2 is read. The fields then lie at -2 and -1, and popping three values restores the
    // stack for the next round.
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    out[i] = {static_cast<int32_t>(lua_tointeger(L, -2)), static_cast<int32_t>(lua_tointeger(L, -1))};
    lua_pop(L, 3);
  }
  return count;
}

// Field `name` of the table at `index` as an integer (0 when missing or not one); `present` says
// whether it is not nil.
int32_t int_field(lua_State* L, int index, const char* name, bool* present = nullptr) {
  lua_getfield(L, index, name);
  // Taken from the raw value before conversion, so a field holding something that is not a number
  // still counts as present although its value is 0.
  if (present) *present = !lua_isnil(L, -1);
  const auto v = static_cast<int32_t>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  return v;
}

}  // namespace

int setbrush(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string_view c = text_arg(L, 1);
  // A null name passes an empty optional and skips parse_color. setpen and setbk accept the same
  // form, but setcolor does not and parses whatever string it gets.
  WguiGdi::set_brush(r, is_null_name(c) ? std::nullopt : std::optional(parse_color(c, false)));
  return 0;
}

int setpen(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string_view c = text_arg(L, 1);
  // The width may be left out or nil and is then 1; a fraction is cut off, so 2.9 gives 2.
  const int32_t width = opt_num(L, 2, 1);
  WguiGdi::set_pen(r, is_null_name(c) ? std::nullopt : std::optional(parse_color(c, false)), width);
  return 0;
}

int setcolor(lua_State* L) {
  LuaRenderer& r = renderer(L);
  WguiGdi::set_text_color(r, gdi_color(L, 1));
  return 0;
}

int setbk(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string_view c = text_arg(L, 1);
  WguiGdi::set_background(r, is_null_name(c) ? std::nullopt : std::optional(parse_color(c, false)));
  return 0;
}

int setfont(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const double size = luaL_checknumber(L, 1);
  const std::string face = luaL_optstring(L, 2, "MS Gothic");
  const std::string style = luaL_optstring(L, 3, "");
  // The size is in points, so the renderer's vertical resolution is needed to turn it into a pixel
  // height. font_spec does that and reads the style letters.
  WguiGdi::set_font(r, font_spec(size, WguiGdi::dpi_y(r), face, style));
  return 0;
}

int text(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t x = num(L, 1), y = num(L, 2);
  const std::string_view s = text_arg(L, 3);
  // Marking comes after the argument checks, so a call that raises on a bad argument leaves the
  // renderer unmarked. The other drawing bindings keep the same order.
  WguiGdi::mark_used(r);
  WguiGdi::text(r, x, y, s);
  return 0;
}

int drawtext(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string s(luaL_checkstring(L, 1));  // drawn up to its first NUL
  std::optional<TextRectFields> fields;
  // Anything but a table here is ignored without an error and leaves the fields empty, for which
  // text_layout supplies its unclipped default.
  if (lua_istable(L, 2)) {
    TextRectFields f;
    f.l = int_field(L, 2, "l");
    f.t = int_field(L, 2, "t");
    // Only r and w report their presence, because text_layout picks the rectangle's form by them:
    // r selects edges, w selects a size.
    f.r = int_field(L, 2, "r", &f.has_r);
    f.b = int_field(L, 2, "b");
    f.w = int_field(L, 2, "w", &f.has_w);
    f.h = int_field(L, 2, "h");
    fields = f;
  }
  std::optional<std::string_view> format;
  // Testing the type first keeps numbers out, which lua_tostring would otherwise accept and
  // convert in place. A number or nil therefore means no format.
  if (lua_type(L, 3) == LUA_TSTRING) format = lua_tostring(L, 3);
  const TextLayout layout = text_layout(fields, format);
  WguiGdi::mark_used(r);
  WguiGdi::draw_text(r, s, layout.rect, layout.flags, false);
  return 0;
}

int drawtextalt(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string s(luaL_checkstring(L, 1));
  // The flags come straight from the script and skip text_layout, so none of its default flags are
  // added. They precede the rectangle, whose left, top, right and bottom are arguments 3 to 6.
  const auto flags = static_cast<uint32_t>(luaL_checkinteger(L, 2));
  const TextRect rect{integer(L, 3), integer(L, 4), integer(L, 5), integer(L, 6)};
  WguiGdi::mark_used(r);
  WguiGdi::draw_text(r, s, rect, flags, true);
  return 0;
}

int gettextextent(lua_State* L) {
  LuaRenderer& r = renderer(L);
  // Measuring draws nothing, so the renderer is not marked as used.
  push_size(L, WguiGdi::text_extent(r, text_arg(L, 1)));
  return 1;
}

int rect(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t l = num(L, 1), t = num(L, 2), right = num(L, 3), bottom = num(L, 4);
  const int32_t rw = opt_num(L, 5, 0), rh = opt_num(L, 6, 0);
  WguiGdi::mark_used(r);
  WguiGdi::rect(r, l, t, right, bottom, rw, rh);
  return 0;
}

int fillrect(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t l = num(L, 1), t = num(L, 2), right = num(L, 3), bottom = num(L, 4);
  // Each channel keeps only its low 8 bits instead of being clamped: 256 becomes 0 and -1 becomes
  // 255.
  const uint32_t red = static_cast<uint32_t>(num(L, 5)) & 0xFF;
  const uint32_t green = static_cast<uint32_t>(num(L, 6)) & 0xFF;
  const uint32_t blue = static_cast<uint32_t>(num(L, 7)) & 0xFF;
  WguiGdi::mark_used(r);
  // GDI colours hold red in the lowest byte, so 255, 128, 0 packs to 0x0080FF.
  WguiGdi::fill_rect(r, l, t, right, bottom, red | green << 8 | blue << 16);
  return 0;
}

int fillrecta(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t x = num(L, 1), y = num(L, 2), w = num(L, 3), h = num(L, 4);
  // The colour is parsed in its GDI+ form here, unlike the plain GDI colour of setcolor and
  // setbrush.
  const uint32_t argb = gdiplus_color(L, 5);
  WguiGdi::mark_used(r);
  WguiGdi::fill_rect_alpha(r, x, y, w, h, argb);
  return 0;
}

int fillellipsea(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t x = num(L, 1), y = num(L, 2), w = num(L, 3), h = num(L, 4);
  const uint32_t argb = gdiplus_color(L, 5);
  WguiGdi::mark_used(r);
  WguiGdi::fill_ellipse_alpha(r, x, y, w, h, argb);
  return 0;
}

int fillpolygona(lua_State* L) {
  LuaRenderer& r = renderer(L);
  std::array<WguiGdi::Point, 256> points;
  const size_t n = read_points(L, 1, points);
  const auto a = static_cast<uint32_t>(luaL_checkinteger(L, 2)) & 0xFF;
  const auto red = static_cast<uint32_t>(luaL_checkinteger(L, 3)) & 0xFF;
  const auto green = static_cast<uint32_t>(luaL_checkinteger(L, 4)) & 0xFF;
  const auto blue = static_cast<uint32_t>(luaL_checkinteger(L, 5)) & 0xFF;
  WguiGdi::mark_used(r);
  // GDI+ order puts alpha in the top byte and blue in the lowest, the reverse of fillrect's red
  // and blue: 128, 255, 0, 0 packs to 0x80FF0000.
  WguiGdi::fill_polygon_alpha(r, points.data(), n, a << 24 | red << 16 | green << 8 | blue);
  return 0;
}

int loadimage(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string path = luaL_checkstring(L, 1);
  const auto idx = WguiGdi::load_image(r, path);
  // A failed load raises a Lua error, so a script that gets a return value has an index it can
  // pass to the other image functions.
  if (!idx) return luaL_error(L, "Couldn't find image '%s'", path.c_str());
  lua_pushinteger(L, static_cast<lua_Integer>(*idx));
  return 1;
}

int deleteimage(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const auto idx = static_cast<uint64_t>(luaL_checkinteger(L, 1));
  // Index 0 asks for all images, so it must be caught before image_arg, which would look it up as
  // a single image.
  if (idx == 0) {
    Loggers::view_or_default()->info("Deleting all images");
    WguiGdi::delete_all_images(r);
    return 0;
  }
  WguiGdi::delete_image(r, image_arg(L, r));
  return 0;
}

int saveimage(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const std::string path = check_string(L, 2);
  const uint64_t idx = image_arg(L, r);
  // A failed save is reported as false, not raised. A bad path or an unknown index still raises
  // above, the path being checked first.
  lua_pushboolean(L, WguiGdi::save_image(r, idx, path));
  return 1;
}

int drawimage(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const uint64_t idx = image_arg(L, r);
  // The image index is not counted, so the supported forms have 2, 3, 4 or 9 numbers.
  const int count = lua_gettop(L) - 1;
  std::array<double, 9> args{};
  // Other counts are left unread. That keeps a long argument list from running past the nine
  // slots, and lets image_placement report the wrong count before any complaint about an
  // argument's type.
  if (count == 2 || count == 3 || count == 4 || count == 9)
    for (int i = 0; i < count; ++i) args[static_cast<size_t>(i)] = luaL_checknumber(L, i + 2);
  const WguiGdi::Size size = WguiGdi::image_size(r, idx);
  ImagePlacement at;
  switch (image_placement(args.data(), count, size.width, size.height, at)) {
    case PlacementResult::wrong_count: return luaL_error(L, "Incorrect number of arguments");
    // An empty placement is a successful call that still marks the renderer as used, though
    // nothing is drawn.
    case PlacementResult::nothing: WguiGdi::mark_used(r); return 0;
    case PlacementResult::draw: break;
  }
  WguiGdi::mark_used(r);
  WguiGdi::draw_image(r, idx, at);
  return 0;
}

int loadscreen(lua_State* L) {
  LuaRenderer& r = renderer(L);
  lua_pushinteger(L, static_cast<lua_Integer>(WguiGdi::load_screen(r)));
  return 1;
}

int loadscreenreset(lua_State* L) {
  WguiGdi::reset_loadscreen(renderer(L));
  return 0;
}

int getimageinfo(lua_State* L) {
  LuaRenderer& r = renderer(L);
  push_size(L, WguiGdi::image_size(r, image_arg(L, r)));
  return 1;
}

int ellipse(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t l = num(L, 1), t = num(L, 2), right = num(L, 3), bottom = num(L, 4);
  WguiGdi::mark_used(r);
  WguiGdi::ellipse(r, l, t, right, bottom);
  return 0;
}

int polygon(lua_State* L) {
  LuaRenderer& r = renderer(L);
  std::array<WguiGdi::Point, 256> points;
  const size_t n = read_points(L, 1, points);
  WguiGdi::mark_used(r);
  WguiGdi::polygon(r, points.data(), n);
  return 0;
}

int line(lua_State* L) {
  LuaRenderer& r = renderer(L);
  const int32_t x1 = num(L, 1), y1 = num(L, 2), x2 = num(L, 3), y2 = num(L, 4);
  WguiGdi::mark_used(r);
  WguiGdi::line(r, x1, y1, x2, y2);
  return 0;
}

int info(lua_State* L) {
  // Called only for its check that the script's main thread is calling; the size returned is the
  // main window's, not the renderer's. resize does the same.
  renderer(L);
  push_size(L, WguiGdi::main_client_size());
  return 1;
}

int resize(lua_State* L) {
  renderer(L);
  const int32_t w = integer(L, 1), h = integer(L, 2);
  WguiGdi::resize_main_window(w, h);
  return 0;
}

int setclip(lua_State* L) {
  LuaRenderer& r = renderer(L);
  // These go through integer, so out-of-range values wrap where the drawing bindings would clamp
  // them.
  const int32_t x = integer(L, 1), y = integer(L, 2), w = integer(L, 3), h = integer(L, 4);
  WguiGdi::set_clip(r, x, y, w, h);
  return 0;
}

int resetclip(lua_State* L) {
  WguiGdi::reset_clip(renderer(L));
  return 0;
}

}  // namespace LuaCore::Wgui

namespace LuaCore::Modules {
using namespace LuaCore::Wgui;
// Maps the script-visible names to the bindings. The null pair must stay last, since Lua's
// registration functions stop at it.
const luaL_Reg wgui[] = {
    {"setbrush", setbrush},       {"setpen", setpen},
    {"setcolor", setcolor},       {"setbk", setbk},
    {"setfont", setfont},         {"text", text},
    {"drawtext", drawtext},       {"drawtextalt", drawtextalt},
    {"gettextextent", gettextextent}, {"rect", rect},
    {"fillrect", fillrect},       {"fillrecta", fillrecta},
    {"fillellipsea", fillellipsea}, {"fillpolygona", fillpolygona},
    {"loadimage", loadimage},     {"deleteimage", deleteimage},
    {"saveimage", saveimage},     {"drawimage", drawimage},
    {"loadscreen", loadscreen},   {"loadscreenreset", loadscreenreset},
    {"getimageinfo", getimageinfo}, {"ellipse", ellipse},
    {"polygon", polygon},         {"line", line},
    {"info", info},               {"resize", resize},
    {"setclip", setclip},         {"resetclip", resetclip},
    {nullptr, nullptr},
};
}  // namespace LuaCore::Modules
