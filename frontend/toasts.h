#pragma once
// Toasts: short notifications that do not block. The configured `toast_mode` shows them as small
// borderless windows stacked at the top-left of the main window's client area (0), as the status
// bar's notification text (1) or as a message box (2). Every toast is logged.
//
// Threads: show may be called from any thread; mode 0 hops to the GUI thread and waits, so the toast
// windows and their list live on the GUI thread only. update_positions is GUI-thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/core_types.h"

struct HWND__;

namespace Toasts {

struct ToastData {
  std::string content;
  std::optional<std::string> title;
  CoreMessageTone tone = CoreMessageTone::Info;
  int64_t ttl = 5000;  // milliseconds until the window closes itself
  std::optional<std::string> subtitle;
};

void show(const ToastData& toast);
// Re-stacks the open toast windows under the main window's client corner (its WM_MOVE and WM_SIZE).
void update_positions();

// --- The rules, shared by the windows and the tests ---

// Mode 1: "content - subtitle"; mode 2: "content\n\nsubtitle"; the content alone without a subtitle (an
// empty subtitle is none).
std::string statusbar_text(const ToastData& toast);
std::string dialog_text(const ToastData& toast);
// The window timer's period: the time to live clamped to 1 .. 4294967295 ms.
uint32_t timer_period(int64_t ttl);

inline constexpr int k_margin = 12;        // from the client corner and between toasts
inline constexpr int k_text_left = 38;     // left edge of the title, content and subtitle
inline constexpr int k_chrome_width = 84;  // window width beyond the text
inline constexpr int k_title_height = 16;

struct Measure {
  int content_width = 0, title_width = 0, subtitle_width = 0;  // natural widths on one line
};
// The window width for the natural widths in a client area `client_width` wide; the text width is
// this minus k_chrome_width (at least 1).
int window_width(const Measure& m, int client_width);
int text_width(int window_width);
int window_height(int content_height, bool has_title, int subtitle_height);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
struct Layout {
  Rect icon, close, title, content, subtitle;
};
// The controls of a toast whose client area is cx by cy; `subtitle_height` measured at text width.
Layout layout(int cx, int cy, bool has_title, int subtitle_height);

// How many of the oldest toasts (heights oldest first) go so that the rest, with their gaps, fit in a
// client area `client_height` high. The newest always stays.
size_t trim_count(const std::vector<int>& heights, int client_height);
// Top-left corners (relative to the client corner) of toasts of these heights, oldest at the top.
std::vector<int> stack_offsets(const std::vector<int>& heights);

}  // namespace Toasts
