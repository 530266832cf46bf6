// The painter module on Direct2D, DirectWrite and the imaging codecs: scripts make and decode
// images and measure text over a Direct2D DC render target bound to a 32-bit DIB, and the test
// reads the pixels back. What the platform refuses (a family it lacks, a test it does not provide)
// reaches the script as an error with the call's text; the program goes on.
#include <d2d1.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <fstream>
#include <iterator>
#include <string>

#include "frontend/lua/painter/painter_d2d.h"
#include "frontend/main_context.h"
#include "tests/lua/support/d2d_surface.h"
#include "tests/lua/support/dib_presenter.h"
#include "tests/lua/support/painter_module_host.h"

using Microsoft::WRL::ComPtr;
using namespace LuaCore::Painter;

namespace {

// Runs Lua chunks through the module host against a real 64 x 48 Direct2D surface. SetUp puts a
// presenter over that surface into the renderer's maker, so a painter scope opened by a script
// draws into memory the test can read. Scripts check sizes and messages themselves; the C++ side
// then looks at pixels with surface.at. Globals a script needs are set in before_start, which has
// to be assigned before run_module.
constexpr int kW = 64, kH = 48;

struct Surface : painter_test::D2DSurface {
  Surface() : D2DSurface(kW, kH) {}
};

// A 3 x 2 PNG: red, green, blue over white, black and transparent, written by the imaging codecs.
bool write_test_png(const std::wstring& path) {
  // Each value is 0xAARRGGBB. Stored little-endian, 0xFFFF0000 becomes the bytes 00 00 FF FF,
  // which is the blue, green, red, alpha order of the 32bppBGRA format asked for below.
  const uint32_t pixels[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0x00000000u};
  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  // Each call uses what an earlier one made, so the chain stops at the first failure.
  // CoCreateInstance needs COM started on this thread, which the fixture's SetUp does.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) ||
      FAILED(wic->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
      FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(3, 2)))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // SetPixelFormat may put the nearest supported format in its argument, so the format is compared
  // before raw BGRA bytes are written. Rows are 3 x 4 = 12 bytes apart. The frame has to be
  // committed before the encoder.
  return SUCCEEDED(frame->SetPixelFormat(&format)) && format == GUID_WICPixelFormat32bppBGRA &&
         SUCCEEDED(frame->WritePixels(2, 12, sizeof pixels,
                                      reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels)))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

struct PainterModuleD2DTest : painter_test::ModuleHost {
  Surface surface;
  bool was_wine = false;
  void SetUp() override {
    ModuleHost::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(surface.target) << "no DC render target";
    was_wine = g_main_ctx.is_wine;
    // Takes the Wine branch on every system, so a failing point test carries the label
    // hit_test_text_layout_point that the second test expects.
    g_main_ctx.is_wine = true;
    LuaRenderer::presenter_maker() = [this](int) {
      return std::unique_ptr<Presenter>(new painter_test::DibPresenter(surface));
    };
  }
  void TearDown() override {
    g_main_ctx.is_wine = was_wine;
    ModuleHost::TearDown();
  }
};

}  // namespace

