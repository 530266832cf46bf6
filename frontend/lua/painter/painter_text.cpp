// Text formats and layouts over the text seam, the keyword tables and the hit-test option table.
#include "frontend/lua/painter/painter_text.h"

#include <lua.hpp>

#include <cmath>
#include <limits>

#include "frontend/fatal_error.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_text_cache.h"

namespace LuaCore::Painter::Detail {

// Builds text formats and layouts by calling the engine through TextFactory, and turns Lua option
// tables into the values those calls take. Each engine result goes through check_call or
// check_object with the name of the call, so a failure carries that label. A format always comes
// first, because the layout is made from it; decorations and trimming are then set on the finished
// layout. Drawn runs go through create_run_layout, hit tests through parse_hit_test_options and
// then create_hit_test_layout. Both use the same format and decoration helpers.
void check_object(int32_t hr, const void* object, std::string_view label) {
  check_call(hr, label);
  if (!object) runtime_assert(false, std::string(label) + " returned null");
}

void raise_call_error(lua_State* L, const std::string& text) {
  // Lua copies the bytes by length, so the error value does not depend on `text` afterwards and
  // zero bytes in it survive.
  lua_pushlstring(L, text.data(), text.size());
  lua_error(L);
  std::abort();  // lua_error does not return
}

std::shared_ptr<TextFactory> get_text_factory(LuaRenderer& renderer) {
  if (!renderer.text_factory_cache) renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
  auto& cache = *renderer.text_factory_cache;
  // A factory already placed in the cache is used as it is, which is how a test's own factory
  // takes effect.
  if (!cache.factory) {
    std::shared_ptr<TextFactory> made;
    const int32_t hr = create_platform_text_factory(made);
    check_object(hr, made.get(), "DWriteCreateFactory");
    // Stored only after the check has passed, so a failed attempt leaves the slot empty and the
    // next call tries again.
    cache.factory = std::move(made);
  }
  return cache.factory;
}

std::shared_ptr<TextFactory> get_text_factory(lua_State* L) {
  if (LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L)) return get_text_factory(realm->renderer);
  // Without a realm there is no cache to fill, so each such call makes a factory that lives only
  // as long as its users hold it.
  std::shared_ptr<TextFactory> own;
  const int32_t hr = create_platform_text_factory(own);
  check_object(hr, own.get(), "DWriteCreateFactory");
  return own;
}

std::unique_ptr<TextFormat> create_text_format(TextFactory& factory, const TextStyle& style) {
  std::unique_ptr<TextFormat> format;
  const int32_t hr = factory.create_text_format(style, format);
  check_object(hr, format.get(), "IDWriteFactory::CreateTextFormat");
  if (style.has_line_height) {
    const float spacing = style.size * style.line_height;
    check_call(format->set_line_spacing(spacing, 0.8f * spacing), "IDWriteTextFormat::SetLineSpacing");
  }
  return format;
}

std::unique_ptr<TextFormat> create_aligned_format(TextFactory& factory, const TextStyle& style, uint32_t align_x,
                                                  uint32_t align_y, uint32_t wrap) {
  // These settings must be on the format before a layout is made, since a DirectWrite layout takes
  // its starting alignment and wrapping from it.
  auto format = create_text_format(factory, style);
  check_call(format->set_text_alignment(align_x), "IDWriteTextFormat::SetTextAlignment");
  check_call(format->set_paragraph_alignment(align_y), "IDWriteTextFormat::SetParagraphAlignment");
  check_call(format->set_word_wrapping(wrap), "IDWriteTextFormat::SetWordWrapping");
  return format;
}

void apply_text_decorations(TextLayout& layout, const TextStyle& style, uint32_t length) {
  const TextRange range{0, length};
  if (style.underline) check_call(layout.set_underline(range), "IDWriteTextLayout::SetUnderline");
  if (style.strikethrough) check_call(layout.set_strikethrough(range), "IDWriteTextLayout::SetStrikethrough");
  // Skipping the call at 0 keeps text without letter spacing working on engines that lack the
  // second interface.
  if (style.letter_spacing != 0.0f) {
    bool missing = false;
    // The spacing is passed as the trailing amount, so the extra room comes after each character
    // and not before it.
    const int32_t hr = layout.set_character_spacing(0, style.letter_spacing, 0, range, missing);
    check_call(hr, missing ? "IDWriteTextLayout1 is unsupported by this DirectWrite version (letter spacing)"
                           : "IDWriteTextLayout1::SetCharacterSpacing");
  }
}

void apply_ellipsis_trimming(TextFactory& factory, TextFormat& format, TextLayout& layout) {
  // The sign wrapper is destroyed on return, so a set_trimming implementation must itself keep
  // whatever the layout needs later.
  std::unique_ptr<TrimmingSign> sign;
  const int32_t hr = factory.create_ellipsis_trimming_sign(format, sign);
  check_object(hr, sign.get(), "IDWriteFactory::CreateEllipsisTrimmingSign");
  check_call(layout.set_trimming(*sign), "IDWriteTextLayout::SetTrimming");
}

uint32_t text_length(const std::wstring& text) {
  // Clamped because a plain cast would wrap: a length of 0x100000000 would become 0.
  return text.size() > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(text.size());
}

namespace {

std::shared_ptr<TextLayout> make_layout(TextFactory& factory, const std::wstring& text, TextFormat& format, float w,
                                        float h) {
  std::shared_ptr<TextLayout> layout;
  const int32_t hr = factory.create_text_layout(text, text_length(text), format, w, h, layout);
  check_object(hr, layout.get(), "IDWriteFactory::CreateTextLayout");
  return layout;
}

}  // namespace

