// painter.measure_text, painter.hittest_text_position and painter.hittest_text_index. Every engine
// call goes through the text seam; a failing one (often a script's value: a size of -1, a family the
// system lacks) is a Lua error of the calling script carrying the call's text, raised once the
// call's objects have been released.
#include "frontend/lua/painter/painter_module_text.h"

#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_formats.h"
#include "frontend/lua/painter/painter_text.h"
#include "frontend/lua/painter/painter_text_cache.h"
#include "frontend/lua/painter/painter_text_query.h"
#include "frontend/main_context.h"

namespace LuaCore::Painter::Detail {

namespace {

// The layout's lines: one call to learn the count (its result not examined), one to fill them.
std::vector<LineMetrics> line_metrics(TextLayout& layout) {
  uint32_t count = 0;
  // With no buffer, DirectWrite answers a layout that has lines with an insufficient-buffer error,
  // so checking this call would fail ordinary text. Only the count matters.
  layout.get_line_metrics(nullptr, 0, count);
  std::vector<LineMetrics> lines(count);
  if (count == 0) return lines;
  uint32_t actual = 0;
  check_call(layout.get_line_metrics(lines.data(), count, actual), "IDWriteTextLayout::GetLineMetrics");
  // Taking the smaller count drops unfilled entries and never adds blank ones.
  lines.resize(std::min(actual, count));
  return lines;
}

TextMetrics layout_metrics(TextLayout& layout) {
  TextMetrics m;
  check_call(layout.get_metrics(m), "IDWriteTextLayout::GetMetrics");
  return m;
}

// The fit of a fit hit test: the text scaled down into the options' box (identity without fit).
TextFit hit_test_fit(TextLayout& layout, const TextHitTestOptions& o) {
  if (!o.fit) return {};
  const TextMetrics m = layout_metrics(layout);
  // The width with trailing whitespace is used, so spaces at a line's end also take up room in the
  // fitted box.
  return fit_text(m.width_including_trailing_whitespace, m.height, o.w, o.h, o.align_x, o.align_y);
}

void push_measurement(lua_State* L, const TextMeasurement& m) {
  lua_createtable(L, 0, 5);
  set_number_field(L, "w", m.width);
  set_number_field(L, "h", m.height);
  set_integer_field(L, "line_count", m.line_count);
  set_number_field(L, "baseline", m.baseline);
  set_boolean_field(L, "truncated", m.truncated != 0);
}

}  // namespace

// Arguments first become a cache key; the realm's cache is asked next, and only a miss builds a
// layout. Hit and miss both end in push_measurement, so the script gets the same table shape.
int measure_text(lua_State* L) {
  TextMeasurementKey key;
  key.text = check_wstring(L, 1);
  key.style = check_text_style(L, 2);
  TextMeasureLimits limits;
  std::string wrap_keyword = "none";
  if (!lua_isnoneornil(L, 3)) {
    luaL_checktype(L, 3, LUA_TTABLE);
    lua_getfield(L, 3, "w");
    if (!lua_isnil(L, -1)) {
      limits.w = to_float(luaL_checknumber(L, -1));
      limits.has_w = true;
    }
    lua_getfield(L, 3, "h");
    if (!lua_isnil(L, -1)) {
      limits.h = to_float(luaL_checknumber(L, -1));
      limits.has_h = true;
    }
    // The default depends on the width read above, so "w" must be read first: {w=100} wraps by
    // word, while {h=50} does not wrap.
    wrap_keyword = get_string_field(L, 3, "wrap", limits.has_w ? "word" : "none");
    lua_getfield(L, 3, "max_lines");
    if (!lua_isnil(L, -1)) limits.max_lines = luaL_checkinteger(L, -1);
    // Drops the field values that the lua_getfield calls left on the stack.
    lua_settop(L, 3);
  }
  if (!wrap_from_keyword(wrap_keyword, key.wrap)) luaL_error(L, "invalid text wrap mode '%s'", wrap_keyword.c_str());
  limits.wrap_none = wrap_keyword == "none";
  // Every limit that can change the result has to be in the key, or two different calls would
  // share one entry. The has_ flags tell an absent limit from one given with the default's value.
  key.max_width = limits.w;
  key.max_height = limits.h;
  key.max_lines = limits.max_lines;
  key.has_width = limits.has_w;
  key.has_height = limits.has_h;

  // Stays null when no realm is found; the text is then measured without caching. Otherwise the
  // realm's cache is made on first use, and this copy of the pointer keeps it alive during the
  // call.
  std::shared_ptr<TextMeasurementCache> cache;
  if (LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L)) {
    auto& slot = realm->renderer.text_measurement_cache;
    if (!slot) slot = std::make_shared<TextMeasurementCache>(kTextCacheCapacity);
    cache = slot;
    // The hit points to a cached measurement, so it is turned into a Lua table at once, before
    // anything else touches the cache.
    if (const TextMeasurement* hit = cache->get(key)) {
      push_measurement(L, *hit);
      return 1;
    }
  }
  // The factory, format and layout live inside the lambda, so they are released before a failure
  // becomes a Lua error.
  const TextMeasurement m = lua_call_steps(L, [&] {
    auto factory = get_text_factory(L);
    auto format = create_text_format(*factory, key.style);
    check_call(format->set_word_wrapping(key.wrap), "IDWriteTextFormat::SetWordWrapping");
    std::shared_ptr<TextLayout> layout;
    const uint32_t length = text_length(key.text);
    // Only the width limit shapes the layout. The height stays unbounded, and limits.h is applied
    // later by measure_from_metrics.
    const int32_t hr = factory->create_text_layout(key.text, length, *format, limits.w, kUnboundedExtent, layout);
    check_object(hr, layout.get(), "IDWriteFactory::CreateTextLayout");
    // Has to come before the metrics are read, so that they reflect the decorated layout.
    apply_text_decorations(*layout, key.style, length);
    const TextMetrics metrics = layout_metrics(*layout);
    return measure_from_metrics(metrics, line_metrics(*layout), limits);
  });
  // A failed measurement has already raised its error, so only finished results are stored.
  if (cache) cache->put(key, m);
  push_measurement(L, m);
  return 1;
}

