// wgui drawing for real: scripts draw into their renderer's back buffer, which is composited with the
// colour key into a 32-bit DIB pre-filled green, and the test reads its pixels.
#include <windows.h>
// GDI+ needs the COM declarations that the lean Windows header leaves out.
#include <objbase.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "tests/lua/support/fake_core.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/png_writer.h"

using namespace lua_test;

namespace {

// The size of both the window's client area and the DIB. The scripts below check 160 and 120 as
// literals, so they must change together with these.
constexpr int k_w = 160, k_h = 120;
constexpr uint32_t k_green = 0x00FF00, k_red = 0xFF0000, k_blue = 0x0000FF;  // as the DIB holds them: 0xRRGGBB

// A 32-bit top-down DIB section and its DC.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  uint32_t* px = nullptr;
  Dib() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = k_w;
    // A negative height puts the top row first in memory, so pixel (x, y) is px[y * k_w + x]; rows
    // of 32-bit pixels need no padding.
    bi.bmiHeader.biHeight = -k_h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    px = static_cast<uint32_t*>(bits);
    dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    // Green stands for "nothing drawn here": whatever the compositing leaves transparent keeps
    // this value.
    for (int i = 0; i < k_w * k_h; ++i) px[i] = k_green;
  }
  // The DC goes first because GDI does not delete a bitmap while it is selected into a DC.
  ~Dib() {
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // The mask drops the top byte, which carries no colour, so results compare equal to the
  // constants above.
  uint32_t at(int x, int y) const { return px[y * k_w + x] & 0xFFFFFF; }
  // Pixels that are not green inside (or, `outside`, outside) the rectangle.
  int count_drawn(int l, int t, int r, int b, bool outside) const {
    int n = 0;
    for (int y = 0; y < k_h; ++y)
      for (int x = 0; x < k_w; ++x) {
        const bool in = x >= l && x < r && y >= t && y < b;
        // The right and bottom edges are exclusive, and `in != outside` picks the wanted side. A
        // pixel that was drawn in pure green is not counted.
        if (in != outside && at(x, y) != k_green) ++n;
      }
    return n;
  }
};

// Gives each test a hidden window as the main window, with GDI+ running, on top of the fake core.
// The previous window handle is put back afterwards, as it lives in a global.
struct LuaWguiDrawTest : FakeCoreHost {
  HWND window = nullptr;
  HWND saved_hwnd = nullptr;
  ULONG_PTR gdiplus_token = 0;

  // GDI+ and the window are in place before the base set-up runs. WS_POPUP has no border or
  // caption, so the client area is exactly 160 by 120.
  void SetUp() override {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&gdiplus_token, &in, nullptr);
    saved_hwnd = g_main_ctx.hwnd;
    window = CreateWindowExW(0, L"STATIC", L"wgui test", WS_POPUP, 0, 0, k_w, k_h, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    g_main_ctx.hwnd = window;
    FakeCoreHost::SetUp();
  }
  // Undoes SetUp in reverse order. GDI+ is shut down last because its objects must not be used or
  // destroyed after that.
  void TearDown() override {
    FakeCoreHost::TearDown();
    g_main_ctx.hwnd = saved_hwnd;
    DestroyWindow(window);
    Gdiplus::GdiplusShutdown(gdiplus_token);
  }

  // Every realm's overlays composited as capture composites them: the colour key transparent.
  static void composite(const Script&, Dib& dib) { LuaRendererManager::get_instance().blit_all(dib.dc); }

  // Runs `code` in the realm's main state; the error text, or empty.
  static std::string exec(const Script& s, const std::string& code) {
    lua_State* L = s.realm->state;
    if (luaL_dostring(L, code.c_str()) == LUA_OK) return {};
    // Copied before the pop, since Lua may free the string once it is off the stack.
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }

