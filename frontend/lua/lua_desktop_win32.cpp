// The desktop seam on Windows.
#include "frontend/lua/lua_desktop.h"

#include <windows.h>
#include <dwmapi.h>
#include <mmsystem.h>

#include <cstring>

#include "frontend/actions/hotkey_dialog.h"
#include "frontend/main_context.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/edit_text_dialog.h"

namespace LuaDesktop {

// The object is built on the first call and lives until the program ends, so callers that change
// it through the reference share one set of answers.
FakeAnswers& fake() {
  static FakeAnswers answers;
  return answers;
}

bool is_dark_theme() { return WinDarkMode::is_dark_mode_enabled(); }

// The alpha byte is dropped: 0xC42060A0 gives r 0x20, g 0x60, b 0xA0. When the DWM query fails,
// the system highlight colour stands in, whose bytes run the other way round.
Rgb get_accent_color() {
  DWORD color = 0;
  BOOL opaque = FALSE;
  if (SUCCEEDED(DwmGetColorizationColor(&color, &opaque))) {
    // 0xAARRGGBB
    return Rgb{static_cast<uint8_t>((color >> 16) & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
               static_cast<uint8_t>(color & 0xFF)};
  }
  // 0x00BBGGRR
  const DWORD sys = GetSysColor(COLOR_HIGHLIGHT);
  return Rgb{GetRValue(sys), GetGValue(sys), GetBValue(sys)};
}

// A failed query counts as "not reduced", so true needs both a successful call and animations
// switched off.
bool get_reduced_motion() {
  BOOL animations = TRUE;
  return SystemParametersInfoA(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0) && !animations;
}

bool get_high_contrast() {
  HIGHCONTRASTA hc{};
  // Windows reads cbSize to recognise the structure, so it must be set before the call.
  hc.cbSize = sizeof hc;
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

std::optional<uint32_t> get_caret_blink_time() {
  const UINT t = GetCaretBlinkTime();
  // Zero means the query failed and INFINITE means the caret does not blink; both become none,
  // which emu.get_pref hands to the script as false.
  if (t == 0 || t == INFINITE) return std::nullopt;
  return t;
}

// SND_ASYNC returns while the sound still plays, and a later call cuts off the one before it.
void play_sound(const std::string& path) { PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC); }

bool is_main_window_in_foreground() {
  const HWND main = reinterpret_cast<HWND>(g_main_ctx.hwnd);
  return GetForegroundWindow() == main || GetActiveWindow() == main;
}

// The high bit says the key is down now; the low bit is masked off.
bool is_key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }
bool is_key_toggled(int vk) { return (GetKeyState(vk) & 1) != 0; }

Point get_cursor_client_pos() {
  POINT p{};
  GetCursorPos(&p);
  // The result is relative to the client area's top left corner, so it can be negative or exceed
  // the window's size.
  ScreenToClient(reinterpret_cast<HWND>(g_main_ctx.hwnd), &p);
  return Point{p.x, p.y};
}

std::optional<std::string> get_key_name_text(int vk) {
  UINT scan = MapVirtualKeyExA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC, GetKeyboardLayout(0));
  // These keys share scan codes with the numeric keypad; only the extended flag tells them apart.
  if ((vk >= 33 && vk <= 40) || vk == 45 || vk == 46 || vk == 111 || vk == 144) scan |= 0x100;
  char name[64] = {};
  // The call expects the scan code from bit 16 up and the extended flag in bit 24, where the shift
  // puts 0x100. Delete (46) has scan code 0x53, becomes 0x153 and is passed as 0x01530000.
  if (GetKeyNameTextA(static_cast<LONG>(scan << 16), name, sizeof name) == 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> prompt(const std::string& caption, const std::string& text) {
  EditTextParams p;
  p.hwnd = reinterpret_cast<HWND>(g_main_ctx.hwnd);
  p.text = text;
  p.caption = caption;
  p.readonly = false;
  return EditTextDialog::show(p);
}

void post_close_to_main_window() { PostMessageA(reinterpret_cast<HWND>(g_main_ctx.hwnd), WM_CLOSE, 0, 0); }

bool clipboard_has(uint32_t format) { return IsClipboardFormatAvailable(format) != 0; }

std::optional<std::string> clipboard_get(uint32_t format) {
  if (!IsClipboardFormatAvailable(format) || !OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE h = GetClipboardData(format)) {
    if (const void* p = GlobalLock(h)) {
      // Up to the first NUL, never past the block.
      const size_t size = GlobalSize(h);
      const char* c = static_cast<const char*>(p);
      out = std::string(c, strnlen(c, size));
      // The handle still belongs to the clipboard, so it is unlocked but not freed.
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return out;
}

bool clipboard_set(uint32_t format, const std::string& text) {
  // EmptyClipboard gives ownership to the window named here; with a null window the later
  // SetClipboardData would fail.
  if (!OpenClipboard(reinterpret_cast<HWND>(g_main_ctx.hwnd))) return false;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return false;
  }
  bool ok = false;
  // The clipboard needs a moveable block, and the extra byte holds the closing NUL.
  if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    if (void* p = GlobalLock(block)) {
      memcpy(p, text.c_str(), text.size() + 1);
      GlobalUnlock(block);
      // On success the clipboard owns the block.
      ok = SetClipboardData(format, block) != nullptr;
    }
    if (!ok) GlobalFree(block);
  }
  CloseClipboard();
  return ok;
}

bool clipboard_clear() {
  if (!OpenClipboard(reinterpret_cast<HWND>(g_main_ctx.hwnd))) return false;
  const bool ok = EmptyClipboard() != 0;
  CloseClipboard();
  return ok;
}

bool window_exists(HWND__* hwnd) { return hwnd && IsWindow(reinterpret_cast<HWND>(hwnd)); }
bool is_window_enabled(HWND__* hwnd) { return IsWindowEnabled(reinterpret_cast<HWND>(hwnd)) != 0; }
void enable_window(HWND__* hwnd, bool enabled) { EnableWindow(reinterpret_cast<HWND>(hwnd), enabled); }

std::optional<Hotkey> prompt_hotkey(const std::string& caption, const Hotkey& hotkey) {
  // The dialog edits a copy, so the caller's hotkey stays as it was.
  Hotkey chosen = hotkey;
  if (!show_hotkey_dialog(reinterpret_cast<HWND>(g_main_ctx.hwnd), caption, chosen)) return std::nullopt;
  return chosen;
}

}  // namespace LuaDesktop
