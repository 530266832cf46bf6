#pragma once
// Steps that work the real settings sheet from the view host's driver (GUI-thread timer ticks).
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <memory>
#include <utility>

#include "tests/views/support/view_host.h"

namespace sheet_steps {

using view_host::Step;

// The sheet once it is shown (null before).
inline HWND g_sheet = nullptr;

inline Step wait_for_sheet() {
  return [] {
    g_sheet = view_host::find_dialog(g_main_ctx.hwnd);
    return g_sheet != nullptr;
  };
}
inline Step select_page(int index) {
  return [index] {
    PropSheet_SetCurSel(g_sheet, nullptr, index);
    return true;
  };
}
inline Step press(int button) {
  return [button] {
    PostMessageW(g_sheet, PSM_PRESSBUTTON, button, 0);
    return true;
  };
}
inline Step run(std::function<void()> fn) {
  return [fn = std::move(fn)] {
    fn();
    return true;
  };
}
inline Step until(std::function<bool()> fn) {
  return fn;
}
// A few ticks for queued messages to be handled.
inline Step settle(int ticks = 4) {
  auto n = std::make_shared<int>(0);
  return [n, ticks] { return ++*n >= ticks; };
}
inline HWND current_page() {
  return PropSheet_GetCurrentPageHwnd(g_sheet);
}

}  // namespace sheet_steps

#endif
