// The system's message boxes follow the dark theme: a WinEvent hook of the GUI thread recognises
// each one when it is created or shown, attaches it, and paints its background and button strip.
#include "frontend/views/dark_mode_internal.h"
#include "frontend/views/dark_mode_rules.h"

#include <commctrl.h>

#include <cwchar>
#include <vector>

namespace WinDarkMode {

namespace {

// Whether `address` lies in the system's user32.dll, where the dialog procedure of every MessageBox
// lives; a name that cannot be read in full counts as not.
bool lies_in_user32(const void* address) {
  // The address takes the place of a module name, and the unchanged-refcount flag means no return
  // path has a module reference to release.
  HMODULE module = nullptr;
  if (address == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                static_cast<LPCWSTR>(address), &module)) {
    return false;
  }
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A returned length equal to the buffer size means the path was cut short, so its last part
  // could not be relied on.
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') {
      name = c + 1;
    }
  }
  return lstrcmpiW(name, L"user32.dll") == 0;
}

// The thread test comes first because is_attached() reads state that belongs to the init thread. A
// box that is already attached is refused, so its show event does not attach it again after its
// create event did.
bool is_system_message_box(HWND window) {
  DWORD process = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || thread != init_thread() || thread != GetCurrentThreadId()) {
    return false;
  }
  if (is_attached(window) || (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0) {
    return false;
  }
  wchar_t class_name[32] = {};
  GetClassNameW(window, class_name, 32);
  if (std::wcscmp(class_name, L"#32770") != 0) {
    return false;
  }
  // DWLP_DLGPROC has this meaning only for dialog windows, so the class must be checked before it
  // is read.
  return lies_in_user32(reinterpret_cast<const void*>(GetWindowLongPtrW(window, DWLP_DLGPROC)));
}

// The boxes are stricter than the theme itself: theme 1 stays dark under high contrast, but the
// boxes then keep the system's look.
bool dark_for_boxes() {
  return should_use_dark_mode() && !is_high_contrast();
}

RECT child_rect_in_client(HWND window, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The RECT is mapped as two points, from screen coordinates (the null window) to the client area
  // of `window`.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

struct StripSearch {
  HWND box;
  std::vector<rules::Rect> buttons;
};

// EnumChildWindows also visits grandchildren, hence the parent test. Returning TRUE keeps the
// enumeration going, and the order of the buttons matters because message_box_strip() uses the
// last one.
BOOL CALLBACK collect_push_button(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<StripSearch*>(param);
  if (GetParent(child) != search->box || !IsWindowVisible(child)) {
    return TRUE;
  }
  wchar_t class_name[32] = {};
  GetClassNameW(child, class_name, 32);
  // The mask leaves zero for button types 0 and 1, the plain and the default push button; a check
  // box of type 2 is skipped.
  if (lstrcmpiW(class_name, L"Button") != 0 || (GetWindowLongPtrW(child, GWL_STYLE) & 0xE) != 0) {
    return TRUE;
  }
  const RECT r = child_rect_in_client(search->box, child);
  search->buttons.push_back({r.left, r.top, r.right, r.bottom});
  return TRUE;
}

BOOL CALLBACK exclude_child(HWND child, LPARAM param) {
  auto* args = reinterpret_cast<std::pair<HWND, HDC>*>(param);
  if (GetParent(child) == args->first && IsWindowVisible(child)) {
    const RECT r = child_rect_in_client(args->first, child);
    ExcludeClipRect(args->second, r.left, r.top, r.right, r.bottom);
  }
  return TRUE;
}

}  // namespace

void CALLBACK win_event_proc(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if ((event != EVENT_OBJECT_CREATE && event != EVENT_OBJECT_SHOW) || object != OBJID_WINDOW ||
      child != CHILDID_SELF || window == nullptr) {
    return;
  }
  if (!is_system_message_box(window) || !theme_message_boxes()) {
    return;
  }
  if (!dark_for_boxes()) {
    return;
  }
  // Control colours are asked for explicitly, since attach() would leave them out by default for a
  // captioned box without an owner.
  attach(window, {.ctlcolor = true, .excluded_children = {}});
  // The subclass added last is called first, so this one must follow attach() to answer before the
  // general procedures do.
  SetWindowSubclass(window, message_box_subclass_proc, 0, 0);
  InvalidateRect(window, nullptr, TRUE);
}

// The theme is tested again for each message, so an open box returns to default handling when dark
// no longer applies. WM_NCDESTROY comes before that test so that the subclass is removed under
// either theme.
LRESULT CALLBACK message_box_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, message_box_subclass_proc, 0);
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  if (!dark_for_boxes()) {
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  const Palette& p = palette();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      if (HDC dc = BeginPaint(hwnd, &ps)) {
        paint_message_box(hwnd, dc, true);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT:
      paint_message_box(hwnd, reinterpret_cast<HDC>(wparam), false);
      return 1;
    // Buttons stand on the strip, so they get its highlight colour instead of the window
    // background that ctlcolor_subclass_proc would give.
    case WM_CTLCOLORBTN: {
      auto dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, p.text_color);
      SetBkColor(dc, p.highlight_color);
      return reinterpret_cast<LRESULT>(p.highlight_brush);
    }
    default:
      return DefSubclassProc(hwnd, message, wparam, lparam);
  }
}

// The saved DC state undoes the clipping added by exclude_child(); if it cannot be saved, nothing
// is drawn. The whole client area is filled first and the strip is laid over it.
void paint_message_box(HWND window, HDC dc, bool exclude_children) {
  const int saved = SaveDC(dc);
  if (saved == 0) {
    return;
  }
  if (exclude_children) {
    std::pair<HWND, HDC> args{window, dc};
    EnumChildWindows(window, exclude_child, reinterpret_cast<LPARAM>(&args));
  }
  const Palette& p = palette();
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, p.background_brush);

  StripSearch search{window, {}};
  EnumChildWindows(window, collect_push_button, reinterpret_cast<LPARAM>(&search));
  const rules::Rect strip =
      rules::message_box_strip({client.left, client.top, client.right, client.bottom}, search.buttons);
  if (!strip.empty()) {
    const RECT r{strip.left, strip.top, strip.right, strip.bottom};
    FillRect(dc, &r, p.highlight_brush);
  }
  RestoreDC(dc, saved);
}

}  // namespace WinDarkMode
