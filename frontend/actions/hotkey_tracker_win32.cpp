#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "frontend/actions/hotkey_tracker.h"
#include "frontend/loggers.h"

namespace HotkeyTracker {

namespace {

constexpr char k_context_property[] = "Quillon_HotkeyTrackerContext";

// Between messages the tracker keeps only the mouse buttons of the last poll.
struct TrackerContext {
  MouseButtons buttons;
};

bool held(int vk) {
  return (GetKeyState(vk) & 0x8000) != 0;
}
bool held_now(int vk) {
  return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

// A list view's key-down notification carries no repeat flag: the list view's own key message has it.
// The tracker watches the key-down messages of every list view whose keys it is handed (a subclass
// installed at its first key notification) and notes the key and flag of the one being handled, which
// is the message that sends the notification. GUI thread only.
struct ListKeyDown {
  HWND list = nullptr;
  WPARAM vk = 0;
  bool repeat = false;
};
ListKeyDown g_list_key;

LRESULT CALLBACK list_key_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
    const ListKeyDown outer = g_list_key;  // a modal loop under the notification may handle another key
    g_list_key = {hwnd, wparam, (lparam & (LPARAM{1} << 30)) != 0};
    const LRESULT result = DefSubclassProc(hwnd, msg, wparam, lparam);
    g_list_key = outer;
    return result;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &list_key_proc, 0);
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Whether the list view's key-down being handled is an autorepeat; the first key of a list view not
// watched yet counts as a press, and installs the watch for the keys after it.
bool list_view_key_repeats(HWND list, WORD vk) {
  SetWindowSubclass(list, &list_key_proc, 0, 0);  // installed once: a second call only sets the same data
  return g_list_key.list == list && g_list_key.vk == vk && g_list_key.repeat;
}

// A key typed in a list view reaches the main window as LVN_KEYDOWN only.
bool is_list_view_key(const NMHDR* nm) {
  if (!nm || !nm->hwndFrom || !IsWindow(nm->hwndFrom)) return false;
  if (SendMessageA(nm->hwndFrom, WM_GETDLGCODE, 0, 0) == 0) return false;
  char class_name[32] = {};
  GetClassNameA(nm->hwndFrom, class_name, sizeof class_name - 1);
  return std::strcmp(class_name, "SysListView32") == 0 && nm->code == static_cast<UINT>(LVN_KEYDOWN);
}

}  // namespace

bool attach(HWND hwnd) {
  auto* context = new TrackerContext{};
  if (!SetPropA(hwnd, k_context_property, context)) {
    Loggers::view_or_default()->error("HotkeyTracker::attach: Couldn't set context property");
    delete context;
    return false;
  }
  if (!SetWindowSubclass(hwnd, &subclass_proc, 0, reinterpret_cast<DWORD_PTR>(context))) {
    Loggers::view_or_default()->error("HotkeyTracker::attach: Couldn't set window subclass");
    RemovePropA(hwnd, k_context_property);
    delete context;
    return false;
  }
  return true;
}

bool dispatch_key(bool up, unsigned vk, bool repeat) {
  const Modifiers modifiers{held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU)};
  return dispatch_key(up, static_cast<std::uint32_t>(vk), modifiers, repeat);
}

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* context = reinterpret_cast<TrackerContext*>(data);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
      const bool repeat = !up && (lparam & (LPARAM{1} << 30)) != 0;
      if (dispatch_key(up, static_cast<unsigned>(wparam), repeat)) return 0;
      break;
    }
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lparam);
      if (is_list_view_key(nm)) {
        const WORD vk = reinterpret_cast<const NMLVKEYDOWN*>(lparam)->wVKey;
        if (dispatch_key(false, vk, list_view_key_repeats(nm->hwndFrom, vk))) return 1;
      }
      break;
    }
    case WM_SETCURSOR: {
      const MouseButtons now{held_now(VK_MBUTTON), held_now(VK_XBUTTON1), held_now(VK_XBUTTON2)};
      if (poll_mouse_buttons(context->buttons, now)) return 0;
      break;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &subclass_proc, 0);
      RemovePropA(hwnd, k_context_property);
      delete context;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace HotkeyTracker
