/*
 * Decides how a toast appears and computes its geometry. show logs the toast, then follows the
 * configured mode: a window made on the GUI thread, the status bar or a dialog; with another mode
 * the log line is all. The sizing functions are plain arithmetic on measured texts, and
 * window_height and layout must agree on their spacings.
 */
#include "frontend/toasts.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/toasts_window.h"

namespace Toasts {

namespace {
bool has_subtitle(const ToastData& t) {
  return t.subtitle && !t.subtitle->empty();
}
}  // namespace

std::string statusbar_text(const ToastData& t) {
  return has_subtitle(t) ? fmt::format("{} - {}", t.content, *t.subtitle) : t.content;
}

std::string dialog_text(const ToastData& t) {
  return has_subtitle(t) ? fmt::format("{}\n\n{}", t.content, *t.subtitle) : t.content;
}

uint32_t timer_period(int64_t ttl) {
  // A lifetime of 0 or less becomes 1 ms, and one beyond 32 bits the maximum instead of wrapping
  // to a short one.
  return static_cast<uint32_t>(std::clamp<int64_t>(ttl, 1, 0xFFFFFFFFll));
}

int window_width(const Measure& m, int client_width) {
  const int available = std::max(client_width - 2 * k_margin, 1);
  const int widest = std::max({m.content_width, m.title_width, m.subtitle_width, 0});
  // Content 200 wide gives 284 in a client area of 800; in one of 250 the limit is 226, which
  // leaves 142 for the text to wrap in.
  return std::min(widest + k_chrome_width, available);
}

int text_width(int window_width) {
  return std::max(window_width - k_chrome_width, 1);
}

int window_height(int content_height, bool has_title, int subtitle_height) {
  int h = content_height;
  if (has_title) h += k_title_height;
  // Mirrors the content height in layout: content 40, a title and a subtitle of 12 give 40 + 16 +
  // 20 + 28 = 104, from which layout gets 40 back.
  if (subtitle_height > 0) h += subtitle_height + 8;
  return std::max(h, 16) + 28;
}

Layout layout(int cx, int cy, bool has_title, int subtitle_height) {
  cx = std::max(cx, k_chrome_width + 1);
  const int w = cx - k_chrome_width;
  const int h = std::max(subtitle_height, 0);
  Layout l;
  l.icon = {14, 14, 16, 16};
  l.close = {cx - 38, 10, 24, 24};
  l.title = {k_text_left, 14, w, has_title ? k_title_height : 0};
  l.subtitle = {k_text_left, cy - h - 14, w, h};
  int content_h = cy - 28 - (has_title ? k_title_height : 0) - (h > 0 ? h + 8 : 0);
  l.content = {k_text_left, has_title ? 30 : 14, w, std::max(content_h, 1)};
  return l;
}

size_t trim_count(const std::vector<int>& heights, int client_height) {
  const int64_t room = std::max(client_height - 2 * k_margin, 0);
  size_t first = 0;
  int64_t total = std::accumulate(heights.begin(), heights.end(), int64_t{0});
  // Called only while at least two toasts remain, so the gap count cannot wrap on an empty list.
  // Heights 50, 60, 70 in a client area of 170 have room 146: 204 is too much, and without the
  // first 142 fits, so the result is 1.
  auto needed = [&] { return total + int64_t{k_margin} * int64_t(heights.size() - first - 1); };
  while (heights.size() - first > 1 && needed() > room) total -= heights[first++];
  return first;
}

std::vector<int> stack_offsets(const std::vector<int>& heights) {
  std::vector<int> ys;
  int y = k_margin;
  for (const int h : heights) {
    ys.push_back(y);
    y += h + k_margin;
  }
  return ys;
}

void show(const ToastData& t) {
  Loggers::view_or_default()->info("Toast: title={}; content={}; subtitle={}; tone={}; ttl={}",
                                   t.title.value_or(""), t.content, t.subtitle.value_or(""),
                                   static_cast<int32_t>(t.tone), t.ttl);
  switch (g_config.toast_mode) {
    case 0: {
      if (Main::is_on_gui_thread()) {
        detail::create_window(t);
      } else if (const auto d = g_main_ctx.dispatcher) {
        // The lambda borrows t, which relies on invoke waiting until it has run.
        d->invoke([&] { detail::create_window(t); });
      } else {
        Loggers::view_or_default()->warn("[Toasts] No GUI thread to show the toast on");
      }
      break;
    }
    case 1:
      FrontendService::show_statusbar(statusbar_text(t));
      break;
    case 2: {
      std::optional<std::string_view> title;
      if (t.title && !t.title->empty()) title = *t.title;
      FrontendService::show_dialog(dialog_text(t), title, t.tone, nullptr);
      break;
    }
    default:
      break;
  }
}

}  // namespace Toasts
