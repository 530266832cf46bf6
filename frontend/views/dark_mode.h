#pragma once
// The dark or light look of the program's windows, following the `theme` setting. Every window is
// attached once, right after it is created; from then on its frame, background, children and scroll
// bars follow the theme. On a system without the dark-mode entry points everything stays light.
//
// Threads: the GUI thread that called init() alone may call these; any other caller gets a
// std::logic_error before anything is touched.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace WinDarkMode {

struct InitOptions {
  // Unset or true: the system's message boxes are themed too.
  std::optional<bool> theme_message_boxes;
};

struct AttachOptions {
  // Set: install the control-colour handling exactly when true; unset: every window but an unowned
  // top-level frame gets it.
  std::optional<bool> ctlcolor;
  // Children that keep their own look and colours.
  std::vector<HWND> excluded_children;
};

// The current theme's colours and brushes. The brushes are replaced at every theme change: read the
// palette each time you paint and never keep a brush.
struct Palette {
  COLORREF background_color = 0;
  HBRUSH background_brush = nullptr;
  COLORREF text_color = 0;
  HBRUSH text_brush = nullptr;
  COLORREF inverted_text_color = 0;
  HBRUSH inverted_text_brush = nullptr;
  COLORREF control_color = 0;
  HBRUSH control_brush = nullptr;
  COLORREF edit_color = 0;
  HBRUSH edit_brush = nullptr;
  COLORREF highlight_color = 0;
  HBRUSH highlight_brush = nullptr;
  COLORREF hot_color = 0;
  HBRUSH hot_brush = nullptr;
  COLORREF disabled_text_color = 0;
  HBRUSH disabled_text_brush = nullptr;
  COLORREF group_frame_color = 0;
  COLORREF status_top_line_color = 0;
  COLORREF status_separator_color = 0;
  COLORREF size_grip_color = 0;
};

// Once at start-up, before any window exists. The calling thread becomes the only one allowed.
void init(const InitOptions& options = {});

// 0 light, 1 dark, 2 follow the system; re-themes every attached window.
void set_theme(std::int32_t theme);

// Attaches a window of the calling thread once; later calls for the same window do nothing.
void attach(HWND window, const AttachOptions& options = {});

bool is_dark_mode_enabled();

const Palette& get_palette();

}  // namespace WinDarkMode