std::shared_ptr<TextLayout> create_run_layout(TextFactory& factory, const TextLayoutKey& key, TextFormat* style_format) {
  // Declared outside the branch so that a format made here outlives the trimming step below, which
  // still uses it.
  std::unique_ptr<TextFormat> own;
  TextFormat* format = style_format;
  // A fit run ignores `style_format`, as that one may carry alignments which would shift text
  // inside the unbounded box.
  if (key.fit || !format) {
    own = create_aligned_format(factory, key.style, key.fit ? kAlignLeading : key.align_x,
                                key.fit ? kParagraphNear : key.align_y, key.wrap);
    format = own.get();
  }
  auto layout = make_layout(factory, key.text, *format, key.width, key.height);
  apply_text_decorations(*layout, key.style, text_length(key.text));
  if (key.ellipsis) apply_ellipsis_trimming(factory, *format, *layout);
  return layout;
}

bool wrap_from_keyword(std::string_view k, uint32_t& out) {
  // The comma expression stores the value and then returns true; without a match `out` is left
  // untouched.
  if (k == "word") return out = kWrapWord, true;
  if (k == "none") return out = kWrapNone, true;
  if (k == "character") return out = kWrapCharacter, true;
  return false;
}

bool align_x_from_keyword(std::string_view k, uint32_t& out) {
  if (k == "left") return out = kAlignLeading, true;
  if (k == "right") return out = kAlignTrailing, true;
  if (k == "center") return out = kAlignCenter, true;
  if (k == "justify") return out = kAlignJustified, true;
  return false;
}

bool align_y_from_keyword(std::string_view k, uint32_t& out) {
  if (k == "top") return out = kParagraphNear, true;
  if (k == "bottom") return out = kParagraphFar, true;
  if (k == "center") return out = kParagraphCenter, true;
  return false;
}

bool is_overflow_keyword(std::string_view k) { return k == "clip" || k == "ellipsis" || k == "visible"; }

namespace {

// Field `name` of the table at `index` as a string, `def` when absent (Lua's own type error otherwise).
std::string string_field(lua_State* L, int index, const char* name, const char* def) {
  lua_getfield(L, index, name);
  std::string v;
  if (lua_isnil(L, -1)) {
    v = def;
  } else {
    size_t n = 0;
    // A number is accepted too and is converted on the stack copy, so the script's table does not
    // change.
    const char* s = luaL_checklstring(L, -1, &n);
    // Copied before the pop, because Lua may collect the string once nothing refers to it.
    v.assign(s, n);
  }
  lua_pop(L, 1);
  return v;
}

bool bool_field(lua_State* L, int index, const char* name, bool def) {
  lua_getfield(L, index, name);
  // Lua truth applies: 0 and an empty string count as true, and only nil selects the default.
  const bool v = lua_isnil(L, -1) ? def : lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return v;
}

}  // namespace

TextHitTestOptions parse_hit_test_options(lua_State* L, int arg) {
  TextHitTestOptions o;
  if (lua_isnoneornil(L, arg)) return o;
  // Made absolute so that the index names the same slot whatever is pushed later.
  arg = lua_absindex(L, arg);
  luaL_checktype(L, arg, LUA_TTABLE);
  lua_getfield(L, arg, "w");
  if (!lua_isnil(L, -1)) {
    o.w = to_float(luaL_checknumber(L, -1));
    o.has_w = true;
  }
  lua_pop(L, 1);
  lua_getfield(L, arg, "h");
  if (!lua_isnil(L, -1)) o.h = to_float(luaL_checknumber(L, -1));
  lua_pop(L, 1);
  // The default depends on `w`, so that field must be read first: {w=200} wraps by word, {h=50}
  // does not wrap. The keyword itself is checked later, in create_hit_test_layout.
  o.wrap = string_field(L, arg, "wrap", o.has_w ? "word" : "none");
  o.overflow = string_field(L, arg, "overflow", "clip");
  if (!is_overflow_keyword(o.overflow)) luaL_error(L, "invalid text overflow mode '%s'", o.overflow.c_str());
  o.clip = bool_field(L, arg, "clip", true);
  o.fit = bool_field(L, arg, "fit", false);
  const std::string ax = string_field(L, arg, "align_x", "left");
  if (!align_x_from_keyword(ax, o.align_x)) luaL_error(L, "invalid horizontal text alignment '%s'", ax.c_str());
  const std::string ay = string_field(L, arg, "align_y", "top");
  if (!align_y_from_keyword(ay, o.align_y)) luaL_error(L, "invalid vertical text alignment '%s'", ay.c_str());
  return o;
}

std::shared_ptr<TextLayout> create_hit_test_layout(lua_State* L, const std::wstring& text, const TextStyle& style,
                                                   const TextHitTestOptions& options) {
  uint32_t wrap = 0;
  // Checked before any engine object is made, so a bad keyword costs no engine call.
  if (!wrap_from_keyword(options.wrap, wrap)) luaL_error(L, "invalid text wrap mode '%s'", options.wrap.c_str());
  return lua_call_steps(L, [&] {
    // Fit text is laid out at its natural size from the top left. Centered in the unbounded width
    // it would start near 5,000,000.
    const float w = options.fit ? kUnboundedExtent : options.w;
    const float h = options.fit ? kUnboundedExtent : options.h;
    auto factory = get_text_factory(L);
    auto format = create_aligned_format(*factory, style, options.fit ? kAlignLeading : options.align_x,
                                        options.fit ? kParagraphNear : options.align_y, wrap);
    auto layout = make_layout(*factory, text, *format, w, h);
    apply_text_decorations(*layout, style, text_length(text));
    // A fit layout has no real edge to overflow, so it gets no ellipsis.
    if (options.overflow == "ellipsis" && !options.fit) apply_ellipsis_trimming(*factory, *format, *layout);
    return layout;
  });
}

}  // namespace LuaCore::Painter::Detail
