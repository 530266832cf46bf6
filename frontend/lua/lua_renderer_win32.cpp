#include "frontend/lua/lua_renderer.h"

#include <windows.h>

#include <algorithm>
#include <objbase.h>
// GDI+ needs the COM declarations and the unqualified min and max that NOMINMAX takes away.
using std::max;
using std::min;
#include <gdiplus.h>

#include "frontend/loggers.h"
#include "frontend/lua/lua_overlay_win32.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "frontend/main_context.h"
#include "frontend/views/statusbar.h"

namespace LuaOverlay {

void fill_key(HDC dc, PresenterSize size) {
  if (!dc) return;
  const RECT r{0, 0, size.width, size.height};
  if (HBRUSH key = LuaRendererManager::get_instance().key_brush) {
    FillRect(dc, &r, key);
    return;
  }
  HBRUSH own = CreateSolidBrush(k_lua_color_key);
  FillRect(dc, &r, own);
  DeleteObject(own);
}

// Alpha 255 for every pixel but the colour key's, which gets 0. Windows ignores the byte here (no
// per-pixel alpha is asked for); Wine hides pixels of alpha 0.
void mark_opaque_pixels(HDC dc) {
  DIBSECTION dib{};
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
      !dib.dsBm.bmBits)
    return;
  GdiFlush();
  auto* px = static_cast<uint32_t*>(dib.dsBm.bmBits);
  const size_t count = static_cast<size_t>(dib.dsBm.bmWidth) * static_cast<size_t>(dib.dsBm.bmHeight);
  // The key in memory order (blue, green, red): 0x00ff00ff with either byte order of red and blue.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t rgb = px[i] & 0x00ffffffu;
    px[i] = rgb == 0x00ff00ffu ? rgb : rgb | 0xff000000u;
  }
}

void update_layer(HWND window, HDC dc, PresenterSize size) {
  if (!window || !dc) return;
  // Only Wine (the detached overlays) needs the pass; Windows would spend it for nothing.
  if (LuaRendererManager::get_instance().detached) mark_opaque_pixels(dc);
  POINT src{0, 0};
  SIZE sz{size.width, size.height};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, 0};
  UpdateLayeredWindow(window, nullptr, nullptr, &sz, dc, &src, k_lua_color_key, &blend, ULW_COLORKEY);
}

void make_buffer(PresenterSize size, HDC& dc, HBITMAP& bitmap) {
  HDC window_dc = GetDC(g_main_ctx.hwnd);
  dc = CreateCompatibleDC(window_dc);
  bitmap = CreateCompatibleBitmap(window_dc, size.width, size.height);
  ReleaseDC(g_main_ctx.hwnd, window_dc);
  if (dc && bitmap) SelectObject(dc, bitmap);
}

void make_layer_buffer(PresenterSize size, HDC& dc, HBITMAP& bitmap) {
  HDC window_dc = GetDC(g_main_ctx.hwnd);
  dc = CreateCompatibleDC(window_dc);
  ReleaseDC(g_main_ctx.hwnd, window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.width;
  info.bmiHeader.biHeight = -size.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (dc && bitmap) SelectObject(dc, bitmap);
}

void free_buffer(HDC& dc, HBITMAP& bitmap) {
  // The DC goes first, so the bitmap is no longer selected when it is deleted.
  if (dc) DeleteDC(dc);
  if (bitmap) DeleteObject(bitmap);
  dc = nullptr;
  bitmap = nullptr;
}

}  // namespace LuaOverlay

void LuaImageDeleter::operator()(Gdiplus::Bitmap* bitmap) const noexcept { delete bitmap; }

LuaRenderer::LuaRenderer()
    : brush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
      pen(static_cast<HPEN>(GetStockObject(BLACK_PEN))),
      font(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) {}

