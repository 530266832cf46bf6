// The overlay manager and the renderer on a real main window with detached overlays (the Wine mode):
// what blit_all composites (read back from a DIB pre-filled green), what the screen shows of two
// scripts' layers (their stacking), the overlays following the main
// window's moves and activation, the resize rules, the presenter's failure path, and the draw clock
// hopping through the main window's dispatcher and stopping at shutdown.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <windows.h>
#include <d2d1.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "tests/lua/support/lua_host.h"
#include "tests/lua/support/overlay_dib_win32.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

using namespace overlay_test;

// Runs the overlay manager on one real main window shared by the whole suite, with the Wine flag
// set so that each renderer gets two detached popup windows. The window procedure turns moves and
// size changes into broadcasts and hands dispatcher messages to the dispatcher, so the draw
// clock's ticks run while messages are pumped. A test starts scripts, draws through wgui, through
// gdi_fill or on the presenter's own target, and then reads pixels, either from a bitmap that
// blit_all filled or from the screen. The window's position and size carry over from one test to
// the next.
constexpr int k_w = 200, k_h = 150;

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case k_dispatcher_message:
      // The local copy keeps the dispatcher alive while it runs the task; a message that comes
      // before it is made or after it is reset is dropped.
      if (const auto d = g_main_ctx.dispatcher) d->execute(lparam);
      return 0;
    case WM_MOVE:
      Messenger::broadcast(Messenger::Message::moved);
      return 0;
    case WM_SIZE: {
      RECT r{};
      GetClientRect(hwnd, &r);
      Messenger::broadcast(Messenger::Message::size_changed, std::pair<int, int>(r.right, r.bottom));
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

void pump(std::chrono::milliseconds for_time) {
  const auto end = std::chrono::steady_clock::now() + for_time;
  MSG m;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

POINT client_origin() {
  POINT p{0, 0};
  ClientToScreen(g_main_ctx.hwnd, &p);
  return p;
}

struct OverlayWindowTest : ::testing::Test {
  static void SetUpTestSuite() {
    Main::set_gui_thread();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "overlay_main_window";
    RegisterClassExA(&wc);
    // Grows the wanted client area by the frame, which can make left and top negative; hence the
    // differences passed as the window's size. Without this the client area would come out smaller
    // than k_w by k_h.
    RECT r{0, 0, k_w, k_h};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    g_main_ctx.hinst = GetModuleHandleA(nullptr);
    g_main_ctx.is_wine = true;  // the detached overlays, whatever the system
    HWND hwnd = CreateWindowExA(0, "overlay_main_window", "overlay main", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, g_main_ctx.hinst, nullptr);
    g_main_ctx.hwnd = hwnd;
    // The window comes first, then the dispatcher bound to it, then the manager, whose clock sends
    // its ticks through the dispatcher.
    g_main_ctx.dispatcher = std::make_shared<Dispatcher>(hwnd);
    LuaRendererManager::get_instance().init();
    ShowWindow(hwnd, SW_SHOW);
    pump(std::chrono::milliseconds(50));
  }
  static void TearDownTestSuite() {
    // The clock has to end before the window and dispatcher its ticks go through.
    LuaRendererManager::get_instance().shutdown();
    DestroyWindow(g_main_ctx.hwnd);
    g_main_ctx.dispatcher.reset();
  }

  // Declared first, so it is built before the other members and destroyed after them, and its 50
  // seconds span the whole test.
  shell_test::Watchdog dog{"overlay window test", std::chrono::seconds(50)};
  shell_test::PresenterRecorder dialogs;
  std::filesystem::path dir = test_paths::scratch_dir("overlay");
  std::vector<std::shared_ptr<LuaRealm>> realms;
  std::vector<std::shared_ptr<lua_test::Record>> records;

  void SetUp() override {
    // Type 1 is the GDI presenter. Set before each test, because one of them switches to 0.
    g_config.presenter_type = 1;
    g_config.lazy_renderer_init = 1;
  }
  void TearDown() override {
    for (const auto& r : realms)
      if (!r->is_stopped()) r->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The reference stays valid for the whole test because `realms` keeps the realm, even a stopped
  // one. `records` grows in step, so records[0] holds the output of the first script. The `*error`
  // in the message is only evaluated when start failed.
  LuaRealm& start(const std::string& code) {
    const auto path = dir / ("s" + std::to_string(realms.size()) + ".lua");
    std::ofstream(path, std::ios::binary) << code;
    auto rec = std::make_shared<lua_test::Record>();
    auto realm = LuaRealm::create(
        path, [](const LuaRealm*) {}, [rec](const LuaRealm*, const std::string& text) { rec->pieces.push_back(text); });
    LuaRealmManager::get_instance().init_realm(realm);
    lua_test::install_test_table(realm->state);
    const auto error = realm->start(true);
    EXPECT_FALSE(error) << *error;
    realms.push_back(realm);
    records.push_back(rec);
    return *realm;
  }

  // Draws straight on the layer's DC, past wgui, and so has to mark the layer as used itself.
  // FillRect leaves out the right and bottom edges: {10, 10, 20, 20} covers 10 to 19.
  static void gdi_fill(LuaRenderer& r, RECT rect, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FillRect(r.gdi_dc, &rect, b);
    DeleteObject(b);
    r.mark_gdi_used();
  }
};

TEST_F(OverlayWindowTest, DetachedOverlaysCoverTheClientAreaAndFollowTheMainWindow) {
  LuaRenderer& r = start("x = 1").renderer;
  EXPECT_EQ(r.size, (PresenterSize{k_w, k_h}));
  for (HWND w : {r.gdi_overlay, r.d2d_overlay}) {
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & (WS_POPUP | WS_CHILD), WS_POPUP);
    const LONG_PTR ex = GetWindowLongPtrA(w, GWL_EXSTYLE);
    EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW),
              WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindow(w, GW_OWNER), g_main_ctx.hwnd);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_NE(GetActiveWindow(), w) << "shown without taking the activation";
  }
  const auto at_origin = [&](HWND w) {
    RECT wr{};
    GetWindowRect(w, &wr);
    const POINT o = client_origin();
    return wr.left == o.x && wr.top == o.y;
  };
  EXPECT_TRUE(at_origin(r.gdi_overlay));
  EXPECT_TRUE(at_origin(r.d2d_overlay));

  RECT mr{};
  GetWindowRect(g_main_ctx.hwnd, &mr);
  // SetWindowPos delivers WM_MOVE to this thread's window before it returns, so the positions can
  // be checked without pumping.
  SetWindowPos(g_main_ctx.hwnd, nullptr, mr.left + 30, mr.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(at_origin(r.gdi_overlay)) << "WM_MOVE moves the overlays along";
  EXPECT_TRUE(at_origin(r.d2d_overlay));

  // Another window of the program taking the activation (the Lua instances window) leaves them shown;
  // one of another program (or none) hides them.
  HWND own = CreateWindowExA(0, "STATIC", "own", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, g_main_ctx.hinst,
                             nullptr);
  // The lparam of WM_ACTIVATE is the handle of the other window in the change; 0, as sent further
  // down, means there is none to name. Sending the message by hand avoids depending on the real
  // activation.
  SendMessageA(g_main_ctx.hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(own));
  EXPECT_TRUE(IsWindowVisible(r.gdi_overlay)) << "the activation went to the program's own window";
  EXPECT_TRUE(IsWindowVisible(r.d2d_overlay));
  DestroyWindow(own);
  SendMessageA(g_main_ctx.hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(IsWindowVisible(r.gdi_overlay));
  EXPECT_FALSE(IsWindowVisible(r.d2d_overlay));
  SendMessageA(g_main_ctx.hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_TRUE(IsWindowVisible(r.gdi_overlay));
  EXPECT_TRUE(IsWindowVisible(r.d2d_overlay));
  EXPECT_NE(GetActiveWindow(), r.gdi_overlay);
  EXPECT_NE(GetActiveWindow(), r.d2d_overlay);
  // Back to the first position, since later tests use the same window.
  SetWindowPos(g_main_ctx.hwnd, nullptr, mr.left, mr.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST_F(OverlayWindowTest, BlitAllPutsGdiLayersOverPresentersAndResizeRules) {
  LuaRealm& realm = start("test.at(6, function() end)");
  LuaRenderer& r = realm.renderer;
  auto& m = LuaRendererManager::get_instance();
  Dib fresh(k_w, k_h, k_green);
  m.blit_all(fresh.dc);
  EXPECT_EQ(fresh.at(15, 15), k_green) << "nothing drawn, nothing composited";

  m.repaint(true);  // the painter's scope makes the GDI presenter
  ASSERT_TRUE(r.presenter);
  ASSERT_FALSE(realm.is_stopped()) << records[0]->printed();
  EXPECT_EQ(r.presenter->size(), (PresenterSize{k_w, k_h}));
  // Drawn between two passes, outside any painter scope, so the test itself has to open and close
  // the drawing.
  ID2D1RenderTarget* rt = r.presenter->dc();
  ID2D1SolidColorBrush* blue = nullptr;
  rt->BeginDraw();
  rt->CreateSolidColorBrush(D2D1::ColorF(0, 0, 1, 1), &blue);
  rt->FillRectangle(D2D1::RectF(0, 0, 40, 40), blue);
  ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
  blue->Release();
  gdi_fill(r, {10, 10, 20, 20}, RGB(255, 0, 0));
  m.repaint(true);

  // 50 larger each way than the layers, so a blit running past their size would colour the green
  // at k_w + 10.
  Dib dib(k_w + 50, k_h + 50, k_green);
  m.blit_all(dib.dc);
  // Blue covers 0 to 39 and red 10 to 19, so both lie at 15 and red must win, while 30 has blue
  // alone and 50 neither. On screen the detached windows stack the other way round, as the test
  // with two scripts shows.
  EXPECT_EQ(dib.at(15, 15), k_red) << "the GDI layer lies over the painter's";
  EXPECT_EQ(dib.at(30, 30), 0x0000ffu);
  EXPECT_EQ(dib.at(50, 50), k_green);
  EXPECT_EQ(dib.at(k_w + 10, 10), k_green);

  m.resize_all(0, 0);
  EXPECT_EQ(r.size, (PresenterSize{1, 1}));
  EXPECT_EQ(r.presenter->size(), (PresenterSize{1, 1}));
  gdi_fill(r, {0, 0, 1, 1}, RGB(255, 0, 0));
  m.resize_all(1, 1);  // the current size: nothing is cleared
  dib.fill(k_green);
  m.blit_all(dib.dc);
  EXPECT_EQ(dib.at(0, 0), k_red);
  EXPECT_EQ(dib.at(1, 1), k_green);
  m.resize_all(k_w, k_h);
  dib.fill(k_green);
  m.blit_all(dib.dc);
  EXPECT_EQ(dib.at(0, 0), k_green) << "a new size clears";
}

// What the screen shows at (x, y) of the main window's client area: the overlays as the user sees
// them, not what the program keeps.
uint32_t screen_at(int x, int y) {
  const POINT o = client_origin();
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, o.x + x, o.y + y);
  ReleaseDC(nullptr, screen);
  // A COLORREF holds red in its low byte; this repacks it as 0xRRGGBB, so RGB(255, 0, 0), kept as
  // 0x0000ff, becomes 0xff0000. A failed GetPixel comes out as white, which matches no probe.
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// On screen each script's painter drawing covers its own wgui drawing, and a later script covers an
// earlier one.
TEST_F(OverlayWindowTest, TwoScriptsStackPainterOverWguiAndNewerOverOlder) {
  auto& m = LuaRendererManager::get_instance();
  LuaRealm& older = start("test.at(6, function() end)");
  LuaRealm& newer = start("test.at(6, function() end)");
  m.repaint(true);  // the painter scopes make both GDI presenters
  for (LuaRealm* realm : {&older, &newer}) {
    ASSERT_TRUE(realm->renderer.presenter);
    ASSERT_FALSE(realm->is_stopped());
  }
  const auto paint = [](LuaRenderer& r, D2D1_RECT_F rect, D2D1_COLOR_F colour) {
    ID2D1RenderTarget* rt = r.presenter->dc();
    ID2D1SolidColorBrush* brush = nullptr;
    rt->BeginDraw();
    rt->CreateSolidColorBrush(colour, &brush);
    rt->FillRectangle(rect, brush);
    ASSERT_HRESULT_SUCCEEDED(rt->EndDraw());
    brush->Release();
  };
  // The older script: wgui red under its own painter's blue where they meet.
  gdi_fill(older.renderer, {10, 10, 50, 50}, RGB(255, 0, 0));
  paint(older.renderer, D2D1::RectF(30, 10, 70, 50), D2D1::ColorF(0, 0, 1, 1));
  // The newer script: only wgui, green, over both of the older script's layers.
  gdi_fill(newer.renderer, {40, 30, 90, 70}, RGB(0, 255, 0));
  SetForegroundWindow(g_main_ctx.hwnd);
  SendMessageA(g_main_ctx.hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  m.repaint(true);

  struct Probe {
    const char* what;
    int x, y;
    uint32_t expected;
  };
  // The rectangles make each probe differ: x 20 lies in red alone, 35 in red and blue, 60 in blue
  // and green, and 45 in all three. Green starts at y 30, so the first two points stay clear of
  // it.
  const Probe probes[] = {
      {"the older script's wgui alone", 20, 20, 0xff0000},
      {"its painter over its wgui", 35, 20, 0x0000ff},
      {"the newer script's wgui over the older painter", 60, 40, 0x00ff00},
      {"the newer script's wgui over the older wgui and painter", 45, 40, 0x00ff00},
  };
  // The display shows the layers once Wine has put them on the X screen.
  bool all = false;
  // Up to 200 rounds of 10 ms; all four probes have to match within one round, since the windows
  // may appear one by one.
  for (int i = 0; i < 200 && !all; ++i) {
    pump(std::chrono::milliseconds(10));
    all = true;
    for (const Probe& p : probes) all = all && screen_at(p.x, p.y) == p.expected;
  }
  for (const Probe& p : probes)
    EXPECT_EQ(screen_at(p.x, p.y), p.expected) << p.what << " (waited 2 s for the screen to show it)";
}

// The script's clip region outlives a resize of the main window, as its brush, pen and font do.
TEST_F(OverlayWindowTest, TheWguiClipRegionSurvivesAResize) {
  LuaRealm& realm = start("wgui.setclip(10, 10, 20, 20)");
  auto& m = LuaRendererManager::get_instance();
  // The new size clears the layer, so what the bitmap shows later was drawn after the resize.
  m.resize_all(k_w + 20, k_h + 10);
  ASSERT_EQ(realm.renderer.size, (PresenterSize{k_w + 20, k_h + 10}));
  ASSERT_EQ(luaL_dostring(realm.state, "wgui.fillrect(0, 0, 100, 100, 255, 0, 0)"), LUA_OK)
      << lua_tostring(realm.state, -1);
  Dib dib(k_w + 20, k_h + 10, k_green);
  m.blit_all(dib.dc);
  EXPECT_EQ(dib.at(15, 15), k_red) << "inside the clip";
  EXPECT_EQ(dib.at(5, 5), k_green) << "outside the clip: still clipped after the resize";
  EXPECT_EQ(dib.at(50, 50), k_green);
  ASSERT_EQ(luaL_dostring(realm.state, "wgui.resetclip() wgui.fillrect(0, 0, 100, 100, 255, 0, 0)"), LUA_OK);
  m.resize_all(k_w, k_h);
  ASSERT_EQ(luaL_dostring(realm.state, "wgui.fillrect(0, 0, 100, 100, 255, 0, 0)"), LUA_OK);
  dib.fill(k_green);
  m.blit_all(dib.dc);
  EXPECT_EQ(dib.at(50, 50), k_red) << "no clip after resetclip, and none comes back with a resize";
}

TEST_F(OverlayWindowTest, PresenterThatCannotStartFailsOnceAndGdiKeepsDrawing) {
  g_config.presenter_type = 0;  // DirectComposition: absent under Wine
  LuaRealm& realm = start("updates = 0 test.at(6, function() end) test.at(5, function() updates = updates + 1 end)");
  LuaRenderer& r = realm.renderer;
  r.ensure_presenter();
  // A target on the stack means the presenter did start, so there is no failure to test.
  if (!r.target_stack.empty()) GTEST_SKIP() << "this system has DirectComposition";
  ASSERT_EQ(dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs.boxes()[0].title, std::optional<std::string>("Lua"));
  r.ensure_presenter();
  EXPECT_EQ(dialogs.boxes().size(), 1u) << "no second attempt";

  ASSERT_EQ(luaL_dostring(realm.state, "wgui.fillrect(10, 10, 20, 20, 255, 0, 0)"), LUA_OK)
      << lua_tostring(realm.state, -1);
  Dib dib(k_w, k_h, k_green);
  LuaRendererManager::get_instance().blit_all(dib.dc);
  EXPECT_EQ(dib.at(15, 15), k_red) << "wgui keeps drawing";
  EXPECT_EQ(dib.at(50, 50), k_green);

  // The first pass that reaches the paint callback stops the realm; up to here the missing
  // presenter had cost it only the dialog.
  LuaRendererManager::get_instance().repaint(true);
  EXPECT_TRUE(realm.is_stopped());
  EXPECT_NE(records[0]->printed().find("Direct2D renderer is unavailable"), std::string::npos);
  EXPECT_EQ(dialogs.boxes().size(), 1u);
}

TEST_F(OverlayWindowTest, DestroyReleasesTheScriptsObjectsWithTheStockOnesSelected) {
  LuaRealm& realm = start("x = 1");
  LuaRenderer& r = realm.renderer;
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  r.brush = brush;
  r.pen = pen;
  // An object still selected in a DC cannot be deleted, so the teardown has to select something
  // else first; GetObjectType returning 0 then shows that each handle is really gone.
  SelectObject(r.gdi_dc, brush);
  SelectObject(r.gdi_dc, pen);
  HWND gdi = r.gdi_overlay, d2d = r.d2d_overlay;
  realm.stop();
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_FALSE(IsWindow(gdi));
  EXPECT_FALSE(IsWindow(d2d));
  EXPECT_EQ(r.gdi_dc, nullptr);
}

// Last: it stops the clock for good.
TEST_F(OverlayWindowTest, ClockPaintsWithoutARomAndShutdownWaitsForIt) {
  LuaRealm& realm = start("ticks = 0 test.at(5, function() ticks = ticks + 1 end)");
  auto& m = LuaRendererManager::get_instance();
  ASSERT_TRUE(m.is_clock_running());
  const auto ticks = [&] {
    lua_getglobal(realm.state, "ticks");
    const lua_Integer n = lua_tointeger(realm.state, -1);
    lua_pop(realm.state, 1);
    return n;
  };
  // Ticks run only inside pump; this waits up to about 4 seconds for three of them.
  for (int i = 0; i < 400 && ticks() < 3; ++i) pump(std::chrono::milliseconds(10));
  EXPECT_GE(ticks(), 3);
  m.shutdown();
  EXPECT_FALSE(m.is_clock_running());
  const lua_Integer after = ticks();
  // Long enough for several periods at 60 Hz, so a tick still queued at shutdown would be run and
  // counted.
  pump(std::chrono::milliseconds(60));
  EXPECT_EQ(ticks(), after);
}

}  // namespace