  // An 8 × 4 bitmap file: the left half red, the right half blue.
  std::string write_image() {
    const int w = 8, h = 4;
    // 54 bytes are the 14-byte file header plus the 40-byte info header; with 8 * 4 pixels of 4
    // bytes the file is 182 bytes long.
    std::vector<uint8_t> file(54 + w * h * 4);
    // Uses memcpy because offsets such as 2 and 54 are not multiples of 4.
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // Negative for rows stored top first, as in the DIB above.
    put32(22, static_cast<uint32_t>(-h));
    // One plane and 32 bits per pixel; the header fields left at zero include the compression,
    // which means plain pixels.
    file[26] = 1, file[28] = 32;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) put32(54 + (y * w + x) * 4, x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    const auto p = dir / "halves.bmp";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    // Forward slashes, because the path is pasted into a quoted Lua string, where a backslash
    // would start an escape.
    return p.generic_string();
  }
};

// One script draws all the shapes in separate places, and each check reads a pixel well inside one
// of them. fillrect takes two corners, while fillrecta and fillellipsea take a corner and a size,
// so the ellipse is centred on (50, 50).
TEST_F(LuaWguiDrawTest, FillsEraseAndBlendWithTheColourKey) {
  auto s = run(
      "wgui.fillrect(10, 10, 20, 20, 255, 0, 0)\n"
      "wgui.fillrect(30, 10, 40, 20, 255, 0, 0)\n"
      "wgui.fillrect(30, 10, 40, 20, 255, 0, 255)\n"   // erases
      "wgui.fillrect(50, 10, 60, 20, 511, 0, 0)\n"     // 511 reads as 255
      "wgui.fillrecta(10, 40, 10, 10, '#FF000080')\n"  // half red over the colour key
      "wgui.fillellipsea(40, 40, 20, 20, 'blue')\n"
      "wgui.setbrush('#00f') wgui.setpen('null') wgui.rect(70, 10, 80, 20)\n"
      "wgui.setpen('#f00', 1) wgui.line(70, 40, 90, 40)\n");
  expect_clean(s);
  Dib dib;
  composite(s, dib);
  EXPECT_EQ(dib.at(15, 15), k_red);
  EXPECT_EQ(dib.at(50, 50), k_blue);
  EXPECT_EQ(dib.at(100, 100), k_green);
  EXPECT_EQ(dib.at(35, 15), k_green);
  EXPECT_EQ(dib.at(55, 15), k_red);
  EXPECT_EQ(dib.at(75, 15), k_blue);
  EXPECT_EQ(dib.at(80, 40), k_red);
  // Alpha 0x80 is 128 of 255. Over the magenta key, red stays 255 and blue becomes 255 * 127 / 255
  // = 127. The result no longer equals the key, so it is composited as an opaque pixel. The
  // tolerance of 4 allows for rounding in the blend.
  const uint32_t mix = dib.at(15, 45);  // opaque: red and magenta, half each
  EXPECT_EQ(mix >> 16, 0xFFu);
  EXPECT_EQ((mix >> 8) & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>(mix & 0xFF), 127, 4);
}

TEST_F(LuaWguiDrawTest, TextIsClippedOnlyToAWholeRectangle) {
  auto s = run(
      "wgui.setfont(14, 'Arial', 'b') wgui.setcolor('black')\n"
      "wgui.drawtext('WWWW WWWW WWWW', {l = 5, t = 5})\n"
      "wgui.drawtext('WWWW WWWW WWWW', {l = 5, t = 90, w = 20, h = 10})\n"
      "local e = wgui.gettextextent('WW') ext_w, ext_h = e.width, e.height\n");
  expect_clean(s);
  Dib dib;
  composite(s, dib);
  EXPECT_GT(dib.count_drawn(25, 0, k_w, 80, false), 0) << "unclipped text reaches past x 25";
  EXPECT_GT(dib.count_drawn(5, 90, 25, 100, false), 0) << "clipped text draws inside";
  // Counts the whole band from row 80 down and subtracts the rectangle's own pixels, so what
  // remains was drawn outside it. The first text starts at y 5 and has to stay above row 80 for
  // this to hold.
  EXPECT_EQ(dib.count_drawn(0, 80, k_w, k_h, false) - dib.count_drawn(5, 90, 25, 100, false), 0)
      << "nothing outside the 20 x 10 rectangle";
  EXPECT_GT(global_int(s, "ext_w"), 10);
  EXPECT_GT(global_int(s, "ext_h"), 10);
}

