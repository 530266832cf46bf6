// The painter's text caches (LRU order, capacity, float keys) and the text steps over a fake engine:
// formats with line spacing, decorations, run layouts with trimming, the hit-test option table.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <limits>
#include <string>

#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_text.h"
#include "frontend/lua/painter/painter_text_cache.h"
#include "tests/lua/support/painter_fakes.h"

using namespace LuaCore::Painter::Detail;
using namespace painter_fakes;

namespace {

TextLayoutKey key(const std::wstring& text, float width = 100) {
  TextLayoutKey k;
  k.text = text;
  k.width = width;
  k.height = 20;
  return k;
}

std::shared_ptr<TextLayout> layout_tag(int serial) {
  auto l = std::make_shared<FakeTextLayout>();
  l->serial = serial;
  return l;
}
// A miss comes back from the cache as null and reads as -1, so serials have to be non-negative.
int tag_of(const std::shared_ptr<TextLayout>* v) { return v ? static_cast<FakeTextLayout&>(**v).serial : -1; }

}  // namespace

TEST(LuaPainterTextCacheTest, LeastRecentlyUsedGoesFirstAndGetPromotes) {
  TextLayoutCache cache(kTextCacheCapacity);
  for (int i = 0; i < 2048; ++i) cache.put(key(std::to_wstring(i)), layout_tag(i));
  EXPECT_EQ(cache.size(), 2048u);
  EXPECT_EQ(tag_of(cache.get(key(L"0"))), 0);  // now the most recent
  cache.put(key(L"new"), layout_tag(9999));
  EXPECT_EQ(cache.size(), 2048u);
  EXPECT_EQ(tag_of(cache.get(key(L"1"))), -1) << "the least recently used was evicted";
  EXPECT_EQ(tag_of(cache.get(key(L"0"))), 0);
  EXPECT_EQ(tag_of(cache.get(key(L"new"))), 9999);
  EXPECT_EQ(tag_of(cache.get(key(L"2"))), 2);
  // Replacing keeps one entry and moves it to the front.
  cache.put(key(L"3"), layout_tag(33));
  EXPECT_EQ(cache.size(), 2048u);
  EXPECT_EQ(tag_of(cache.get(key(L"3"))), 33);

  // Evicted, replaced and destroyed values all reach the callback.
  std::string seen;
  {
    TextMeasurementCache m(2, [&](TextMeasurement& v) { seen += std::to_string(static_cast<int>(v.width)) + " "; });
    TextMeasurementKey a, b, c;
    a.text = L"a";
    b.text = L"b";
    c.text = L"c";
    m.put(a, {1});
    m.put(b, {2});
    m.put(a, {3});  // replaces 1
    m.put(c, {4});  // evicts b (2)
    EXPECT_EQ(m.get(b), nullptr);
    // This lookup also moves a in front of c, so destruction, which runs from the most recent
    // entry, reports a (3) before c (4). Without it the string would end in "4 3".
    EXPECT_EQ(m.get(a)->width, 3);
  }
  EXPECT_EQ(seen, "1 2 3 4 ") << "destroyed from the most recent";

  TextMeasurementCache none(0);
  none.put(TextMeasurementKey{}, {1});
  EXPECT_EQ(none.size(), 0u);
}

