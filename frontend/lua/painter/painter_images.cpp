// painter.new_image, painter.load_image, painter.decode_image and painter.image_formats.
#include "frontend/lua/painter/painter_images.h"

#include <lua.hpp>

#include <cmath>

#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_methods.h"

namespace LuaCore::Painter {

// Creates images for Lua, either blank or from encoded data. Files and byte strings go through the
// openers in image_decoders to a frame, whose size is checked against the realm's current target
// before its pixels are converted; the target then makes the image, which is pushed to Lua. Blank
// images skip the decoding. Many decoding failures return nil and a text, while failures to create
// the image are raised as errors. The create_image defined here refuses with E_NOTIMPL.
int32_t PainterTarget::create_image(uint32_t, uint32_t, const uint8_t*, PainterImageParts&, const char*& failed) {
  failed = "ID2D1RenderTarget::CreateCompatibleRenderTarget";
  return static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
}

namespace Detail {

namespace {

constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);

// The realm's current drawing target, the presenter made first if need be; else the module's errors.
PainterTarget& current_target(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "painter is unavailable outside a Lua realm");
  LuaRenderer& renderer = realm->renderer;
  renderer.ensure_presenter();
  if (renderer.target_stack.empty() || !renderer.target_stack.back()) luaL_error(L, "Direct2D renderer is unavailable");
  return *renderer.target_stack.back();
}

// Gives the script two results, nil and the text, so it can handle the failure without pcall.
int push_failure(lua_State* L, std::string_view label, int32_t hr) {
  lua_pushnil(L);
  const std::string text = format_hresult_error(label, hr);
  lua_pushlstring(L, text.data(), text.size());
  return 2;
}

// Makes the image on `target`; a failing call is the script's error with its text.
int push_new_image(lua_State* L, PainterTarget& target, uint32_t w, uint32_t h, const uint8_t* pixels) {
  PainterImageParts parts;
  // Set beforehand so the error has a label even if create_image fails without naming a call.
  const char* failed = "ID2D1RenderTarget::CreateCompatibleRenderTarget";
  const int32_t hr = target.create_image(w, h, pixels, parts, failed);
  if (hr < 0 || !parts.target || !parts.bitmap) {
    // Success with a part missing still counts as a failure and is reported as E_FAIL, 0x80004005.
    const std::string text = format_hresult_error(failed, hr < 0 ? hr : static_cast<int32_t>(0x80004005u));
    luaL_error(L, "%s", text.c_str());
  }
  push_image(L, std::move(parts.target), std::move(parts.bitmap), w, h);
  return 1;
}

// Takes over an opened image and decides how its failure reaches the script: open.raise selects an
// error instead of nil and a text.
int push_frame(lua_State* L, ImageOpen&& open) {
  if (!open.frame) {
    const char* label = open.label ? open.label : "WIC image decoding";
    if (!open.raise) return push_failure(L, label, open.hr);
    const std::string text = format_hresult_error(label, open.hr);
    luaL_error(L, "%s", text.c_str());
  }
  uint32_t w = 0, h = 0;
  const int32_t hr = open.frame->size(w, h);
  if (hr < 0) return push_failure(L, "IWICBitmapSource::GetSize", hr);
  if (w == 0 || h == 0) return push_failure(L, "IWICBitmapSource::GetSize", kEInvalidArg);
  PainterTarget& target = current_target(L);
  const uint32_t limit = target.max_bitmap_size();
  // Tested before the pixels are fetched, so an oversized image is not converted first. With a
  // limit of 16384, an image of 20000 by 10 fails on its width alone.
  if (limit == 0 || limit < w || limit < h)
    return push_failure(L, "image dimensions exceed the Direct2D bitmap limit", kEInvalidArg);
  std::vector<uint8_t> pixels;
  const char* label = kPixelConversion;
  const int32_t converted = open.frame->pixels(pixels, label);
  if (converted < 0) {
    // The label tells which step failed. If pixels() left it at the conversion, the script gets
    // nil and a text; a step it named itself is raised.
    if (std::string_view(label) == kPixelConversion) return push_failure(L, label, converted);
    const std::string text = format_hresult_error(label, converted);
    open.frame.reset();
    luaL_error(L, "%s", text.c_str());
  }
  // Four bytes per pixel with no row padding: 2 by 3 pixels must give 24 bytes. The cast widens
  // the product beyond 32 bits where size_t is larger.
  if (pixels.size() != static_cast<size_t>(w) * h * 4)
    return push_failure(L, "WIC pixel conversion", static_cast<int32_t>(0x80004005u));
  // The pixels are held in their own vector, so the frame can be released before the image is
  // made.
  open.frame.reset();
  return push_new_image(L, target, w, h, pixels.data());
}

}  // namespace

// Returned by mutable reference, so replacing an opener changes later loads throughout the
// program.
ImageDecoders& image_decoders() {
  static ImageDecoders d{platform_open_image_file, platform_open_image_bytes};
  return d;
}

// Rounds up, so 10.2 becomes 11, while 0 and -0.5 are refused. The negated test also refuses NaN,
// and the outputs stay untouched on false.
bool image_dimensions(double w, double h, uint32_t& out_w, uint32_t& out_h) {
  w = std::ceil(w);
  h = std::ceil(h);
  if (!(w > 0 && w <= 4294967295.0 && h > 0 && h <= 4294967295.0)) return false;
  out_w = static_cast<uint32_t>(w);
  out_h = static_cast<uint32_t>(h);
  return true;
}

int new_image(lua_State* L) {
  uint32_t w = 0, h = 0;
  if (!image_dimensions(luaL_checknumber(L, 1), luaL_checknumber(L, 2), w, h))
    return luaL_error(L, "image dimensions must be positive 32-bit integers");
  PainterTarget& target = current_target(L);
  const uint32_t limit = target.max_bitmap_size();
  if (limit == 0 || limit < w || limit < h) return luaL_error(L, "image dimensions exceed the Direct2D bitmap limit");
  return push_new_image(L, target, w, h, nullptr);
}

int load_image(lua_State* L) {
  const std::wstring path = check_wstring(L, 1);
  return push_frame(L, image_decoders().open_file(path));
}

int decode_image(lua_State* L) {
  size_t n = 0;
  const char* bytes = luaL_checklstring(L, 1, &n);
  // The upper bound is the largest length that fits in 32 bits.
  if (n == 0 || n > 4294967295ull) {
    lua_pushnil(L);
    lua_pushstring(L, "image data must be a non-empty string no larger than 4 GiB");
    return 2;
  }
  // The view borrows the Lua string, which stays alive as argument 1 during the call.
  return push_frame(L, image_decoders().open_bytes(std::string_view(bytes, n)));
}

int image_formats(lua_State* L) {
  static const char* const kFormats[] = {"bmp", "png", "ico", "jpeg", "gif", "tiff", "wdp"};
  // The 7 here and in the loop must follow the length of kFormats.
  lua_createtable(L, 7, 0);
  for (int i = 0; i < 7; ++i) {
    lua_pushstring(L, kFormats[i]);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

}  // namespace Detail

}  // namespace LuaCore::Painter
