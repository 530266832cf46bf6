// The painter module's functions in real realms: painter.current, images made blank and decoded
// (through fake decoders and a screen target that makes recording images), the painting rate and
// the image formats.
#include <limits>
#include <string_view>

#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_images.h"
#include "tests/lua/support/painter_module_host.h"

using namespace painter_test;
using namespace LuaCore::Painter::Detail;

namespace {

// A screen target that makes recording images and keeps what it was asked for.
struct ImagingTarget : RecordingTarget {
  ImagingTarget() : RecordingTarget("screen") {}
  uint32_t max_size = 16384;
  int32_t fail = 0;
  std::vector<std::vector<uint8_t>> made;  // the pixels of each image made; empty: transparent
  uint32_t max_bitmap_size() const override { return max_size; }
  // Follows the HRESULT convention: a negative result means failure, with failed naming the call
  // for the error text and out left untouched.
  int32_t create_image(uint32_t w, uint32_t h, const uint8_t* pbgra, PainterImageParts& out,
                       const char*& failed) override {
    if (fail < 0) {
      failed = "ID2D1RenderTarget::CreateCompatibleRenderTarget";
      return fail;
    }
    // The entry is added before the pixels are looked at, so an image made without any still
    // counts, as an empty vector.
    made.emplace_back();
    if (pbgra) made.back().assign(pbgra, pbgra + static_cast<size_t>(w) * h * 4);
    out.target = std::make_unique<RecordingTarget>("image");
    out.bitmap = std::make_shared<FakeBitmap>();
    return 0;
  }
};

// Points at the target of the realm made last, which its presenter owns, so it must not be used
// once that realm is gone.
ImagingTarget* imaging = nullptr;
// What the next realm's screen target is made with.
uint32_t next_max_size = 16384;
int32_t next_fail = 0;

// A decoded frame whose answers the test chooses.
struct FakeFrame : ImageFrame {
  int32_t size_hr = 0, pixels_hr = 0;
  uint32_t w = 2, h = 1;
  int32_t size(uint32_t& ow, uint32_t& oh) override {
    ow = w;
    oh = h;
    return size_hr;
  }
  int32_t pixels(std::vector<uint8_t>& out, const char*&) override {
    out.assign(static_cast<size_t>(w) * h * 4, 0);
    // Counting bytes make a lost, swapped or repeated byte visible: the default 2 by 1 frame gives
    // 1 to 8. Values wrap after 255 in larger frames.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i + 1);
    return pixels_hr;
  }
};

// Bytes name what the fake decoder does: "ok", "size-fail", "empty", "huge", "convert-fail", or
// anything else: no decoder.
ImageOpen fake_open(std::string_view bytes, const char* label) {
  auto f = std::make_unique<FakeFrame>();
  if (bytes == "size-fail") {
    f->size_hr = static_cast<int32_t>(0x80004005u);
  } else if (bytes == "empty") {
    f->w = 0;
  } else if (bytes == "huge") {
    f->w = 20000;
  } else if (bytes == "convert-fail") {
    f->pixels_hr = static_cast<int32_t>(0x88982F80u);
  } else if (bytes != std::string_view("ok\0ok", 5) && bytes != "ok") {
    // A null frame with a label and a code is the answer for bytes not named above. The comparison
    // with the zero byte inside gives its length, 5, because a view built from the bare literal
    // would stop at the zero and equal plain ok.
    return {nullptr, label, static_cast<int32_t>(0x88982F50u)};
  }
  return {std::move(f), nullptr, 0};
}

struct LuaPainterModuleTest : ModuleHost {
  ImageDecoders saved;
  void SetUp() override {
    ModuleHost::SetUp();
    imaging = nullptr;
    next_max_size = 16384;
    next_fail = 0;
    // The maker captures nothing and reads next_max_size and next_fail when a realm's presenter is
    // made, so a test has to set them before it calls run_module.
    LuaRenderer::presenter_maker() = [](int) {
      auto p = std::make_unique<RecordingPresenter>();
      auto t = std::make_unique<ImagingTarget>();
      t->max_size = next_max_size;
      t->fail = next_fail;
      // The raw pointers are taken before the move below, which leaves t empty; the target itself
      // stays where it is.
      screen() = imaging = t.get();
      p->target = std::move(t);
      return std::unique_ptr<Presenter>(std::move(p));
    };
    saved = image_decoders();
    image_decoders().open_bytes = [](std::string_view b) { return fake_open(b, "WIC memory image decoding"); };
    image_decoders().open_file = [](const std::wstring& p) {
      return fake_open(p == L"ok.png" ? "ok" : "missing", "WIC image file decoding");
    };
  }
  void TearDown() override {
    image_decoders() = saved;
    ModuleHost::TearDown();
    imaging = nullptr;
  }

};

}  // namespace