void LuaRenderer::create_platform() {
  HWND main = g_main_ctx.hwnd;
  RECT client{};
  GetClientRect(main, &client);
  std::optional<int> bar;
  if (HWND statusbar = Statusbar::get_hwnd()) {
    RECT r{};
    GetWindowRect(statusbar, &r);
    bar = r.bottom - r.top;
  }
  size = size_for_client(client.right, client.bottom, bar);
  Loggers::view_or_default()->info("Lua dc size: {} {}", size.width, size.height);

  LuaOverlay::make_layer_buffer(size, gdi_dc, gdi_bitmap);
  LuaOverlay::fill_key(gdi_dc, size);

  auto& manager = LuaRendererManager::get_instance();
  // A detached overlay is a top-level window: created visible it would take the activation from the
  // main window (whose deactivation then hides every overlay), so it is shown without activation and
  // can never be activated.
  const DWORD ex_style =
      WS_EX_LAYERED | WS_EX_TRANSPARENT | (manager.detached ? WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE : 0);
  const DWORD style = manager.detached ? WS_POPUP : WS_CHILD | WS_VISIBLE;
  const auto make_window = [&] {
    HWND w = CreateWindowExA(ex_style, "lua_overlay", "", style, 0, 0, size.width, size.height, main, nullptr,
                             g_main_ctx.hinst, nullptr);
    if (w && manager.detached) ShowWindow(w, SW_SHOWNOACTIVATE);
    // Both overlays get a (transparent) picture at once, once shown and before they are put in
    // their place: Wine puts a shown layered window on the X screen only at its first picture, on
    // top of everything there, so a D2D overlay first shown at its first paint would lie above the
    // overlays of every later script, whatever the window order says.
    LuaOverlay::update_layer(w, gdi_dc, size);
    return w;
  };
  gdi_overlay = make_window();
  d2d_overlay = make_window();
  // The new realm's overlays go above those of every realm started before it (the realm is not in
  // the realm list yet): the whole stack is placed again with the new pair on top.
  std::vector<HWND__*> stack;
  for (const auto& other : LuaRealmManager::get_instance().get_realms()) {
    if (&other->renderer == this) continue;
    stack.push_back(other->renderer.gdi_overlay);
    stack.push_back(other->renderer.d2d_overlay);
  }
  stack.push_back(gdi_overlay);
  stack.push_back(d2d_overlay);
  manager.reposition_overlays(std::move(stack));
  if (!manager.detached) {
    for (HWND w : {gdi_overlay, d2d_overlay})
      SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (!loadscreen_dc) LuaOverlay::make_buffer(size, loadscreen_dc, loadscreen_bitmap);
}

void LuaRenderer::destroy_platform() {
  // Windows refuses to delete an object still selected into a DC: the stock objects go back first.
  if (gdi_dc) {
    SelectObject(gdi_dc, GetStockObject(WHITE_BRUSH));
    SelectObject(gdi_dc, GetStockObject(BLACK_PEN));
    SelectObject(gdi_dc, GetStockObject(SYSTEM_FONT));
  }
  // Deleting a stock object does nothing.
  if (brush) DeleteObject(brush);
  if (pen) DeleteObject(pen);
  if (font) DeleteObject(font);
  brush = nullptr;
  pen = nullptr;
  font = nullptr;
  if (d2d_overlay && IsWindow(d2d_overlay)) DestroyWindow(d2d_overlay);
  d2d_overlay = nullptr;
  presenter.reset();
  if (gdi_dc) {
    if (gdi_overlay && IsWindow(gdi_overlay)) DestroyWindow(gdi_overlay);
    LuaOverlay::free_buffer(gdi_dc, gdi_bitmap);
  }
  gdi_overlay = nullptr;
  if (loadscreen_dc) LuaOverlay::free_buffer(loadscreen_dc, loadscreen_bitmap);
}

void LuaRenderer::resize_platform() {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  LuaOverlay::make_layer_buffer(size, dc, bitmap);
  if (dc) {
    // The script's brush, pen and font stay selected into the buffer it draws on.
    SelectObject(dc, brush);
    SelectObject(dc, pen);
    SelectObject(dc, font);
  }
  // So does the clip region wgui.setclip gave it: kept here, put into the new buffer once that is
  // cleared (the clearing itself must reach the whole buffer).
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  const bool clipped = gdi_dc && clip && GetClipRgn(gdi_dc, clip) == 1;
  if (gdi_dc) {
    SelectObject(gdi_dc, GetStockObject(WHITE_BRUSH));
    SelectObject(gdi_dc, GetStockObject(BLACK_PEN));
    SelectObject(gdi_dc, GetStockObject(SYSTEM_FONT));
  }
  LuaOverlay::free_buffer(gdi_dc, gdi_bitmap);
  gdi_dc = dc;
  gdi_bitmap = bitmap;
  LuaOverlay::fill_key(gdi_dc, size);
  if (clipped && gdi_dc) SelectClipRgn(gdi_dc, clip);
  if (clip) DeleteObject(clip);
  reset_loadscreen_buffer();
  const UINT flags = SWP_NOMOVE | SWP_NOACTIVATE | (LuaRendererManager::get_instance().detached ? SWP_NOZORDER : 0);
  for (HWND w : {gdi_overlay, d2d_overlay})
    if (w) SetWindowPos(w, HWND_TOP, 0, 0, size.width, size.height, flags);
}

void LuaRenderer::reset_loadscreen_buffer() {
  if (loadscreen_dc) LuaOverlay::free_buffer(loadscreen_dc, loadscreen_bitmap);
  LuaOverlay::make_buffer(size, loadscreen_dc, loadscreen_bitmap);
}
