// The presenters on real windows: what the GDI presenter shows and composites (read back from a DIB),
// its resize rule, and the DirectComposition presenter's failure path where the system lacks it.
#include <gtest/gtest.h>

#include <windows.h>
#include <d2d1.h>

#include "frontend/lua/presenters_win32.h"
#include "tests/lua/support/overlay_dib_win32.h"

namespace {

using namespace overlay_test;

void fill_red(Presenter& p, D2D1_RECT_F rect) {
  ID2D1RenderTarget* rt = p.dc();
  ASSERT_NE(rt, nullptr);
  ID2D1SolidColorBrush* brush = nullptr;
  rt->BeginDraw();
  ASSERT_HRESULT_SUCCEEDED(rt->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0, 1), &brush));
  rt->FillRectangle(rect, brush);
  ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
  brush->Release();
}

struct PresenterTest : ::testing::Test {
  HWND window = nullptr;
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    window = make_window(64, 64);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    CoUninitialize();
  }
};

TEST_F(PresenterTest, GdiPresenterStartsTransparentAndShowsItsDrawing) {
  GDIPresenter p;
  ASSERT_TRUE(p.init(window));
  EXPECT_EQ(p.size(), (PresenterSize{64, 64}));
  ASSERT_NE(p.painter_target(), nullptr);

  Dib dib(64, 64, k_green);
  p.blit(dib.dc, {0, 0, 64, 64});
  for (auto [x, y] : {std::pair{0, 0}, {32, 32}, {63, 63}})
    EXPECT_EQ(dib.at(x, y), k_green) << "a fresh presenter blits nothing at " << x << "," << y;

  fill_red(p, D2D1::RectF(0, 0, 20, 20));
  p.present();
  p.blit(dib.dc, {0, 0, 64, 64});
  EXPECT_EQ(dib.at(5, 5), k_red);
  EXPECT_EQ(dib.at(40, 40), k_green);

  // The same size keeps the picture, any other clears it.
  p.resize({64, 64});
  dib.fill(k_green);
  p.blit(dib.dc, {0, 0, 64, 64});
  EXPECT_EQ(dib.at(5, 5), k_red);
  p.resize({32, 32});
  EXPECT_EQ(p.size(), (PresenterSize{32, 32}));
  dib.fill(k_green);
  p.blit(dib.dc, {0, 0, 32, 32});
  EXPECT_EQ(dib.at(5, 5), k_green);
}

TEST_F(PresenterTest, GdiBlitIntoALargerTargetTouchesOnlyThePresentersSize) {
  GDIPresenter p;
  ASSERT_TRUE(p.init(window));
  p.resize({32, 32});
  fill_red(p, D2D1::RectF(0, 0, 32, 32));
  Dib dib(128, 96, k_green);
  p.blit(dib.dc, {0, 0, 32, 32});
  EXPECT_EQ(dib.at(0, 0), k_red);
  EXPECT_EQ(dib.at(31, 31), k_red);
  EXPECT_EQ(dib.at(32, 31), k_green);
  EXPECT_EQ(dib.at(31, 32), k_green);
  EXPECT_EQ(dib.at(100, 80), k_green);
}

// The presenter's painter target is the painter's own Direct2D target: scripts' images are made on it
// (a target of its own kind made none, so painter.new_image failed on every overlay).
TEST_F(PresenterTest, GdiPresentersPainterTargetMakesImages) {
  GDIPresenter p;
  ASSERT_TRUE(p.init(window));
  LuaCore::Painter::PainterTarget* target = p.painter_target();
  ASSERT_NE(target, nullptr);
  EXPECT_GE(target->max_bitmap_size(), 4096u);
  LuaCore::Painter::PainterImageParts parts;
  const char* failed = nullptr;
  EXPECT_GE(target->create_image(8, 4, nullptr, parts, failed), 0) << (failed ? failed : "");
  EXPECT_NE(parts.target, nullptr);
  EXPECT_NE(parts.bitmap, nullptr);
}

TEST_F(PresenterTest, PresenterWithoutItsObjectsTouchesNothing) {
  // Where DirectComposition is absent (Wine) init fails part-way; on Windows it succeeds and the same
  // calls must work. Either way none of them may crash.
  DCompPresenter d;
  const bool ok = d.init(window);
  if (!ok) {
    EXPECT_EQ(d.painter_target(), nullptr);
    EXPECT_EQ(d.dc(), nullptr);
  }
  Dib dib(64, 64, k_green);
  d.present();
  d.resize({10, 10});
  d.resize({64, 64});
  d.blit(dib.dc, {0, 0, 64, 64});
  if (!ok) {
    EXPECT_EQ(dib.at(5, 5), k_green);
  }

  // A GDI presenter never initialised.
  GDIPresenter g;
  g.present();
  g.resize({8, 8});
  g.blit(dib.dc, {0, 0, 8, 8});
  EXPECT_EQ(g.dc(), nullptr);
  EXPECT_EQ(dib.at(5, 5), k_green);
}

}  // namespace
