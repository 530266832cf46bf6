#pragma once
// What the Lua modules ask of the desktop: the theme, user preferences, sound, the foreground window,
// key and cursor state and key names, the clipboard, the main window's close, window enabling and
// the hotkey dialog. Win32 answers on Windows; elsewhere a fake whose answers tests set.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "config/hotkey.h"

struct HWND__;

namespace LuaDesktop {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// Whether the program's dark theme is in effect.
bool is_dark_theme();
// The desktop's accent colour: the window colorization colour, else the system highlight colour.
Rgb get_accent_color();
// Whether client-area animations are off (false when the desktop does not say).
bool get_reduced_motion();
// Whether high contrast is on (false when the desktop does not say).
bool get_high_contrast();
// The caret blink time in milliseconds; nothing when the caret does not blink.
std::optional<uint32_t> get_caret_blink_time();
// Starts playing a sound file and returns at once; a file that cannot be played fails silently.
void play_sound(const std::string& path);
// Whether the main window is the foreground (or else the active) window.
bool is_main_window_in_foreground();

// Whether the key of a virtual-key code is down at this moment, whatever window has the focus.
bool is_key_down(int vk);
// Whether a lock key (caps, num, scroll lock) is on.
bool is_key_toggled(int vk);
struct Point {
  int32_t x = 0, y = 0;
};
// The cursor in the main window's client coordinates (possibly outside it or negative).
Point get_cursor_client_pos();
// The keyboard driver's name of the key of a virtual-key code; nothing when it has none.
std::optional<std::string> get_key_name_text(int vk);
// A modal text dialog over the main window: the entered text, or nothing when cancelled.
std::optional<std::string> prompt(const std::string& caption, const std::string& text);

// Asks the main window to close (WM_CLOSE, posted: the close runs when the GUI thread next reads its
// messages).
void post_close_to_main_window();

// The text clipboard in a clipboard format: whether it holds that format; its content up to the
// first NUL (nothing when absent or unreadable); replacing the content, owned by the main window;
// emptying it. The clipboard is always closed again.
bool clipboard_has(uint32_t format);
std::optional<std::string> clipboard_get(uint32_t format);
bool clipboard_set(uint32_t format, const std::string& text);
bool clipboard_clear();

// The enabled state of a window (the Lua instances window while a script's dialog is up): whether
// it exists, whether it is enabled, and setting it.
bool window_exists(HWND__* hwnd);
bool is_window_enabled(HWND__* hwnd);
void enable_window(HWND__* hwnd, bool enabled);
// The modal "Bind a Hotkey" dialog over the main window, starting from `hotkey`: the chosen hotkey,
// or nothing when cancelled.
std::optional<Hotkey> prompt_hotkey(const std::string& caption, const Hotkey& hotkey);

// The fake's answers (the portable build only).
struct FakeAnswers {
  bool dark = false;
  Rgb accent{0, 120, 215};
  bool reduced_motion = false;
  bool high_contrast = false;
  std::optional<uint32_t> caret_blink_time = 530;
  bool foreground = true;
  std::string last_sound;
  std::set<int> down, toggled;
  Point cursor;
  std::map<int, std::string> key_names;
  std::optional<std::string> prompt_answer;
  std::string prompt_caption, prompt_text;
  int close_requests = 0;
  std::optional<Hotkey> hotkey_answer;
  std::string hotkey_caption;
  std::map<uint32_t, std::string> clipboard;
};
FakeAnswers& fake();

}  // namespace LuaDesktop