TEST_F(LuaPainterModuleTest, CurrentFollowsTheInnermostScope) {
  // The inner painter replaces the screen's as the current one while img is being painted, and the
  // same screen painter object comes back afterwards. Outside both, painter.current raises an
  // error.
  auto s = run_module(R"lua(
    has("outside", err(painter.current), "painter.current() must be called from a painter scope")
    local kept
    ptest.scope(function()
      local screen = painter.current()
      kept = screen
      local img = painter.new_image(2, 2)
      img:paint(function(p)
        check("image painter", painter.current(), p)
        check("not the screen's", p ~= screen, true)
      end)
      check("screen again", painter.current(), screen)
    end)
    has("after the scope", err(painter.current), "painter.current() must be called from a painter scope")
    has("kept painter", err(kept.fill, kept, "#000000"), "Painter is no longer valid")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}

TEST_F(LuaPainterModuleTest, NewImagesAreCheckedAndTransparent) {
  // Sizes pass two checks: first the 32-bit range, then the target's bitmap limit. 4294967296
  // fails the first, while 4294967295 passes it and gets the same error as 16385, one above the
  // limit of 16384. A fraction such as 0.5 is accepted and becomes 1.
  auto s = run_module(R"lua(
    local img = painter.new_image(0.5, 2)
    check("w", img.w, 1); check("h", img.h, 2)
    local dims = "image dimensions must be positive 32-bit integers"
    for _, wh in ipairs({{0, 1}, {1, 0}, {-3, 2}, {4294967296, 1}, {0/0, 1}, {math.huge, 1}, {1, -math.huge}}) do
      has("dims " .. tostring(wh[1]) .. "x" .. tostring(wh[2]), err(painter.new_image, wh[1], wh[2]), dims)
    end
    check("4294967295 passes the first check", err(painter.new_image, 4294967295, 1),
          err(painter.new_image, 16385, 1))
    has("limit", err(painter.new_image, 16385, 1), "image dimensions exceed the Direct2D bitmap limit")
    has("not a number", err(painter.new_image, "x", 1), "number expected")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
  ASSERT_NE(imaging, nullptr);
  // One image was made by the first call; the refused sizes did not reach create_image.
  ASSERT_EQ(imaging->made.size(), 1u);
  EXPECT_TRUE(imaging->made[0].empty());  // made transparent, no pixels given

  // A target that makes no bitmaps, and a target whose creation fails: script errors with the text.
  next_max_size = 0;
  auto t = run_module(R"lua(
    has("no bitmaps", err(painter.new_image, 1, 1), "image dimensions exceed the Direct2D bitmap limit")
    done()
  )lua");
  EXPECT_FALSE(t.error) << *t.error;
  // The limit goes back to normal so that the next realm gets past the size check and meets the
  // failing create_image instead.
  next_max_size = 16384;
  next_fail = static_cast<int32_t>(0x8007000Eu);
  auto u = run_module(R"lua(
    has("creation fails", err(painter.new_image, 1, 1),
        "ID2D1RenderTarget::CreateCompatibleRenderTarget failed (HRESULT 0x8007000E)")
    check("the script goes on", painter.image_formats()[1], "bmp")
    done()
  )lua");
  EXPECT_FALSE(u.error) << *u.error;
}

TEST_F(LuaPainterModuleTest, DecodingFailuresAreResults) {
  // Bad image data gives nil and a message, whereas a wrong argument type or a path that is not
  // UTF-8 raises an error. A frame of width 0 is reported as a failed GetSize even though the call
  // itself succeeded, and the 20000 wide frame is over the limit of 16384. Both carry the code
  // 0x80070057.
  auto s = run_module(R"lua(
    local function msg(...) local a, b = ... ; check("nil result", a, nil); return b end
    check("empty", msg(painter.decode_image("")), "image data must be a non-empty string no larger than 4 GiB")
    has("no decoder", msg(painter.decode_image("garbage")), "WIC memory image decoding failed (HRESULT 0x88982F50)")
    has("size", msg(painter.decode_image("size-fail")), "IWICBitmapSource::GetSize failed (HRESULT 0x80004005)")
    has("zero size", msg(painter.decode_image("empty")), "IWICBitmapSource::GetSize failed (HRESULT 0x80070057)")
    has("too big", msg(painter.decode_image("huge")),
        "image dimensions exceed the Direct2D bitmap limit failed (HRESULT 0x80070057)")
    has("conversion", msg(painter.decode_image("convert-fail")), "WIC pixel conversion failed (HRESULT 0x88982F80)")
    has("missing file", msg(painter.load_image("nothing.png")), "WIC image file decoding failed (HRESULT 0x88982F50)")
    has("not a string", err(painter.decode_image, {}), "string expected")
    has("bad UTF-8 path", err(painter.load_image, "\xff"), "string is not valid UTF-8")

    local img = painter.decode_image("ok\0ok" and "ok")
    check("decoded w", img.w, 2); check("decoded h", img.h, 1)
    local file = painter.load_image("ok.png")
    check("file w", file.w, 2)
    -- Bytes with a zero byte reach the decoder whole.
    check("zero byte", painter.decode_image("ok\0ok").h, 1)
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
  ASSERT_NE(imaging, nullptr);
  // The three are the decoded ok, the file ok.png and the bytes with a zero inside; the failed
  // decodes made no image.
  ASSERT_EQ(imaging->made.size(), 3u);
  EXPECT_EQ(imaging->made[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LuaPainterModuleTest, RateAndFormats) {
  // Zero, negative, infinite and NaN rates are ignored and leave the 30 in place, while nil or no
  // argument clears the rate. The formats come as a new table on each call, so a script that
  // changes its copy does not affect the next caller.
  auto s = run_module(R"lua(
    check("no rate", painter.get_target_fps(), nil)
    painter.set_target_fps(30)
    check("set", painter.get_target_fps(), 30)
    for _, v in ipairs({0, -5, math.huge, 0/0}) do
      painter.set_target_fps(v)
      check("kept after " .. tostring(v), painter.get_target_fps(), 30)
    end
    painter.set_target_fps(59.94)
    check("a float", math.abs(painter.get_target_fps() - 59.94) < 1e-5, true)
    painter.set_target_fps(nil)
    check("cleared", painter.get_target_fps(), nil)
    painter.set_target_fps(24); painter.set_target_fps()
    check("cleared by no argument", painter.get_target_fps(), nil)
    has("not a number", err(painter.set_target_fps, "fast"), "number expected")

    local f = painter.image_formats()
    check("formats", table.concat(f, ","), "bmp,png,ico,jpeg,gif,tiff,wdp")
    f[1] = "changed"
    check("a new array each time", painter.image_formats()[1], "bmp")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}
