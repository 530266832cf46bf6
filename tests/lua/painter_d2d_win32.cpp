// Painter replay onto Direct2D and DirectWrite: scripts paint through a Direct2D DC render target
// bound to a 32-bit DIB, and the test reads the pixels back. Text uses "DejaVu Sans" (the platform's
// text engine here sees only the fonts the system's font configuration offers). Values a script gets
// wrong (a tint the platform cannot apply, a font it lacks for a fit run) are that script's errors.
// The last test writes painter-demo.png into the build folder: a circle, text, a decoded image and
// its nine-slice.
#include <d2d1.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/lua/painter/painter_d2d.h"
#include "frontend/lua/painter/painter_text_cache.h"
#include "frontend/lua/presenters_win32.h"
#include "tests/lua/support/d2d_surface.h"
#include "tests/lua/support/dib_presenter.h"
#include "tests/lua/support/painter_host.h"
#include "tests/support/test_paths.h"

using Microsoft::WRL::ComPtr;
using namespace LuaCore::Painter;

namespace {

constexpr int kW = 160, kH = 120;

struct Surface : painter_test::D2DSurface {
  Surface() : D2DSurface(kW, kH) {}
};

Surface* g_surface = nullptr;

// An image the way the painter module makes one: a compatible bitmap target, cleared.
// 32-bit BGRA pixels, w x h, as a PNG file through the platform's imaging codecs.
bool write_png_pixels(const uint32_t* bits, UINT w, UINT h, const std::wstring& path) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) ||
      FAILED(wic->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
      FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(w, h)))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  return SUCCEEDED(frame->SetPixelFormat(&format)) &&
         SUCCEEDED(
             frame->WritePixels(h, w * 4, w * h * 4, reinterpret_cast<BYTE*>(const_cast<uint32_t*>(bits)))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

// ptest.demo_png(): the bytes of a 24 x 24 PNG, yellow with a blue 8 x 8 centre, for the demo to decode.
int demo_png(lua_State* L) {
  std::vector<uint32_t> pixels(24 * 24, 0xffffcc00u);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) pixels[y * 24 + x] = 0xff0044ffu;
  const auto path = test_paths::scratch_dir("painter-d2d-demo") / "demo.png";
  if (!write_png_pixels(pixels.data(), 24, 24, path.wstring())) return luaL_error(L, "no demo PNG");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  lua_pushlstring(L, bytes.data(), bytes.size());
  return 1;
}

int d2d_image(lua_State* L) {
  const auto w = static_cast<uint32_t>(luaL_checkinteger(L, 1));
  const auto h = static_cast<uint32_t>(luaL_checkinteger(L, 2));
  ComPtr<ID2D1BitmapRenderTarget> rt;
  const D2D1_SIZE_F size{static_cast<float>(w), static_cast<float>(h)};
  const D2D1_SIZE_U pixels{w, h};
  if (FAILED(g_surface->target->CreateCompatibleRenderTarget(
          &size, &pixels, nullptr, D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, &rt)))
    return luaL_error(L, "no image target");
  rt->BeginDraw();
  rt->Clear(D2D1_COLOR_F{0, 0, 0, 0});
  rt->EndDraw();
  ComPtr<ID2D1Bitmap> bitmap;
  rt->GetBitmap(&bitmap);
  ComPtr<ID2D1RenderTarget> base;
  rt.As(&base);
  Detail::push_image(L, std::make_unique<D2DPainterTarget>(base), std::make_shared<D2DBitmap>(bitmap), w, h);
  return 1;
}

struct PainterD2DTest : painter_test::PainterHost {
  Surface surface;
  void SetUp() override {
    PainterHost::SetUp();
    ASSERT_TRUE(surface.target) << "no DC render target";
    g_surface = &surface;
    static const luaL_Reg funcs[] = {{"d2d_image", d2d_image}, {"demo_png", demo_png}, {nullptr, nullptr}};
    extra_funcs = funcs;
    LuaRenderer::presenter_maker() = [this](int) {
      return std::unique_ptr<Presenter>(new painter_test::DibPresenter(surface));
    };
  }
  void TearDown() override {
    PainterHost::TearDown();
    g_surface = nullptr;
  }
};

}  // namespace

