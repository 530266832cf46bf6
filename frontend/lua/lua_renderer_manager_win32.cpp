#include "frontend/lua/lua_renderer_manager.h"

#include <windows.h>
#include <commctrl.h>

#include "frontend/loggers.h"
#include "frontend/lua/lua_overlay_win32.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/main_context.h"

namespace {

bool belongs_to_this_process(HWND window) {
  DWORD pid = 0;
  return window && GetWindowThreadProcessId(window, &pid) && pid == GetCurrentProcessId();
}

LRESULT CALLBACK main_window_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                           DWORD_PTR) {
  auto& manager = LuaRendererManager::get_instance();
  switch (msg) {
    case WM_MOVE:
    case WM_DISPLAYCHANGE:
      manager.refresh_rate_dirty.exchange(true);
      break;
    case WM_ACTIVATE:
      switch (LOWORD(wparam)) {
        case WA_ACTIVE:
        case WA_CLICKACTIVE:
          manager.show_detached_overlays(true);
          break;
        case WA_INACTIVE:
          // Detached overlays are hidden so that they do not float over other programs. The
          // activation going to another window of this program (the Lua instances window the
          // script was started from, a dialog) leaves them shown: they lie just above the main
          // window, below that window, and the drawing stays in sight while the user works there.
          if (!belongs_to_this_process(reinterpret_cast<HWND>(lparam))) manager.show_detached_overlays(false);
          break;
        default:
          break;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &main_window_subclass_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace

void LuaRendererManager::init_platform() {
  HWND main = g_main_ctx.hwnd;
  if (main && !SetWindowSubclass(main, &main_window_subclass_proc, 0, 0))
    Loggers::view_or_default()->warn("[LuaRendererManager] Cannot subclass the main window");
  if (g_main_ctx.is_wine) {
    detached = true;
    Loggers::view_or_default()->warn("Detected Wine environment, using detached Lua overlays");
  }
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = g_main_ctx.hinst;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "lua_overlay";
  // A failed registration leaves the program running; overlay creation then fails.
  RegisterClassExA(&wc);
  key_brush = CreateSolidBrush(k_lua_color_key);
}

void LuaRendererManager::shutdown_platform() {
  if (key_brush) DeleteObject(key_brush);
  key_brush = nullptr;
}

void LuaRendererManager::serve_sent_messages() {
  // SendMessage from another thread is delivered only while this thread looks at its queue.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void LuaRendererManager::update_gdi_layer(LuaRenderer& renderer) {
  LuaOverlay::update_layer(renderer.gdi_overlay, renderer.gdi_dc, renderer.size);
}

std::optional<uint32_t> LuaRendererManager::read_display_frequency() {
  HMONITOR monitor = MonitorFromWindow(g_main_ctx.hwnd, MONITOR_DEFAULTTONULL);
  if (!monitor) return std::nullopt;
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) return std::nullopt;
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsA(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
  return static_cast<uint32_t>(mode.dmDisplayFrequency);
}

void LuaRendererManager::blit_all(HDC__* target) {
  const auto& realms = LuaRealmManager::get_instance().get_realms();
  // Every painter layer below every GDI layer.
  for (const auto& realm : realms) {
    auto& presenter = realm->renderer.presenter;
    if (!presenter) continue;
    const PresenterSize s = presenter->size();
    presenter->blit(target, PresenterRect{0, 0, s.width, s.height});
  }
  for (const auto& realm : realms) {
    const LuaRenderer& r = realm->renderer;
    if (!r.gdi_layer_used || !r.gdi_dc) continue;
    TransparentBlt(target, 0, 0, r.size.width, r.size.height, r.gdi_dc, 0, 0, r.size.width, r.size.height,
                   k_lua_color_key);
  }
}

void LuaRendererManager::reposition_overlays(std::optional<std::vector<HWND__*>> windows) {
  if (!detached) return;
  std::vector<HWND__*> list;
  if (windows) {
    list = std::move(*windows);
  } else {
    for (const auto& realm : LuaRealmManager::get_instance().get_realms()) {
      list.push_back(realm->renderer.gdi_overlay);
      list.push_back(realm->renderer.d2d_overlay);
    }
  }
  HWND main = g_main_ctx.hwnd;
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  // Each window goes directly above the one placed before it (the first directly above the main
  // window), so the list's order is the stacking from the bottom up: a realm's D2D overlay over its
  // GDI overlay, later realms over earlier ones. Inserting each just above the main window would
  // stack them the other way round.
  HWND below = main;
  for (HWND w : list) {
    if (!w) continue;
    HWND above = GetWindow(below, GW_HWNDPREV);
    if (above == w) above = GetWindow(w, GW_HWNDPREV);
    SetWindowPos(w, above ? above : HWND_TOP, origin.x, origin.y, 0, 0,
                 SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    below = w;
  }
}

void LuaRendererManager::show_detached_overlays(bool show) {
  if (!detached) return;
  for (const auto& realm : LuaRealmManager::get_instance().get_realms()) {
    for (HWND w : {realm->renderer.gdi_overlay, realm->renderer.d2d_overlay})
      if (w && IsWindow(w)) ShowWindow(w, show ? SW_SHOWNOACTIVATE : SW_HIDE);
  }
}
