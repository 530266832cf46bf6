#pragma once
// What the emu and input modules ask of the desktop: the theme, user preferences, sound, the foreground window,
// key and cursor state and key names. Win32 answers on Windows; elsewhere a fake whose answers tests
// set.
#include <cstdint>
#include <optional>
#include <string>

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

// The fake's answers (the portable build only).
struct FakeAnswers {
  bool dark = false;
  Rgb accent{0, 120, 215};
  bool reduced_motion = false;
  bool high_contrast = false;
  std::optional<uint32_t> caret_blink_time = 530;
  bool foreground = true;
  std::string last_sound;
};
FakeAnswers& fake();

}  // namespace LuaDesktop