// The text is read in two encodings: the wide form feeds the layout, and the UTF-8 form turns the
// UTF-16 position found back into the script's index.
int hittest_text_position(lua_State* L) {
  const std::string utf8 = check_string(L, 1);
  const std::wstring text = check_wstring(L, 1);
  const float x = to_float(luaL_checknumber(L, 2));
  const float y = to_float(luaL_checknumber(L, 3));
  const TextStyle style = check_text_style(L, 4);
  const TextHitTestOptions o = parse_hit_test_options(L, 5);
  const std::shared_ptr<TextLayout> layout = create_hit_test_layout(L, text, style, o);
  const uint32_t n = text_length(text);

  // Plain values carry the answer out of the guarded steps, and the Lua table is built after them.
  struct Result {
    int64_t index;
    uint32_t line;
    bool inside;
  };
  const Result r = lua_call_steps(L, [&] {
    const TextFit fit = hit_test_fit(*layout, o);
    float px = x, py = y;
    if (fit.usable) {
      // Undoes the fit to get from box to layout coordinates: with ox 10 and scale 0.5, x = 60
      // becomes 100. hittest_text_index applies the opposite mapping.
      px = (x - fit.ox) / fit.scale;
      py = (y - fit.oy) / fit.scale;
    }
    TextPointHit hit;
    if (g_main_ctx.is_wine) {
      // The platform's own point hit test is missing there; this one asks only position queries.
      auto query = [&](uint32_t pos, float& qx, float& qy, HitTestMetrics& m) {
        return layout->hit_test_text_position(pos, false, qx, qy, m);
      };
      // With fit, px and py are already in unscaled layout coordinates, where the o.w by o.h box
      // does not apply.
      const float bw = o.fit ? kUnboundedExtent : o.w;
      const float bh = o.fit ? kUnboundedExtent : o.h;
      check_call(hit_test_text_layout_point(query, n, px, py, bw, bh, hit), "hit_test_text_layout_point");
    } else {
      int32_t trailing = 0, inside = 0;
      check_call(layout->hit_test_point(px, py, trailing, inside, hit.metrics), "IDWriteTextLayout::HitTestPoint");
      hit.trailing = trailing != 0;
      hit.inside = inside != 0;
    }
    bool inside = hit.inside;
    // Tests the script's own x and y, not the unfitted point. Points exactly on the box's edge
    // still count, and clipping can only turn inside off.
    if (o.clip && (x < 0 || y < 0 || x > o.w || y > o.h)) inside = false;
    uint32_t p = std::min(hit.metrics.text_position, n);
    // A trailing hit moves past the whole cluster, but never past the text: with n = 5, position 4
    // and length 2 give 5. Since p is at most n, comparing with n - p cannot wrap around, as p +
    // length could.
    if (hit.trailing) p = hit.metrics.length > n - p ? n : p + hit.metrics.length;
    return Result{index_of_utf16_position(utf8, p), line_of_position(line_metrics(*layout), p), inside};
  });
  lua_createtable(L, 0, 3);
  set_integer_field(L, "index", r.index);
  set_integer_field(L, "line", r.line);
  set_boolean_field(L, "inside", r.inside);
  return 1;
}

// The index is checked and converted before style, options and layout are handled, so an index
// inside a multi-byte character is refused early.
int hittest_text_index(lua_State* L) {
  const std::string utf8 = check_string(L, 1);
  const std::wstring text = check_wstring(L, 1);
  const lua_Integer index = luaL_checkinteger(L, 2);
  const Utf16Position pos = utf16_position_of_index(utf8, index);
  if (pos.error == TextIndexError::OutOfRange) luaL_error(L, "text index is out of range");
  if (pos.error == TextIndexError::NotBoundary) luaL_error(L, "text index must be at a UTF-8 codepoint boundary");
  const TextStyle style = check_text_style(L, 3);
  const TextHitTestOptions o = parse_hit_test_options(L, 4);
  const std::shared_ptr<TextLayout> layout = create_hit_test_layout(L, text, style, o);

  struct Result {
    float x, y;
    uint32_t line;
  };
  const Result r = lua_call_steps(L, [&] {
    float x = 0, y = 0;
    HitTestMetrics m;
    // Passing false asks for the leading edge of the character at this position.
    check_call(layout->hit_test_text_position(pos.position, false, x, y, m), "IDWriteTextLayout::HitTestTextPosition");
    const TextFit fit = hit_test_fit(*layout, o);
    if (fit.usable) {
      // Takes the layout point into the fitted box: x = 100 with scale 0.5 and ox 10 gives 60.
      x = x * fit.scale + fit.ox;
      y = y * fit.scale + fit.oy;
    }
    return Result{x, y, line_of_position(line_metrics(*layout), pos.position)};
  });
  lua_createtable(L, 0, 3);
  set_number_field(L, "x", r.x);
  set_number_field(L, "y", r.y);
  set_integer_field(L, "line", r.line);
  return 1;
}

}  // namespace LuaCore::Painter::Detail
