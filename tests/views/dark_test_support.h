/*
 * Lets the dark-mode tests watch the module from outside: fake entry points record its calls,
 * Canvas catches its painting, and run_box() drives a real message box. A test passes
 * fake_entry_points() to the module, the calls land in the shared g_fake, and the test reads them
 * back, for example through allowed_count(). run_box() starts open_timer(), which starts
 * probe_timer() and then blocks in MessageBoxW, whose own message loop runs the probe. These
 * callbacks take no user data, so they reach the caller's BoxRun through g_run, and one box can be
 * driven at a time. The fakes append and never clear, so records add up over the tests of one
 * program.
 */
#pragma once
// Windows helpers of the dark-mode tests: the error texts, dialogs built from in-memory templates,
// a message pump and a thread that owns a window.
#ifdef _WIN32

#include <windows.h>

#include "frontend/views/dark_mode_internal.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dark_test {

// Compared with what() character for character, so a reworded message in the module has to be
// changed here as well.
inline const char* const text_init_first = "WinDarkMode::init() must be called first";
inline const char* const text_wrong_thread = "WinDarkMode must be used on the thread that called init()";
inline const char* const text_bad_window =
    "WinDarkMode::attach() requires a valid window owned by the thread that called WinDarkMode::init()";

// The message of the std::logic_error that `fn` throws, or "(nothing thrown)".
inline std::string logic_error_of(const std::function<void()>& fn) {
  // Classes derived from std::logic_error are caught too; an exception of another kind passes
  // through to the test framework.
  try {
    fn();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Empties the queue without waiting for more. Taking messages is also what lets out-of-context
// WinEvents and timer callbacks run on this thread.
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
  // The dialog manager reads this as one packed block that must start on a DWORD boundary. The
  // zeroed words mean no menu, the standard dialog class and an empty title. The size and font are
  // read because DS_SETFONT is in the default style.
  struct alignas(4) Template {
    DLGTEMPLATE header;
    WORD menu, window_class, title;
    WORD point_size;
    wchar_t font[14];
  } t{};
  t.header.style = style;
  // Dialog units, not pixels: the size on screen follows the font, so a test that needs exact
  // pixels sets the size itself.
  t.header.cx = 300;
  t.header.cy = 200;
  t.point_size = 8;
  std::wcscpy(t.font, L"MS Shell Dlg");
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &t.header, owner, plain_dialog_proc, 0);
  EXPECT_NE(dialog, nullptr);
  return dialog;
}

// The control gets id 0 and goes away with its parent, so tests keep the returned handle and need
// not destroy it.
inline HWND child(HWND parent, const wchar_t* window_class, DWORD style, int x = 10, int y = 10, int w = 200,
                  int h = 100, DWORD ex_style = 0, const wchar_t* text = L"") {
  HWND hwnd = CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(hwnd, nullptr) << "class " << std::string(window_class, window_class + wcslen(window_class));
  return hwnd;
}

template <typename Proc>
bool has_subclass(HWND hwnd, Proc proc, DWORD_PTR* data = nullptr) {
  // The lookup uses subclass id 0, because a subclass is identified by its procedure and id
  // together.
  DWORD_PTR ref = 0;
  const bool found = WinDarkMode::get_window_subclass(hwnd, proc, 0, &ref);
  if (data != nullptr) {
    *data = ref;
  }
  return found;
}

// Fake uxtheme entry points: ordinal 132 answers `apps_dark`, the others record their calls.
struct Fake {
  bool apps_dark = true;
  // Window and requested state in call order; a repeated call adds another entry.
  std::vector<std::pair<HWND, bool>> allowed;
  std::vector<int> preferred_modes;
  std::vector<bool> app_allowed;
  std::vector<std::pair<HWND, std::wstring>> nc_opened;
  int colour_policy_refreshes = 0;
  int high_contrast_refreshes = 0;
};
inline Fake g_fake;