TEST_F(LuaWguiDrawTest, PolygonsUpTo255Points) {
  // The points alternate between two places on a diagonal; replacing the first with (10, 60) gives
  // the shape an area. 255 points are accepted and 256 raise an error with both numbers.
  auto s = run(
      "local function pts(n) local t = {} for i = 1, n do t[i] = i % 2 == 0 and {10, 10} or {60, 60} end\n"
      "  t[1] = {10, 60} return t end\n"
      "wgui.setbrush('red') wgui.setpen('red')\n"
      "wgui.polygon(pts(255))\n"
      "local ok, err = pcall(wgui.polygon, pts(256)) check(err, 'wgui.polygon: too many points (256 > 255)', '256')\n"
      "wgui.fillpolygona({{100, 10}, {150, 10}, {150, 60}, {100, 60}}, 255, 0, 0, 255)\n");
  expect_clean(s);
  Dib dib;
  composite(s, dib);
  EXPECT_GT(dib.count_drawn(0, 0, 70, 70, false), 0);
  // The colour arguments 255, 0, 0, 255 come out blue, not red: the first number is the alpha,
  // followed by red, green and blue.
  EXPECT_EQ(dib.at(125, 35), k_blue);
}

TEST_F(LuaWguiDrawTest, ImagesLoadDrawSaveAndDelete) {
  const std::string img = write_image();
  const std::string png = (dir / "out.PNG").generic_string();
  // Image numbers start at 2 and are not reused: after deleteimage(0) removes them all, the next
  // load gives 3, the reloaded PNG takes 4 and the screen copy 5.
  auto s = run(
      "local img = '" + img + "'\n"
      "local a = wgui.loadimage(img) check(a, 2, 'first image')\n"
      "local info = wgui.getimageinfo(a) check(info.width, 8, 'w') check(info.height, 4, 'h')\n"
      "wgui.drawimage(a, 0, 0)\n"
      "wgui.drawimage(a, 0, 10, 2)\n"                             // 16 x 8
      "wgui.drawimage(a, 0, 30, 0)\n"                             // scale 0: nothing
      "wgui.drawimage(a, 0, 40, 10, 0)\n"                         // height 0: nothing
      "wgui.drawimage(a, 20, 40, 16, 8, 0, 0, 8, 4, 720.5)\n"     // unrotated
      "wgui.drawimage(a, 50, 40, 16, 8, 0, 0, 8, 4, 180)\n"       // halves swapped
      "raises(function() wgui.drawimage(a, 0, 0, 1, 1, 1) end, 'Incorrect number of arguments', '6 args')\n"
      "wgui.deleteimage(0)\n"
      "raises(function() wgui.getimageinfo(a) end, \"Image index doesn't exist\", 'deleted')\n"
      "local b = wgui.loadimage(img) check(b, 3, 'after deleting all')\n"
      "check(wgui.saveimage(b, '" + png + "'), true, 'save .PNG')\n"
      "check(wgui.saveimage(b, '" + (dir / "noext").generic_string() + "'), false, 'no extension')\n"
      "local c = wgui.loadimage('" + png + "') check(wgui.getimageinfo(c).width, 8, 'round trip')\n"
      "local ls = wgui.loadscreen() check(ls, 5, 'loadscreen index')\n"
      "check(wgui.getimageinfo(ls).width, 160, 'loadscreen width') check(wgui.getimageinfo(ls).height, 120, 'height')\n"
      "wgui.loadscreenreset()\n");
  expect_clean(s);
  std::ifstream f(dir / "out.PNG", std::ios::binary);
  char sig[4] = {};
  f.read(sig, 4);
  // A PNG file begins with a non-letter byte followed by "PNG", hence the skip of one. It shows
  // that the upper-case extension still selected the PNG format.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  Dib dib;
  composite(s, dib);
  EXPECT_EQ(dib.at(1, 1), k_red);
  EXPECT_EQ(dib.at(6, 1), k_blue);
  // Scale 2 at (0, 10) makes the image 16 by 8, so its blue half covers x 8 to 15.
  EXPECT_EQ(dib.at(14, 12), k_blue);
  EXPECT_EQ(dib.count_drawn(0, 30, 16, 40, false), 0);
  EXPECT_EQ(dib.at(22, 44), k_red);
  EXPECT_EQ(dib.at(34, 44), k_blue);
  // Turned by 180 degrees within x 50 to 65, so blue is now on the left and red on the right, the
  // reverse of the pair at x 22 and 34.
  EXPECT_EQ(dib.at(52, 44), k_blue);
  EXPECT_EQ(dib.at(64, 44), k_red);
}

