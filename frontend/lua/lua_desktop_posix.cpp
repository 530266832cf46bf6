// The desktop seam's fake: answers come from the record tests set.
#include "frontend/lua/lua_desktop.h"

namespace LuaDesktop {

// One record, built with its defaults on the first call and kept until the process exits, backs
// the answers below and also takes what callers pass in. Nothing here resets it, so values set or
// recorded by one test are still there for the next.
FakeAnswers& fake() {
  static FakeAnswers answers;
  return answers;
}

bool is_dark_theme() { return fake().dark; }
Rgb get_accent_color() { return fake().accent; }
bool get_reduced_motion() { return fake().reduced_motion; }
bool get_high_contrast() { return fake().high_contrast; }
std::optional<uint32_t> get_caret_blink_time() { return fake().caret_blink_time; }
void play_sound(const std::string& path) { fake().last_sound = path; }
bool is_main_window_in_foreground() { return fake().foreground; }
bool is_key_down(int vk) { return fake().down.contains(vk); }
bool is_key_toggled(int vk) { return fake().toggled.contains(vk); }
Point get_cursor_client_pos() { return fake().cursor; }
std::optional<std::string> get_key_name_text(int vk) {
  const auto it = fake().key_names.find(vk);
  if (it == fake().key_names.end()) return std::nullopt;
  return it->second;
}
// The answer is not used up: repeated prompts return the same one, and unset means cancelled.
std::optional<std::string> prompt(const std::string& caption, const std::string& text) {
  fake().prompt_caption = caption;
  fake().prompt_text = text;
  return fake().prompt_answer;
}

void post_close_to_main_window() { ++fake().close_requests; }

bool clipboard_has(uint32_t format) { return fake().clipboard.contains(format); }
std::optional<std::string> clipboard_get(uint32_t format) {
  // find, because operator[] would insert an empty entry and clipboard_has would then report the
  // format as present.
  const auto it = fake().clipboard.find(format);
  if (it == fake().clipboard.end()) return std::nullopt;
  return it->second;
}
bool clipboard_set(uint32_t format, const std::string& text) {
  // Setting replaces all formats: after format 1 and then format 2, only 2 is held.
  fake().clipboard.clear();
  fake().clipboard[format] = text;
  return true;
}
bool clipboard_clear() {
  fake().clipboard.clear();
  return true;
}

// The portable build has no windows of its own.
bool window_exists(HWND__* hwnd) { return hwnd != nullptr; }
// Stays true even after enable_window(hwnd, false), which keeps no state.
bool is_window_enabled(HWND__*) { return true; }
void enable_window(HWND__*, bool) {}
std::optional<Hotkey> prompt_hotkey(const std::string& caption, const Hotkey&) {
  fake().hotkey_caption = caption;
  return fake().hotkey_answer;
}

}  // namespace LuaDesktop