TEST(LuaPainterTextCacheTest, FloatFieldsCompareWithEquality) {
  TextLayoutCache cache(8);
  cache.put(key(L"z", 0.0f), layout_tag(1));
  EXPECT_EQ(tag_of(cache.get(key(L"z", -0.0f))), 1) << "+0 and -0 are one key";
  cache.put(key(L"z", -0.0f), layout_tag(2));
  EXPECT_EQ(cache.size(), 1u);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  cache.put(key(L"n", nan), layout_tag(3));
  cache.put(key(L"n", nan), layout_tag(4));
  EXPECT_EQ(cache.size(), 3u) << "each NaN key is a new entry";
  // NaN is not equal to itself, so even a key with the same bits misses, and no lookup can reach
  // such an entry.
  EXPECT_EQ(cache.get(key(L"n", nan)), nullptr);
  // Eight new keys in eight slots push out z and both NaN entries, so eviction must not depend on
  // finding the old key by equality.
  for (int i = 0; i < 8; ++i) cache.put(key(std::to_wstring(i)), layout_tag(10 + i));
  EXPECT_EQ(cache.size(), 8u) << "NaN entries age out like any other";

  TextMeasurementKey a, b;
  a.text = b.text = L"m";
  a.style.letter_spacing = 0.0f;
  b.style.letter_spacing = -0.0f;
  // Keys that compare equal must hash equal, or a lookup would search the wrong bucket. The two
  // zeros therefore need one hash although their bits differ.
  EXPECT_EQ(text_key_hash(a), text_key_hash(b));
  b.max_lines = 1;
  // Unequal keys may share a hash in general; this pair shows that max_lines takes part in it.
  EXPECT_NE(text_key_hash(a), text_key_hash(b));
}