TEST_F(LuaWguiDrawTest, ReplacedObjectsAreDeleted) {
  auto s = run("wgui.setbrush('red') wgui.setpen('blue', 3) wgui.setfont(12, 'Arial')\n"
               "wgui.rect(0, 0, 10, 10) wgui.text(0, 20, 'x')\n");
  expect_clean(s);
  LuaRenderer& r = s.realm->renderer;
  // Raw handles are kept because the renderer's fields will hold the new objects after the next
  // script.
  HGDIOBJ brush = r.brush, pen = r.pen, font = r.font;
  EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(exec(s, "wgui.setbrush('blue') wgui.setpen('null') wgui.setfont(10)"), "");
  // GetObjectType returns 0 for a handle that no longer names an object, which is how the deletion
  // shows.
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GetObjectType(font), 0u);
}

TEST_F(LuaWguiDrawTest, OnlyDrawingShowsTheLayer) {
  struct Case {
    const char* code;
    bool used;
  };
  const Case cases[] = {
      {"wgui.setbrush('red') wgui.setpen('red') wgui.setcolor('red') wgui.setbk('red') wgui.setfont(9)", false},
      {"wgui.setclip(0, 0, 5, 5) wgui.resetclip() wgui.gettextextent('x') wgui.info()", false},
      {"wgui.fillellipsea(0, 0, 5, 5, 'red')", true},
      {"wgui.line(0, 0, 5, 5)", true},
      {"wgui.text(0, 0, '')", true},
  };
  // Each case has its own run and reads the flag from that run's renderer. Setting colours,
  // clipping and measuring leave it false, while drawing sets it even for an empty string.
  for (const Case& c : cases) {
    auto s = run(c.code);
    expect_clean(s);
    EXPECT_EQ(s.realm->renderer.gdi_layer_used, c.used) << c.code;
  }
}

TEST_F(LuaWguiDrawTest, DemoPictureOfASquareTextAndAnImage) {
  const std::string img = write_image();
  auto s = run(
      "wgui.fillrect(10, 10, 50, 50, 255, 0, 0)\n"
      "wgui.setfont(16, 'Arial', 'b') wgui.setcolor('white') wgui.text(60, 15, 'wgui')\n"
      "wgui.drawimage(wgui.loadimage('" + img + "'), 60, 60, 64, 32)\n"
      "check(wgui.info().width, 160, 'client width')\n");
  expect_clean(s);
  Dib dib;
  composite(s, dib);
  EXPECT_EQ(dib.at(30, 30), k_red);
  // The 8 by 4 image is stretched to 64 by 32 at (60, 60), so red covers x 60 to 91 and blue x 92
  // to 123.
  EXPECT_EQ(dib.at(70, 70), k_red);
  EXPECT_EQ(dib.at(110, 70), k_blue);
  EXPECT_GT(dib.count_drawn(60, 10, 160, 50, false), 0);
  // Copies the DIB's 160 * 120 * 4 = 76800 bytes as they lie in memory, blue first, for the PNG
  // writer.
  std::vector<uint8_t> bgra(reinterpret_cast<const uint8_t*>(dib.px),
                            reinterpret_cast<const uint8_t*>(dib.px) + k_w * k_h * 4);
  EXPECT_TRUE(view_host::write_png(OVERLAY_DEMO_OUTPUT, k_w, k_h, bgra));
}

}  // namespace