inline bool WINAPI fake_apps_use_dark_mode() {
  return g_fake.apps_dark;
}
inline bool WINAPI fake_allow_dark_for_window(HWND hwnd, bool dark) {
  g_fake.allowed.emplace_back(hwnd, dark);
  return true;
}
inline bool WINAPI fake_allow_dark_for_app(bool dark) {
  g_fake.app_allowed.push_back(dark);
  return true;
}
inline int WINAPI fake_set_preferred_app_mode(int mode) {
  g_fake.preferred_modes.push_back(mode);
  return 0;
}
inline void WINAPI fake_refresh_colour_policy() {
  ++g_fake.colour_policy_refreshes;
}
inline bool WINAPI fake_refresh_high_contrast(bool) {
  ++g_fake.high_contrast_refreshes;
  return false;
}
inline HTHEME WINAPI fake_open_nc_theme_data(HWND hwnd, LPCWSTR class_list) {
  // A null class list is stored as an empty string, since a std::wstring must not be built from a
  // null pointer.
  g_fake.nc_opened.emplace_back(hwnd, class_list != nullptr ? class_list : L"");
  // No theme stands behind this non-null handle, so it may be compared but not passed to real
  // theme functions.
  return reinterpret_cast<HTHEME>(static_cast<INT_PTR>(49));
}
inline void WINAPI fake_flush_menu_themes() {}

// A table that makes dark mode supported; ordinal 135 in the slot the build number picks.
inline WinDarkMode::EntryPoints fake_entry_points(std::uint32_t build = 19045) {
  WinDarkMode::EntryPoints fakes;
  fakes.open_nc_theme_data = fake_open_nc_theme_data;
  fakes.refresh_colour_policy = fake_refresh_colour_policy;
  fakes.refresh_high_contrast = fake_refresh_high_contrast;
  fakes.apps_use_dark_mode = fake_apps_use_dark_mode;
  fakes.allow_dark_for_window = fake_allow_dark_for_window;
  if (build < WinDarkMode::preferred_mode_build) {
    fakes.allow_dark_for_app = fake_allow_dark_for_app;
  } else {
    fakes.set_preferred_app_mode = fake_set_preferred_app_mode;
  }
  fakes.flush_menu_themes = fake_flush_menu_themes;
  fakes.ordinal_137 = reinterpret_cast<void*>(&fake_flush_menu_themes);
  return fakes;
}

// Counts calls with true and with false alike: 0 means the window was never touched, 1 that a
// second event added nothing.
inline int allowed_count(HWND hwnd) {
  return static_cast<int>(std::count_if(g_fake.allowed.begin(), g_fake.allowed.end(),
                                        [&](const auto& call) { return call.first == hwnd; }));
}

// A 32-bit bitmap to print a window's client area into.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Canvas(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    // White marks what nobody painted: a pixel still 0xFFFFFF after painting lies in an area that
    // was left out.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // COLORREF keeps red in the lowest byte; the greys compared in the tests read the same in either
  // order. A point outside the canvas gives CLR_INVALID.
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

// Opens a MessageBox from a GUI-thread timer, as the program does, and hands the box to `inspect`
// while it is open; then closes it.
struct BoxRun {
  // The box is found by this title among the top-level windows, so it should be unlike other
  // titles.
  const wchar_t* title;
  std::function<void(HWND)> inspect;
  bool inspected = false;
  bool closed = false;
};
inline BoxRun* g_run = nullptr;

inline void CALLBACK probe_timer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(L"#32770", g_run->title);
  if (box == nullptr || g_run->inspected) {
    return;
  }
  // Set before pump(), which may dispatch another tick of this timer; that tick then returns at
  // the check above.
  g_run->inspected = true;
  KillTimer(nullptr, id);
  pump();  // deliver the pending out-of-context events first
  g_run->inspect(box);
  // Posted, not sent, so the box closes after this callback has returned to its message loop.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

inline void CALLBACK open_timer(HWND, UINT, UINT_PTR id, DWORD) {
  // Must come before MessageBoxW: the box's loop dispatches timers too, and another tick would
  // open a second box.
  KillTimer(nullptr, id);
  SetTimer(nullptr, 0, 50, probe_timer);
  MessageBoxW(nullptr, L"A message from the program.", g_run->title, MB_OKCANCEL);
  g_run->closed = true;
}

inline void run_box(BoxRun& run) {
  g_run = &run;
  SetTimer(nullptr, 0, 10, open_timer);
  const DWORD start = GetTickCount();
  MSG msg;
  // The unsigned difference survives a wrap of the tick count: from 0xFFFFFF00 to 0x100 it is
  // 0x200, or 512 ms.
  while (!run.closed && GetTickCount() - start < 120000) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
      // Drained completely, because the wait above does not wake for messages that an earlier peek
      // has already seen.
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
      }
    }
  }
  EXPECT_TRUE(run.inspected) << "the message box was never found";
  EXPECT_TRUE(run.closed) << "the message box did not close";
  g_run = nullptr;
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
  // The box lives on this stack, so the wait has no limit. This thread handles no messages
  // meanwhile, so `fn` must not send one to its windows.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace dark_test

#endif