TEST_F(PainterD2DTest, ShapesClipsAndClears) {
  auto s = run(R"lua(
    ptest.scope(function()
      local p = painter.current()
      p:clear("#ffffff")
      p:circle({x = 10, y = 10, w = 40, h = 40})
      p:fill("#ff0000")
      -- a clear between clips fills everything, and the clips hold for what follows
      p:clip({x = 100, y = 0, w = 60, h = 60})
      p:clip({x = 100, y = 0, w = 30, h = 30})
      p:clear("#00ff00")
      p:rect({x = 0, y = 0, w = 160, h = 120})
      p:fill("#0000ff")
    end)
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(surface.at(30, 30), 0x00ff00u) << "the clear after the circle filled everything";
  EXPECT_EQ(surface.at(110, 10), 0x0000ffu) << "the fill inside both clips";
  EXPECT_EQ(surface.at(140, 10), 0x00ff00u) << "outside the inner clip";
  EXPECT_EQ(surface.at(110, 100), 0x00ff00u);

  auto c = run(R"lua(
    ptest.scope(function()
      local p = painter.current()
      p:clear("#ffffff")
      p:circle({x = 10, y = 10, w = 40, h = 40})
      p:fill("#ff0000")
    end)
  )lua");
  ASSERT_FALSE(c.error) << *c.error;
  EXPECT_EQ(surface.at(30, 30), 0xff0000u) << "red inside";
  for (auto [x, y] : {std::pair{11, 11}, {48, 11}, {11, 48}, {48, 48}})
    EXPECT_EQ(surface.at(x, y), 0xffffffu) << "box corner " << x << "," << y << " unchanged";
}

TEST_F(PainterD2DTest, TextDarkensOnlyItsBoxAndBadValuesAreTheScriptsErrors) {
  auto s = run(R"lua(
    ptest.scope(function()
      local p = painter.current()
      p:clear("#ffffff")
      p:text("HELLO", {x = 10, y = 10, w = 100, h = 30}, {family = "DejaVu Sans", size = 20})
      p:fill("#000000")
    end)
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  int dark = 0, outside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool in_box = x >= 10 && x < 110 && y >= 10 && y < 40;
      if (surface.at(x, y) != 0xffffffu) (in_box ? dark : outside)++;
    }
  EXPECT_GT(dark, 50) << "the text drew";
  EXPECT_EQ(outside, 0) << "and nothing outside its box";

  // Both scopes fail with their labels; the realm goes on painting.
  auto e = run(R"lua(
    local img = ptest.d2d_image(8, 8)
    img:paint(function(q) q:clear("#ff0000") end)
    -- Where the platform cannot tint or lay out the default family, the scope fails with the label;
    -- where it can, the scope simply draws.
    local function ok_or(name, e, label)
      if e ~= "no error" then has(name, e, label .. " failed (HRESULT 0x") end
    end
    ok_or("tint", err(ptest.scope, function()
      local p = painter.current()
      p:clip({x = 0, y = 0, w = 50, h = 50})
      p:image(img, {x = 0, y = 0, w = 8, h = 8}, {tint = "#00ff00"})
    end), "ID2D1DeviceContext::CreateEffect")
    ok_or("fit text in the default family", err(ptest.scope, function()
      local p = painter.current()
      p:text("fit", {x = 0, y = 0, w = 20, h = 10}, {fit = true})
      p:fill("#000000")
    end), "IDWriteTextLayout::GetMetrics")
    check("next frame", err(ptest.scope, function()
      local p = painter.current()
      p:clear("#ffffff")
      p:image(img, {x = 20, y = 20, w = 16, h = 16})
    end), "no error")
    done()
  )lua");
  ASSERT_FALSE(e.error) << *e.error;
  EXPECT_EQ(surface.at(28, 28), 0xff0000u) << "the image drew after the failed scopes";
  EXPECT_EQ(surface.at(5, 5), 0xffffffu);
}

namespace {

// The surface as a PNG through the platform's imaging codecs.
bool write_png(const Surface& s, const std::wstring& path) {
  return write_png_pixels(s.bits, kW, kH, path);
}

}  // namespace

TEST_F(PainterD2DTest, DemoOfACircleTextAnImageAndItsNineSlice) {
  auto s = run(R"lua(
    local img, why = painter.decode_image(ptest.demo_png())
    assert(img, why)
    ptest.scope(function()
      local p = painter.current()
      p:clear("#ffffff")
      p:circle({x = 8, y = 8, w = 48, h = 48})
      p:fill("#e02020")
      p:begin_path()
      p:text("HELLO", {x = 64, y = 8, w = 96, h = 28}, {family = "DejaVu Sans", size = 20})
      p:fill("#000000")
      p:image(img, {x = 8, y = 64, w = 24, h = 24})
      p:image(img, {x = 40, y = 64, w = 112, h = 48}, {source = {x = 0, y = 0, w = 24, h = 24}, center = {x = 8, y = 8, w = 8, h = 8}})
    end)
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(surface.at(32, 32), 0xe02020u);
  EXPECT_EQ(surface.at(10, 66), 0xffcc00u) << "the image's frame";
  EXPECT_EQ(surface.at(20, 76), 0x0044ffu) << "its centre";
  EXPECT_EQ(surface.at(42, 66), 0xffcc00u) << "the nine-slice keeps its corner";
  EXPECT_EQ(surface.at(96, 88), 0x0044ffu) << "and stretches its centre";
  EXPECT_EQ(surface.at(150, 110), 0xffcc00u);
  const auto path = test_paths::data_dir().parent_path() / "painter-demo.png";
  EXPECT_TRUE(write_png(surface, path.wstring()));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
}

namespace {

// The GDI presenter on a window of the test's own (the overlay windows need the main window).
struct TestWindowGDIPresenter : GDIPresenter {
  HWND window;
  explicit TestWindowGDIPresenter(HWND w) : window(w) {}
  bool init(HWND__*) override { return GDIPresenter::init(window); }
};

}  // namespace

TEST_F(PainterD2DTest, TheGDIPresentersReadBackShowsOnlyWhatWasPainted) {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  LuaRenderer::presenter_maker() = [window](int) {
    return std::unique_ptr<Presenter>(std::make_unique<TestWindowGDIPresenter>(window));
  };
  auto s = run(R"lua(
    ptest.scope(function()
      local p = painter.current()
      p:circle({x = 10, y = 10, w = 40, h = 40})
      p:fill("#ff0000")
      p:begin_path()
      p:text("HELLO", {x = 60, y = 60, w = 90, h = 30}, {family = "DejaVu Sans", size = 20})
      p:fill("#ffff00")
    end)
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  // The read-back over grey. The colour key stays transparent, so where the platform's DC target
  // carries the keyed bitmap into the drawing only the painted pixels change; where it does not,
  // unpainted pixels come back alike. Either way they match a pixel nothing touched.
  for (int i = 0; i < kW * kH; ++i) surface.bits[i] = 0x808080u;
  ASSERT_TRUE(s.realm->renderer.presenter);
  s.realm->renderer.presenter->blit(surface.dc, PresenterRect{0, 0, kW, kH});
  GdiFlush();
  const uint32_t untouched = surface.at(kW - 1, 0);
  EXPECT_EQ(surface.at(30, 30), 0xff0000u) << "red inside";
  for (auto [x, y] : {std::pair{11, 11}, {48, 11}, {11, 48}, {48, 48}})
    EXPECT_EQ(surface.at(x, y), untouched) << "box corner " << x << "," << y;
  int lit = 0, outside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 52; x < kW; ++x) {
      const bool in_box = x >= 60 && x < 150 && y >= 60 && y < 90;
      if (surface.at(x, y) != untouched) (in_box ? lit : outside)++;
    }
  EXPECT_GT(lit, 50) << "the text drew";
  EXPECT_EQ(outside, 0) << "only inside its box";
  s.realm.reset();
  DestroyWindow(window);
}
