#pragma once
// Windows helpers of the dark-mode tests: the error texts, dialogs built from in-memory templates,
// a message pump and a thread that owns a window.
#ifdef _WIN32

#include <windows.h>

#include "frontend/views/dark_mode_internal.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dark_test {

inline const char* const text_init_first = "WinDarkMode::init() must be called first";
inline const char* const text_wrong_thread = "WinDarkMode must be used on the thread that called init()";
inline const char* const text_bad_window =
    "WinDarkMode::attach() requires a valid window owned by the thread that called WinDarkMode::init()";

// The message of the std::logic_error that `fn` throws, or "(nothing thrown)".
inline std::string logic_error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

inline void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline void init_common_controls() {
  INITCOMMONCONTROLSEX icc{sizeof(icc),
                           ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
}

inline INT_PTR CALLBACK plain_dialog_proc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A modeless dialog of the program's own kind: a "#32770" window whose dialog procedure lies in this
// program. Its children are created afterwards with child().
inline HWND create_dialog(HWND owner = nullptr,
                          DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT) {
  struct alignas(4) Template {
    DLGTEMPLATE header;
    WORD menu, window_class, title;
    WORD point_size;
    wchar_t font[14];
  } t{};
  t.header.style = style;
  t.header.cx = 300;
  t.header.cy = 200;
  t.point_size = 8;
  std::wcscpy(t.font, L"MS Shell Dlg");
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &t.header, owner, plain_dialog_proc, 0);
  EXPECT_NE(dialog, nullptr);
  return dialog;
}

inline HWND child(HWND parent, const wchar_t* window_class, DWORD style, int x = 10, int y = 10, int w = 200,
                  int h = 100, DWORD ex_style = 0, const wchar_t* text = L"") {
  HWND hwnd = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(hwnd, nullptr) << "class " << std::string(window_class, window_class + wcslen(window_class));
  return hwnd;
}

template <typename Proc>
bool has_subclass(HWND hwnd, Proc proc, DWORD_PTR* data = nullptr) {
  DWORD_PTR ref = 0;
  const bool found = WinDarkMode::detail::get_window_subclass(hwnd, proc, 0, &ref);
  if (data != nullptr) {
    *data = ref;
  }
  return found;
}

// Runs `fn` on a new thread and waits for it.
inline void on_worker(const std::function<void()>& fn) {
  struct Box {
    std::function<void()> fn;
  } box{fn};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        static_cast<Box*>(p)->fn();
        return 0;
      },
      &box, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace dark_test

#endif
