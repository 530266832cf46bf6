// The window host: the symbol font, the mouse buttons, the stick control's class, the four
// controller windows with the 16 ms timer that ROM open and close bring and take away, and the
// message-only window that the event watch wakes.
#include <windows.h>

#include <fmt/format.h>

#include <atomic>

#include "plugins/input/controller_dialog.h"
#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_events.h"
#include "plugins/input/input_window_host.h"
#include "plugins/input/joystick_control.h"
#include "plugins/plugin_abi.h"
#include "resources/input_resource.h"

namespace {
HFONT g_font = nullptr;
int g_primary = VK_LBUTTON;
int g_secondary = VK_RBUTTON;
constexpr UINT_PTR k_input_timer = 100;

// ROM closed and not opened again: the windows are to be hidden once the run has ended (GUI thread).
bool g_hide_pending = false;

// The watch may run on a thread other than the window's: it only reads the handle and posts.
std::atomic<HWND> g_event_target{nullptr};
constexpr UINT k_events_message = WM_APP + 1;
constexpr wchar_t k_event_target_class[] = L"OrvoInputEvents";

HWND main_window() {
  const VireoHostServices* s = input_host_services();
  return s ? reinterpret_cast<HWND>(static_cast<uintptr_t>(s->main_window)) : nullptr;
}

void CALLBACK input_timer_callback(HWND, UINT, UINT_PTR, DWORD) {
  input_timer_proc();
}

void register_joystick_class() {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &joystick_wndproc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = "JoystickControl";
  // Every attach registers it again; the class of an earlier attach serves as well.
  if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    input_log_error(
        fmt::format("[OrvoInput] Cannot register the stick control's class (error {})", GetLastError()));
}

LRESULT CALLBACK event_target_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_events_message) {
    input_handle_pending_events();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
}  // namespace

void input_host_open_event_target() {
  if (g_event_target.load()) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &event_target_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = k_event_target_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    input_log_error(
        fmt::format("[OrvoInput] Cannot register the device events' class (error {})", GetLastError()));
  HWND hwnd = CreateWindowExW(0, k_event_target_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  // Without it the noted events still reach the handlers, at the input timer's next tick.
  if (!hwnd)
    input_log_error(
        fmt::format("[OrvoInput] Cannot create the device events' window (error {})", GetLastError()));
  g_event_target.store(hwnd);
}

void input_host_close_event_target() {
  if (HWND hwnd = g_event_target.exchange(nullptr)) DestroyWindow(hwnd);
}

void input_host_wake_for_events() {
  if (HWND hwnd = g_event_target.load()) PostMessageW(hwnd, k_events_message, 0, 0);
}

void input_host_attach() {
  // The host attaches more often than it detaches: one font for all of them.
  if (!g_font)
    g_font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Marlett");
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  g_primary = swapped ? VK_RBUTTON : VK_LBUTTON;
  g_secondary = swapped ? VK_LBUTTON : VK_RBUTTON;
  register_joystick_class();
}
void input_host_release_font() {
  if (g_font) DeleteObject(g_font);
  g_font = nullptr;
}
bool input_host_has_font() {
  return g_font != nullptr;
}
void* input_host_symbol_font() {
  return g_font;
}
int input_primary_mouse_button() {
  return g_primary;
}
int input_secondary_mouse_button() {
  return g_secondary;
}

void input_host_rom_open() {
  g_hide_pending = false;
  // The windows are made once per run and live until their owner, the main window, is destroyed.
  if (!IsWindow(static_cast<HWND>(input_window(0).hwnd))) {
    for (int i = 0; i < 4; ++i) {
      ControllerWindow& w = input_window(i);
      w.index = i;
      if (!CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INPUT_CONTROLLER),
                              main_window(), &input_controller_dlg_proc, reinterpret_cast<LPARAM>(&w)))
        input_log_error(fmt::format("[OrvoInput] Cannot create the window of controller {} (error {})", i + 1,
                                    GetLastError()));
    }
  }
  const InputConfig& cfg = input_config();
  // Shown without taking the activation: the keyboard reaches the game only while the main window is in
  // front, and a ROM start (a movie's restart from power-on too) must not take it away from the player,
  // nor close a menu the player has open.
  for (int i = 0; i < 4; ++i)
    if (HWND hwnd = static_cast<HWND>(input_window(i).hwnd))
      ShowWindow(hwnd, cfg.controller_active[i] ? SW_SHOWNA : SW_HIDE);
  if (HWND first = static_cast<HWND>(input_window(0).hwnd))
    SetTimer(first, k_input_timer, 16, &input_timer_callback);
}

void input_host_rom_closed() {
  if (HWND first = static_cast<HWND>(input_window(0).hwnd)) KillTimer(first, k_input_timer);
  // Not hidden here: a restart shows them again a moment later, and under Wine without a window
  // manager each hide of a window with a title bar waits two seconds for one to answer, which held
  // up every reset and every movie start from power-on by as much.
  g_hide_pending = true;
}

void input_host_run_ended() {
  // Posted, not sent: the run's end is raised on the emulation thread, which a close waits for.
  if (HWND first = static_cast<HWND>(input_window(0).hwnd)) PostMessageW(first, k_input_hide_message, 0, 0);
}

void input_host_hide_if_closed() {
  if (!g_hide_pending) return;
  g_hide_pending = false;
  for (int i = 0; i < 4; ++i)
    if (HWND hwnd = static_cast<HWND>(input_window(i).hwnd)) ShowWindow(hwnd, SW_HIDE);
}

void input_post_status_message(ControllerWindow& w) {
  PostMessageW(static_cast<HWND>(w.hwnd), k_input_status_message, 0, 0);
}
