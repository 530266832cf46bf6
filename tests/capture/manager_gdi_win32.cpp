// The capture manager's GDI reads in a real window: Hybrid draws the picture source's frame and the
// overlays over it, Window holds what GDI drew in the client area, Screen reads a frame of the size.
#include "frontend/capture/capture_manager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "config/config.h"
#include "frontend/main.h"

namespace {

constexpr int k_w = 160, k_h = 120;
constexpr COLORREF k_green = RGB(0, 200, 0);

std::vector<std::vector<uint8_t>> g_frames;

class FrameEncoder final : public Encoder {
 public:
  std::optional<std::string> start(Params p) override {
    bytes_ = static_cast<size_t>(p.width) * p.height * 4;
    return std::nullopt;
  }
  bool stop() override { return true; }
  bool append_video(const uint8_t* f) override {
    g_frames.emplace_back(f, f + bytes_);
    return true;
  }
  bool append_audio(const uint8_t*, size_t, uint8_t) override { return true; }
  std::string get_extension() const override { return ".mp4"; }

 private:
  size_t bytes_ = 0;
};

LRESULT CALLBACK paint_green(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH b = CreateSolidBrush(k_green);
    RECT r{0, 0, k_w, k_h};
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class CaptureManagerGdi : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    Main::set_gui_thread();
    WNDCLASSW wc{};
    wc.lpfnWndProc = paint_green;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonCaptureGdiTest";
    RegisterClassW(&wc);
    RECT r{0, 0, k_w, k_h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"QuillonCaptureGdiTest", L"capture", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(hwnd_);
    pump();
    CaptureManager::set_main_window(hwnd_);
    // The picture source: 100 x 80, blue rising with x and green with y from the top.
    picture_.assign(100 * 80 * 4, 0);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        uint8_t* p = &picture_[(static_cast<size_t>(79 - y) * 100 + x) * 4];
        p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 3), p[2] = 0x40, p[3] = 0;
      }
    CaptureManager::Hooks h;
    h.qve_available = [] { return true; };
    h.picture_size = [](int32_t* w, int32_t* hh) { *w = 100, *hh = 80; };
    h.picture_copy = [this](void* d, int32_t w, int32_t hh) {
      if (w != 100 || hh != 80) return false;
      std::memcpy(d, picture_.data(), picture_.size());
      return true;
    };
    h.window_info = [] { return Main::WindowInfo{k_w + 3, k_h + 1, 0}; };
    h.make_encoder = [](int32_t) -> std::unique_ptr<Encoder> { return std::make_unique<FrameEncoder>(); };
    // In place of a script's wgui.fillrect: a red square drawn onto the composited layers.
    h.overlay_repaint = [this] { ++repaints_; };
    h.overlay_blit = [](void* dc) {
      HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
      RECT r{10, 10, 30, 30};
      FillRect(static_cast<HDC>(dc), &r, b);
      DeleteObject(b);
    };
    saved_hooks_ = CaptureManager::set_hooks(h);
    g_frames.clear();
  }
  void TearDown() override {
    CaptureManager::stop_capture_impl();
    CaptureManager::set_hooks(saved_hooks_);
    CaptureManager::set_main_window(nullptr);
    if (hwnd_) DestroyWindow(hwnd_);
    g_config = saved_;
  }
  void pump() {
    for (int i = 0; i < 20; ++i) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      UpdateWindow(hwnd_);
      Sleep(10);
    }
  }
  // One frame of the given mode: start, one VI, one poll.
  const std::vector<uint8_t>& capture_one(int32_t mode) {
    g_config.capture_mode = mode;
    EXPECT_TRUE(CaptureManager::start_capture_impl("gdi", 1, false));
    CaptureManager::on_vi();
    CaptureManager::write_video();
    EXPECT_EQ(g_frames.size(), 1u);
    if (g_frames.empty()) g_frames.emplace_back();
    return g_frames.back();
  }
  // BGRA of the pixel (x, y from the top) of a k_w x k_h frame.
  static std::vector<uint8_t> pixel(const std::vector<uint8_t>& f, int x, int y) {
    const uint8_t* p = &f[(static_cast<size_t>(k_h - 1 - y) * k_w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  Config saved_;
  CaptureManager::Hooks saved_hooks_;
  HWND hwnd_ = nullptr;
  std::vector<uint8_t> picture_;
  int repaints_ = 0;
};

TEST_F(CaptureManagerGdi, HybridDrawsThePictureThenTheOverlays) {
  const auto& f = capture_one(3);
  int32_t w = 0, h = 0;
  CaptureManager::capture_size(&w, &h);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(k_w, k_h));  // 163 x 121 rounded down
  ASSERT_EQ(f.size(), static_cast<size_t>(k_w) * k_h * 4);
  EXPECT_EQ(repaints_, 1);
  EXPECT_EQ(pixel(f, 20, 20), (std::vector<uint8_t>{0, 0, 255, 255}));         // the square
  EXPECT_EQ(pixel(f, 50, 40), (std::vector<uint8_t>{100, 120, 0x40, 255}));    // the picture, opaque
  EXPECT_EQ(pixel(f, 99, 79), (std::vector<uint8_t>{198, 237, 0x40, 255}));
  EXPECT_EQ(pixel(f, 130, 100), (std::vector<uint8_t>{0, 0, 0, 255}));  // past the picture: black at first
  // A second poll reads again with the same resources.
  CaptureManager::on_vi();
  CaptureManager::write_video();
  ASSERT_EQ(g_frames.size(), 2u);
  EXPECT_EQ(g_frames[1], g_frames[0]);
  EXPECT_TRUE(CaptureManager::stop_capture_impl());
}

TEST_F(CaptureManagerGdi, WindowHoldsWhatGdiDrewInTheClientArea) {
  InvalidateRect(hwnd_, nullptr, FALSE);
  pump();
  const auto& f = capture_one(1);
  ASSERT_EQ(f.size(), static_cast<size_t>(k_w) * k_h * 4);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{80, 60}, std::pair{k_w - 1, k_h - 1}})
    EXPECT_EQ(pixel(f, x, y), (std::vector<uint8_t>{0, 200, 0, 255})) << x << "," << y;
}

TEST_F(CaptureManagerGdi, ScreenReadsAFrameOfTheCaptureSize) {
  const auto& f = capture_one(2);
  EXPECT_EQ(f.size(), static_cast<size_t>(k_w) * k_h * 4);
  EXPECT_EQ(f[3], 255);
  EXPECT_EQ(CaptureManager::get_frame_count(), 1u);
}

}  // namespace