TEST_F(PainterModuleD2DTest, ImagesAreMadeDecodedAndDrawn) {
  const auto png = dir / "three.png";
  ASSERT_TRUE(write_test_png(png.wstring()));
  std::ifstream in(png, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Windows would refuse the remove at the end while this stream still held the file open.
  in.close();
  // The PNG goes in with its length because it contains zero bytes, where lua_pushstring would cut
  // it off.
  before_start = [&](LuaRealm& realm) {
    lua_pushlstring(realm.state, bytes.data(), bytes.size());
    lua_setglobal(realm.state, "png_bytes");
    lua_pushstring(realm.state, png.string().c_str());
    lua_setglobal(realm.state, "png_path");
  };
  // 4294967296 is 2^32, one more than a 32-bit size can hold, while 1e9 fits in 32 bits and meets
  // the bitmap limit instead. In the scope the 3 x 2 image is stretched to 30 x 20 from row 24, so
  // each source pixel becomes a 10 x 10 block, and nearest sampling keeps the blocks from
  // blending.
  auto s = run_module(R"lua(
    local blank = painter.new_image(0.5, 2)
    check("blank w", blank.w, 1); check("blank h", blank.h, 2)
    has("too wide", err(painter.new_image, 4294967296, 1), "image dimensions must be positive 32-bit integers")
    has("past the limit", err(painter.new_image, 1e9, 1), "image dimensions exceed the Direct2D bitmap limit")

    local img, e = painter.decode_image(png_bytes)
    check("decoded", e, nil)
    check("decoded size", img and (img.w .. "x" .. img.h), "3x2")
    local file = painter.load_image(png_path)
    check("loaded size", file and (file.w .. "x" .. file.h), "3x2")
    local none, why = painter.decode_image("this is no image")
    check("garbage", none, nil)
    has("garbage message", why, "WIC memory image decoding failed (HRESULT 0x")
    local _, missing = painter.load_image(png_path .. ".missing")
    has("missing file", missing, "WIC image file decoding failed (HRESULT 0x")

    ptest.scope(function()
      local p = painter.current()
      p:clear("#ff00ff")
      p:image(blank, {x = 0, y = 0, w = 64, h = 24})
      p:image(img, {x = 0, y = 24, w = 30, h = 20}, {sampling = "nearest"})
    end)
    done()
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(surface.at(32, 10), 0xff00ffu) << "a new image is transparent";
  // The samples sit mid-block: x 5, 15 and 25 for the columns, y 29 and 39 for the two rows.
  EXPECT_EQ(surface.at(5, 29), 0xff0000u) << "decoded pixels in their places";
  EXPECT_EQ(surface.at(15, 29), 0x00ff00u);
  EXPECT_EQ(surface.at(25, 29), 0x0000ffu);
  EXPECT_EQ(surface.at(5, 39), 0xffffffu);
  EXPECT_EQ(surface.at(15, 39), 0x000000u);
  EXPECT_EQ(surface.at(25, 39), 0xff00ffu) << "the transparent pixel shows what is under it";
  std::filesystem::remove(png);
}

TEST_F(PainterModuleD2DTest, TextMeasuresAndRefusalsAreTheScriptsErrors) {
  // The bounds are loose since a real font decides the exact numbers. err gives "no error" when a
  // call succeeds, which lets ok_or accept success and still check the label of a failure.
  auto s = run_module(R"lua(
    local m = painter.measure_text("HELLO", {family = "DejaVu Sans", size = 20})
    check("one line", m.line_count, 1)
    check("some width", m.w > 20 and m.w < 200, true)
    check("some height", m.h > 10 and m.h < 60, true)
    check("a baseline", m.baseline > 0 and m.baseline <= m.h, true)
    local wrapped = painter.measure_text("HELLO WORLD AGAIN", {family = "DejaVu Sans", size = 20}, {w = 80})
    check("wraps within w", wrapped.line_count > 1 and wrapped.w <= 80, true)
    has("negative size", err(painter.measure_text, "x", {family = "DejaVu Sans", size = -1}),
        "IDWriteFactory::CreateTextFormat failed (HRESULT 0x")
    -- Where the platform lacks the default family or a hit test, the call fails with its label;
    -- where it has them, it answers.
    local function ok_or(name, e, label)
      if e ~= "no error" then has(name, e, label .. " failed (HRESULT 0x") end
    end
    ok_or("default family", err(painter.measure_text, "x", {}), "IDWriteTextLayout::GetMetrics")
    ok_or("index test", err(painter.hittest_text_index, "HELLO", 3, {family = "DejaVu Sans", size = 20}),
          "IDWriteTextLayout::HitTestTextPosition")
    ok_or("point test", err(painter.hittest_text_position, "HELLO", 5, 5, {family = "DejaVu Sans", size = 20}),
          "hit_test_text_layout_point")
    check("alive", painter.image_formats()[1], "bmp")
    done()
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
}

// A family the system lacks ("Segoe UI", the default, under Wine) is drawn and measured in one it has:
// d2d's text shows and its size is known, as on a system with the family.
TEST_F(PainterModuleD2DTest, TextInAFamilyTheSystemLacksIsDrawnAndMeasured) {
  auto s = run_module(R"lua(
    local m = painter.measure_text("HELLO", {})
    check("default family measures", m.w > 10 and m.h > 5, true)
    local size = d2d.get_text_size("HELLO", "Segoe UI", 20, 1000, 1000)
    check("d2d size", size.width > 10 and size.height > 5, true)
    local lacking = painter.measure_text("HELLO", {family = "No Such Family Anywhere", size = 20})
    check("an unknown family measures", lacking.w > 10, true)
    ptest.scope(function()
      local p = painter.current()
      p:clear("#000000")
      p:begin_path()
      p:text("HHHH", {x = 0, y = 0, w = 64, h = 48}, {size = 30})
      p:fill("#ffffff")
    end)
    done()
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  int lit = 0;
  // Counts pixels brighter than half, leaving out faint antialiased edges. The text is white on
  // black, so the blue byte is enough to tell. Over 40 of the 3072 pixels is a low bar that leaves
  // room for whichever font is used.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) lit += (surface.at(x, y) & 0xff) > 0x80;
  EXPECT_GT(lit, 40) << "white pixels of the text";
}
