// The main window procedure: the window's parts at creation, position and size into the
// configuration, keyboard and mouse to Lua and the input plugin, the menu and focus pauses, dropped
// files, the dispatcher's requests and the close protocol.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_menu.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/hotkey_tracker.h"
#include "frontend/app.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/core_utils.h"
#include "frontend/core_wait_hold.h"
#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "frontend/messenger.h"
#include "frontend/qve_compositor.h"
#include "frontend/toasts.h"
#include "frontend/views/piano_roll.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/statusbar.h"
#include "frontend/window_events.h"
#include "plugins/input/joystick_control.h"
#include "plugins/plugin_host.h"

namespace {

constexpr UINT k_focus_message = WM_USER + 17;
constexpr UINT k_close_message = WM_USER + 26;
constexpr UINT_PTR k_sdl_timer = 1;
// After a menu closes, a command chosen from it gets this long to take the remembered pause state over.
constexpr UINT_PTR k_menu_resume_timer = 0x4D10;
constexpr UINT k_menu_resume_delay_ms = 60;
constexpr int k_rom_browser_id = 10118;

CoreCtx& core() {
  return *g_main_ctx.core;
}

WindowEvents::Modifiers modifiers() {
  WindowEvents::Modifiers m;
  m.ctrl = GetKeyState(VK_CONTROL) < 0;
  m.alt = GetKeyState(VK_MENU) < 0;
  m.shift = GetKeyState(VK_SHIFT) < 0;
  m.meta = GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0;
  return m;
}

void CALLBACK dblclk_timer_proc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

void send_mouse_event(HWND hwnd, UINT msg, WPARAM wparam) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  WindowEvents::ClickTimers timers;
  timers.kill = [hwnd](uint8_t button) { KillTimer(hwnd, WindowEvents::k_dblclk_timer_base + button); };
  timers.start = [hwnd](uint8_t button) {
    return SetTimer(hwnd, WindowEvents::k_dblclk_timer_base + button, GetDoubleClickTime(),
                    &dblclk_timer_proc) != 0;
  };
  if (const auto e = WindowEvents::mouse_event(msg, wparam, p.x, p.y, modifiers(), timers))
    LuaRealmManager::get_instance().call_atmouse(*e);
}

void send_key_event(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (const auto e = WindowEvents::key_event(msg, wparam, lparam, modifiers()))
    LuaRealmManager::get_instance().call_atkey(*e);
}

void CALLBACK dblclk_timer_proc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (WindowEvents::on_dblclk_timer(id)) KillTimer(hwnd, id);
}

void CALLBACK menu_resume_timer_proc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  Main::on_menu_resume_timer();
}

// The menu's resume runs on the GUI thread, after a short delay, so that it shares the pause flags
// with pause_for_dialog without a lock.
void schedule_menu_resume(HWND hwnd) {
  if (!SetTimer(hwnd, k_menu_resume_timer, k_menu_resume_delay_ms, &menu_resume_timer_proc)) {
    Loggers::view_or_default()->warn("[View] No timer for the resume after the menu (error {}); resuming now",
                                     GetLastError());
    Main::on_menu_resume_timer();
  }
}

std::filesystem::path dropped_path(HDROP drop) {
  // The reported length, not MAX_PATH: long paths must not be cut.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length == 0) return {};
  std::wstring buffer(length + 1, L'\0');
  const UINT copied = DragQueryFileW(drop, 0, buffer.data(), length + 1);
  buffer.resize(copied);
  return std::filesystem::path(buffer);
}

void on_drop(HDROP drop) {
  const std::filesystem::path path = dropped_path(drop);
  DragFinish(drop);
  if (path.empty()) return;
  switch (Main::classify_dropped_file(path)) {
    case Main::DroppedFile::rom:
      AppActions::load_rom_from_path(path);
      break;
    case Main::DroppedFile::movie:
      g_config.core.vcr_readonly = 1;
      Messenger::broadcast(Messenger::Message::readonly_changed, true);
      AsyncExecutor::invoke_async(
          [path] {
            const CoreResult r = core().vcr_start_playback(path);
            if (r != CoreResult::res_ok) CoreUtils::show_error_dialog_for_result(r);
          },
          0);
      break;
    case Main::DroppedFile::savestate:
      if (!core().vr_get_launched()) break;
      // Parked at the next controller poll before the job exists, so the load is queued while the
      // emulation thread waits.
      AsyncExecutor::invoke_async(
          [path, hold = CoreWaitHold::raise(core())] {
            hold->release();
            core().st_do_file(path, CoreSTJob::Load, {}, false);
          },
          0);
      break;
    case Main::DroppedFile::script:
      start_script_by_path(path.wstring());
      break;
    case Main::DroppedFile::other:
      break;
  }
}

