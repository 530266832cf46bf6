#include <windows.h>

#include <atomic>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/core_utils.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/messenger.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/list_view.h"
#include "frontend/views/seeker.h"

namespace Seeker {

namespace {

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The open dialog; read by the seek-completed handler on any thread, written on the GUI thread.
std::atomic<HWND> g_hwnd{nullptr};
// The progress timer (the dialog's own, this id) and when the running seek began. GUI thread.
constexpr UINT_PTR progress_timer_id = 1;
UINT_PTR g_timer = 0;
uint64_t g_start_time = 0;

constexpr unsigned progress_interval_ms = 100;

CoreCtx* core() {
  return g_main_ctx.core;
}

void set_text(HWND dialog, int id, const std::string& utf8) {
  SetDlgItemTextW(dialog, id, string_to_wstring(utf8).c_str());
}

void kill_timer(HWND dialog) {
  if (g_timer != 0) KillTimer(dialog, g_timer);
  g_timer = 0;
}

// Disables Stop, first moving the focus off it so the keyboard still reaches the dialog.
void disable_stop(HWND dialog) {
  HWND stop = GetDlgItem(dialog, stop_id);
  if (GetFocus() == stop)
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, value_id)), TRUE);
  EnableWindow(stop, FALSE);
}

void init_dialog(HWND dialog) {
  g_hwnd = dialog;
  set_text(dialog, status_id, "Idle");
  set_text(dialog, start_id, "Start");
  disable_stop(dialog);
  set_text(dialog, value_id, g_config.seeker_value);
  if (g_config.core.seek_savestate_interval != 0) {
    // No notice: the buttons and the bottom edge move up by the notice's line.
    ShowWindow(GetDlgItem(dialog, notice_id), SW_HIDE);
    RECT shift{0, 0, 0, 13};
    MapDialogRect(dialog, &shift);
    const int dy = shift.bottom;
    for (int id : {stop_id, start_id, static_cast<int>(IDCANCEL)}) {
      HWND button = GetDlgItem(dialog, id);
      RECT r{};
      GetWindowRect(button, &r);
      MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(button, nullptr, r.left, r.top - dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT w{};
    GetWindowRect(dialog, &w);
    SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top - dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    set_text(dialog, notice_id, "Seek savestates disabled. Seeking backwards will be slower.");
  }
  SetFocus(GetDlgItem(dialog, value_id));
  WinDarkMode::attach(dialog);
}

void start(HWND dialog) {
  if (core() == nullptr) return;
  const CoreResult result = core()->vcr_begin_seek(std::string(g_config.seeker_value), true);
  if (result != CoreResult::res_ok) {
    set_text(dialog, status_id, CoreUtils::get_result_message(result).message);
    disable_stop(dialog);
    return;
  }
  const bool seeking = core()->vcr_is_seeking();
  if (!seeking) {
    // The movie stood at the target already.
    disable_stop(dialog);
    return;
  }
  HWND stop = GetDlgItem(dialog, stop_id);
  EnableWindow(stop, TRUE);
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(stop), TRUE);
  g_start_time = GetTickCount64();
  set_text(dialog, estimate_id, "");
  kill_timer(dialog);
  g_timer = SetTimer(dialog, progress_timer_id, progress_interval_ms, nullptr);
}

void on_timer(HWND dialog) {
  if (core() == nullptr || !core()->vcr_is_seeking()) {
    set_text(dialog, estimate_id, "");
    return;
  }
  const std::optional<Progress> p = progress(core()->vcr_get_seek_info(), GetTickCount64() - g_start_time);
  if (!p) return;
  set_text(dialog, status_id, p->status);
  if (p->estimate) set_text(dialog, estimate_id, *p->estimate);
}

void on_seek_completed(HWND dialog) {
  set_text(dialog, status_id, "Seek completed");
  set_text(dialog, estimate_id, "");
  disable_stop(dialog);
  kill_timer(dialog);
}

void on_destroy(HWND dialog) {
  // A seek still running ends with the dialog (the engine only logs when none runs).
  if (core() != nullptr) core()->stop_seek();
  kill_timer(dialog);
  HWND main = g_main_ctx.hwnd;
  EnableWindow(main, TRUE);
  SetForegroundWindow(main);
  SetActiveWindow(main);
  g_hwnd = nullptr;
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return FALSE;  // the focus stays in the edit box
    case WM_TIMER:
      if (wparam == progress_timer_id) on_timer(dialog);
      return TRUE;
    case seek_completed_message:
      on_seek_completed(dialog);
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      on_destroy(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case value_id:
          g_config.seeker_value = get_window_text(GetDlgItem(dialog, value_id)).value_or(std::string());
          break;
        case start_id:
        case IDOK:  // Enter
          start(dialog);
          break;
        case stop_id:
          if (core() != nullptr) core()->stop_seek();
          break;
        case IDCANCEL:
          DestroyWindow(dialog);
          break;
        default:
          break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void init() {
  // The handler runs on the thread that raised the message (usually the emulation thread, which the
  // engine raises it on with its lock released) and waits until the dialog has shown it.
  Messenger::subscribe(Messenger::Message::seek_completed, [] {
    if (HWND dialog = g_hwnd.load()) SendMessageA(dialog, seek_completed_message, 0, 0);
  });
}

void show() {
  runtime_assert(Main::is_on_gui_thread(), "Seeker::show called from non-GUI thread");
  if (HWND open = g_hwnd.load()) {
    // One Seeker at a time: a second would leave the main window disabled behind the first.
    SetForegroundWindow(open);
    return;
  }
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id), g_main_ctx.hwnd,
                                   dialog_proc, 0);
  if (dialog == nullptr) return;
  EnableWindow(g_main_ctx.hwnd, FALSE);
  ShowWindow(dialog, SW_SHOW);
}

HWND__* get_hwnd() {
  return g_hwnd.load();
}

}  // namespace Seeker
