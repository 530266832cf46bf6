// Until the renderer carries the wgui state itself, each renderer's state lives here, keyed by the
// renderer, with a back buffer of the main window's client size made on first use.
#include "frontend/lua/wgui/wgui_renderer_access.h"

#include "frontend/main_context.h"

namespace WguiGdi::Access {
namespace {

// The tools start as stock objects, so drawing works before a script sets its own brush, pen or
// font.
struct State {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HDC loadscreen_dc = nullptr;
  HBITMAP loadscreen_bitmap = nullptr;
  int width = 1, height = 1;
  HBRUSH brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  HPEN pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  COLORREF text_color = 0, background_color = 0;
  int background_mode = TRANSPARENT;
  ImageMap images;
  // Starts at 1; wgui.deleteimage reads index 0 as all images.
  uint64_t image_counter = 1;
  bool used = false;
};

// References into an unordered_map survive rehashing, so the ones handed out below stay valid when
// another renderer's state is added.
std::unordered_map<LuaRenderer*, State>& states() {
  static std::unordered_map<LuaRenderer*, State> s;
  return s;
}

void make_buffer(HDC& dc, HBITMAP& bmp, int w, int h) {
  HDC screen = GetDC(g_main_ctx.hwnd);
  dc = CreateCompatibleDC(screen);
  // Made from the window's DC, because a fresh memory DC holds a monochrome bitmap and would yield
  // a monochrome buffer.
  bmp = CreateCompatibleBitmap(screen, w, h);
  SelectObject(dc, bmp);
  ReleaseDC(g_main_ctx.hwnd, screen);
}

State& state(LuaRenderer& r) {
  auto [it, made] = states().try_emplace(&r);
  State& s = it->second;
  // Runs once per renderer, so the buffers keep this size even if the window is resized later. An
  // empty client area still gives a 1 × 1 buffer.
  if (made) {
    RECT rc{};
    GetClientRect(g_main_ctx.hwnd, &rc);
    s.width = rc.right > 1 ? rc.right : 1;
    s.height = rc.bottom > 1 ? rc.bottom : 1;
    make_buffer(s.dc, s.bitmap, s.width, s.height);
    // The back buffer starts out filled with this one colour; the brush is needed only for the
    // fill.
    HBRUSH key = CreateSolidBrush(0xFF00FF);
    RECT all{0, 0, s.width, s.height};
    FillRect(s.dc, &all, key);
    DeleteObject(key);
    make_buffer(s.loadscreen_dc, s.loadscreen_bitmap, s.width, s.height);
  }
  return s;
}

}  // namespace

HDC dc(LuaRenderer& r) { return state(r).dc; }
HDC loadscreen_dc(LuaRenderer& r) { return state(r).loadscreen_dc; }
std::pair<int, int> size(LuaRenderer& r) { return {state(r).width, state(r).height}; }
HBRUSH& brush(LuaRenderer& r) { return state(r).brush; }
HPEN& pen(LuaRenderer& r) { return state(r).pen; }
HFONT& font(LuaRenderer& r) { return state(r).font; }
COLORREF& text_color(LuaRenderer& r) { return state(r).text_color; }
COLORREF& background_color(LuaRenderer& r) { return state(r).background_color; }
int& background_mode(LuaRenderer& r) { return state(r).background_mode; }
ImageMap& images(LuaRenderer& r) { return state(r).images; }
uint64_t& image_counter(LuaRenderer& r) { return state(r).image_counter; }
void mark_used(LuaRenderer& r) { state(r).used = true; }
void reset_loadscreen(LuaRenderer& r) {
  State& s = state(r);
  // The DC goes first, since a bitmap cannot be deleted while selected into one. The new buffer
  // has the same size as the old.
  DeleteDC(s.loadscreen_dc);
  DeleteObject(s.loadscreen_bitmap);
  make_buffer(s.loadscreen_dc, s.loadscreen_bitmap, s.width, s.height);
}

}  // namespace WguiGdi::Access