void on_create(HWND hwnd) {
  Main::set_gui_thread();
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(hwnd);

  WNDCLASSEXA joystick{};
  joystick.cbSize = sizeof joystick;
  joystick.style = CS_GLOBALCLASS | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  joystick.lpfnWndProc = &joystick_wndproc;
  joystick.hInstance = g_main_ctx.hinst;
  joystick.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  joystick.lpszClassName = "QuillonJoystick";
  if (!RegisterClassExA(&joystick) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    Loggers::view_or_default()->error("[View] Cannot register the joystick class (error {})", GetLastError());

  ActionMenu::init();
  ActionMenu::attach(hwnd, std::nullopt, std::string("Quillon > Piano Roll > *"), std::nullopt);
  AppActions::add();
  HotkeyTracker::attach(hwnd);
  QVECompositor::create_window(hwnd);
  PianoRoll::init();
  restore_instances_from_config();
  LuaRendererManager::get_instance().init();
  SetTimer(hwnd, k_sdl_timer, 16, &Main::sdl_pump_timer_proc);
}

// WM_CLOSE: refused, or the configuration saved and the ROM closed on a worker, which then has the
// window destroyed on the GUI thread.
bool on_close(HWND hwnd) {
  if (!confirm_close_rom()) return false;
  ConfigStore::save();
  AsyncExecutor::invoke_async(
      [hwnd] {
        core().vr_close_rom(true);
        PostMessageA(hwnd, k_close_message, 0, 0);
      },
      0);
  return true;
}

void on_move(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // The client area's new top-left corner, as the video plugin's move entry takes it.
  PluginUtil::move_screen(static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
  if (IsIconic(hwnd)) return;
  RECT r{};
  GetWindowRect(hwnd, &r);
  g_config.window_x = r.left;
  g_config.window_y = r.top;
  Messenger::broadcast(Messenger::Message::moved);
  Toasts::update_positions();
}

void on_size(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  if (HWND bar = Statusbar::get_hwnd()) SendMessageA(bar, WM_SIZE, wparam, lparam);
  Toasts::update_positions();
  RECT client{};
  GetClientRect(hwnd, &client);
  Messenger::broadcast(Messenger::Message::size_changed,
                       std::pair<int, int>(client.right - client.left, client.bottom - client.top));
  // While a ROM runs the video plugin sizes the window; the stored size stays the user's.
  if (core().vr_get_launched() || IsIconic(hwnd)) return;
  RECT r{};
  GetWindowRect(hwnd, &r);
  g_config.window_width = r.right - r.left;
  g_config.window_height = r.bottom - r.top;
}

// The session ends: Windows ends the process soon after this returns, without WM_CLOSE, so a recording
// is written out now (its samples since the last savestate would be lost), as is one whose write at
// its stop failed. WM_QUERYENDSESSION writes nothing: another program may still cancel the end.
void on_end_session(bool ending) {
  if (!ending || !g_main_ctx.core) return;
  Loggers::view_or_default()->info("[View] The session ends: writing the movie out");
  (void)core().vcr_stop_all();
}

}  // namespace

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE:
      g_main_ctx.hwnd = hwnd;
      CaptureManager::set_main_window(hwnd);
      return TRUE;
    case WM_CREATE:
      on_create(hwnd);
      return TRUE;
    case WM_DESTROY:
      KillTimer(hwnd, k_sdl_timer);
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      on_move(hwnd, wparam, lparam);
      return TRUE;
    case WM_SIZE:
      on_size(hwnd, wparam, lparam);
      return TRUE;
    case WM_ACTIVATE:
      UpdateWindow(hwnd);
      Main::on_activate(LOWORD(wparam) != WA_INACTIVE);
      return TRUE;
    case WM_CLOSE:
      return on_close(hwnd) ? 1 : 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      on_end_session(wparam != FALSE);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = 100;
      info->ptMinTrackSize.y = 100;
      return TRUE;
    }
    case WM_WINDOWPOSCHANGING:
      // No default processing: sizes set by SetWindowPos are not clamped to the minimum.
      return 0;
    case WM_NOTIFY:
      if (wparam == k_rom_browser_id) RomBrowser::notify(reinterpret_cast<const NMHDR*>(lparam));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      send_key_event(msg, wparam, lparam);
      PluginUtil::forward_key_down(static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam));
      return TRUE;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      send_key_event(msg, wparam, lparam);
      PluginUtil::forward_key_up(static_cast<uint32_t>(wparam), static_cast<int32_t>(lparam));
      return TRUE;
    case WM_CHAR:
      send_key_event(msg, wparam, lparam);
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEHWHEEL:
      send_mouse_event(hwnd, msg, wparam);
      return TRUE;
    case WM_MOUSEWHEEL:
      g_main_ctx.last_wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
      send_mouse_event(hwnd, msg, wparam);
      LuaRealmManager::get_instance().call_window_message(hwnd, msg, wparam, lparam);
      return TRUE;
    case WM_ENTERMENULOOP:
      Main::on_enter_menu_loop();
      return TRUE;
    case WM_EXITMENULOOP:
      schedule_menu_resume(hwnd);
      return TRUE;
    case WM_DROPFILES:
      on_drop(reinterpret_cast<HDROP>(wparam));
      return TRUE;
    case k_focus_message:
      SetFocus(hwnd);
      return TRUE;
    case k_dispatcher_message:
      if (const auto d = g_main_ctx.dispatcher) d->execute(lparam);
      return 0;
    case k_close_message:
      LuaRendererManager::get_instance().shutdown();
      DestroyWindow(hwnd);
      return TRUE;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

namespace Main {

WindowInfo get_window_info() {
  WindowInfo info;
  RECT client{};
  GetClientRect(g_main_ctx.hwnd, &client);
  if (HWND bar = Statusbar::get_hwnd()) {
    RECT r{};
    GetClientRect(bar, &r);
    info.statusbar_height = r.bottom - r.top;
  }
  info.width = client.right - client.left;
  info.height = client.bottom - client.top - info.statusbar_height;
  return info;
}

void set_client_size(int32_t width, int32_t height) {
  HWND hwnd = g_main_ctx.hwnd;
  if (!hwnd) return;
  int32_t bar_height = 0;
  if (HWND bar = Statusbar::get_hwnd()) {
    RECT r{};
    GetClientRect(bar, &r);
    bar_height = r.bottom - r.top;
  }
  RECT rect{0, 0, width, height + bar_height};
  const auto style =
      static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  AdjustWindowRect(&rect, style, GetMenu(hwnd) != nullptr);
  SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
}

}  // namespace Main