TEST(LuaPainterTextTest, FormatsAndDecorationsFollowTheStyle) {
  auto engine = std::make_shared<FakeTextEngine>();
  FakeTextFactory factory(engine);
  TextStyle s;
  s.size = 20;
  s.line_height = 1.5f;
  s.has_line_height = 1;
  auto format = create_text_format(factory, s);
  // The spacing is size times line height, 20 * 1.5 = 30, and the baseline is 0.8 of that, 24.
  EXPECT_EQ(engine->log, "CreateTextFormat(20,400)\nSetLineSpacing(30,24)\n");

  struct Case {
    uint8_t underline, strike;
    float spacing;
    const char* want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 5 in the logs is the length passed to apply_text_decorations. -0.0f equals 0 and so asks
  // for no spacing, while NaN is unequal to 0 and goes through to the call.
  const Case cases[] = {
      {0, 0, 0, ""},  // letter spacing 0 never asks for the second interface
      {1, 1, -0.0f, "SetUnderline(5)\nSetStrikethrough(5)\n"},
      {0, 0, 2, "QueryInterface(IDWriteTextLayout1)\nSetCharacterSpacing(0,2,0,5)\n"},
      {0, 0, nan, "QueryInterface(IDWriteTextLayout1)\nSetCharacterSpacing(0,nan,0,5)\n"},
  };
  for (const auto& c : cases) {
    FakeTextLayout layout;
    layout.e = engine;
    engine->log.clear();
    TextStyle d;
    d.underline = c.underline;
    d.strikethrough = c.strike;
    d.letter_spacing = c.spacing;
    apply_text_decorations(layout, d, 5);
    EXPECT_EQ(engine->log, c.want) << c.spacing;
  }

  // A run layout with an ellipsis trims by the sign of its format; a fit run has a format of its own.
  TextLayoutKey k = key(L"abc");
  k.ellipsis = 1;
  k.align_x = kAlignCenter;
  engine->log.clear();
  auto l = create_run_layout(factory, k, format.get());
  // The key asks for centre, but no alignment call is logged: a layout that is not fitted takes
  // the passed format as it stands.
  EXPECT_EQ(engine->log, "CreateTextLayout(3,100,20)\nCreateEllipsisTrimmingSign\nSetTrimming\n");
  k.ellipsis = 0;
  k.fit = 1;
  engine->log.clear();
  l = create_run_layout(factory, k, format.get());
  // The fit run does not use the passed format, as size 12 instead of 20 shows. Its own format
  // gets alignment 0 although the key still says centre.
  EXPECT_EQ(engine->log,
            "CreateTextFormat(12,400)\nSetTextAlignment(0)\nSetParagraphAlignment(0)\nSetWordWrapping(0)\n"
            "CreateTextLayout(3,100,20)\n");

  // Makes the fake's SetLineSpacing fail with this code. The style still has a line height, so the
  // call is reached, and its failure has to surface as an exception naming the interface and
  // method.
  engine->fail["SetLineSpacing"] = kEInvalidArg;
  try {
    create_text_format(factory, s);
    ADD_FAILURE() << "no error";
  } catch (const PainterCallError& e) {
    EXPECT_EQ(std::string(e.what()), format_hresult_error("IDWriteTextFormat::SetLineSpacing", kEInvalidArg));
  }
}

namespace {

int parse_options(lua_State* L) {
  const TextHitTestOptions o = parse_hit_test_options(L, 1);
  lua_pushfstring(L, "w=%f h=%f has_w=%d wrap=%s overflow=%s clip=%d fit=%d ax=%d ay=%d", static_cast<double>(o.w),
                  static_cast<double>(o.h), o.has_w, o.wrap.c_str(), o.overflow.c_str(), o.clip, o.fit,
                  static_cast<int>(o.align_x), static_cast<int>(o.align_y));
  return 1;
}

int hit_test_layout(lua_State* L) {
  const TextHitTestOptions o = parse_hit_test_options(L, 1);
  create_hit_test_layout(L, L"abc", TextStyle{}, o);
  return 0;
}

// Pushes f first, then compiles and runs the argument expression, so that its value lands on top
// of f as the single argument. Only f runs protected; the expression itself must not raise.
std::string call(lua_State* L, lua_CFunction f, const char* arg) {
  lua_pushcfunction(L, f);
  if (luaL_loadstring(L, (std::string("return ") + arg).c_str()) != LUA_OK) return lua_tostring(L, -1);
  lua_call(L, 0, 1);
  const int status = lua_pcall(L, 1, 1, 0);
  // The one result asked for is padded with nil when f returns none, as hit_test_layout does.
  // lua_tostring gives null for nil, hence the fallback to an empty text.
  std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return (status == LUA_OK ? "" : "error: ") + out;
}

}  // namespace

TEST(LuaPainterTextTest, HitTestOptionsTakeTheirDefaultsAndRefuseUnknownKeywords) {
  lua_State* L = luaL_newstate();
  struct Case {
    const char* arg;
    const char* want;
  };
  // Giving w sets has_w and turns the default wrap from none to word. 1e300 is beyond the range of
  // float and arrives as inf. Keywords are matched with their case, so 'Clip' is refused.
  const Case cases[] = {
      {"nil", "w=10000000.0 h=10000000.0 has_w=0 wrap=none overflow=clip clip=1 fit=0 ax=0 ay=0"},
      {"{}", "w=10000000.0 h=10000000.0 has_w=0 wrap=none overflow=clip clip=1 fit=0 ax=0 ay=0"},
      {"{w = 100}", "w=100.0 h=10000000.0 has_w=1 wrap=word overflow=clip clip=1 fit=0 ax=0 ay=0"},
      {"{w = 1e300, h = 5, wrap = 'character', overflow = 'ellipsis', clip = false, fit = true, align_x = 'justify', align_y = 'center'}",
       "w=inf h=5.0 has_w=1 wrap=character overflow=ellipsis clip=0 fit=1 ax=3 ay=2"},
      {"{overflow = 'Clip'}", "error: invalid text overflow mode 'Clip'"},
      {"{align_x = 'middle'}", "error: invalid horizontal text alignment 'middle'"},
      {"{align_y = 'Top'}", "error: invalid vertical text alignment 'Top'"},
      {"5", "error: bad argument #1"},
  };
  for (const auto& c : cases) {
    const std::string got = call(L, parse_options, c.arg);
    // The argument error goes on with further text after the number, so this case compares just
    // the start; rfind from position 0 is a prefix test.
    if (std::string(c.want).rfind("error: bad", 0) == 0)
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << c.arg << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.arg;
  }
  // The wrap keyword is checked when the layout is made; with no realm the layout gets a factory of
  // its own. Natively there is none: the failure is the script's error, not the end.
  EXPECT_EQ(call(L, hit_test_layout, "{wrap = 'Word'}"), "error: invalid text wrap mode 'Word'");
#ifdef _WIN32
  EXPECT_EQ(call(L, hit_test_layout, "{w = 100}"), "");
#else
  EXPECT_EQ(call(L, hit_test_layout, "{w = 100}"),
            "error: " + format_hresult_error("DWriteCreateFactory", kENotImpl));
#endif
  lua_close(L);
}
