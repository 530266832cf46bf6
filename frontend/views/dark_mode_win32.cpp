#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "frontend/views/dark_mode_rules.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace WinDarkMode {

namespace {

using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, void*);

struct State {
  std::atomic<DWORD> init_thread{0};
  bool initialised = false;
  bool supported = false;
  std::uint32_t build_number = 0;
  std::int32_t theme = rules::theme_system;
  detail::EntryPoints ux;
  SetWindowCompositionAttributeFn set_composition_attribute = nullptr;
  std::unordered_map<HWND, std::vector<HWND>> windows;
  std::unordered_set<HWND> pending_menu_lines;
  InitOptions options;
  HWINEVENTHOOK hook = nullptr;
  Palette palette;
};

State g_state;

template <typename... Args>
void log_info(spdlog::format_string_t<Args...> fmt, Args&&... args) {
  if (auto log = spdlog::get("VIW")) {
    log->info(fmt, std::forward<Args>(args)...);
  }
}

void check_thread() {
  const DWORD owner = g_state.init_thread.load();
  if (owner == 0) {
    throw std::logic_error("WinDarkMode::init() must be called first");
  }
  if (owner != GetCurrentThreadId()) {
    throw std::logic_error("WinDarkMode must be used on the thread that called init()");
  }
}

// Records the first caller as the init thread and checks the caller; false when the body has run.
bool enter_init() {
  DWORD expected = 0;
  g_state.init_thread.compare_exchange_strong(expected, GetCurrentThreadId());
  check_thread();
  if (g_state.initialised) {
    return false;
  }
  g_state.initialised = true;
  return true;
}

void replace_brush(COLORREF& colour, HBRUSH& brush, COLORREF value) {
  if (brush != nullptr) {
    DeleteObject(brush);
  }
  colour = value;
  brush = CreateSolidBrush(value);
}

template <typename T>
T ordinal(HMODULE module, WORD number) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(number))));
}

// The system's entry points; false (and the table unfilled) where the system has none.
bool load_entry_points(detail::EntryPoints& ux, std::uint32_t& build_number) {
  using GetVersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto get_version = ntdll ? reinterpret_cast<GetVersionNumbers>(
                                 reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")))
                           : nullptr;
  if (get_version == nullptr) {
    return false;
  }
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  get_version(&major, &minor, &build);
  build_number = build & 0x0FFFFFFF;

  HMODULE uxtheme = LoadLibraryExA("uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (uxtheme == nullptr) {
    return false;
  }
  ux.open_nc_theme_data = ordinal<decltype(ux.open_nc_theme_data)>(uxtheme, 49);
  ux.refresh_colour_policy = ordinal<decltype(ux.refresh_colour_policy)>(uxtheme, 104);
  ux.refresh_high_contrast = ordinal<decltype(ux.refresh_high_contrast)>(uxtheme, 106);
  ux.apps_use_dark_mode = ordinal<decltype(ux.apps_use_dark_mode)>(uxtheme, 132);
  ux.allow_dark_for_window = ordinal<decltype(ux.allow_dark_for_window)>(uxtheme, 133);
  ux.flush_menu_themes = ordinal<decltype(ux.flush_menu_themes)>(uxtheme, 136);
  if (build_number < detail::preferred_mode_build) {
    ux.allow_dark_for_app = ordinal<decltype(ux.allow_dark_for_app)>(uxtheme, 135);
  } else {
    ux.set_preferred_app_mode = ordinal<decltype(ux.set_preferred_app_mode)>(uxtheme, 135);
  }
  ux.ordinal_137 = ordinal<void*>(uxtheme, 137);
  return true;
}

bool entry_points_complete(const detail::EntryPoints& ux) {
  return ux.open_nc_theme_data && ux.refresh_colour_policy && ux.apps_use_dark_mode &&
         ux.allow_dark_for_window && (ux.allow_dark_for_app || ux.set_preferred_app_mode) && ux.ordinal_137;
}

// The steps of init after the entry points are known.
void finish_init(const InitOptions& options) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (user32 != nullptr) {
    g_state.set_composition_attribute = reinterpret_cast<SetWindowCompositionAttributeFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
  }
  g_state.supported = entry_points_complete(g_state.ux);
  log_info("[WinDarkMode] Dark mode {} (build {})", g_state.supported ? "supported" : "unsupported",
           g_state.build_number);
  set_theme(g_state.theme);
  g_state.options = options;
}

}  // namespace

void init(const InitOptions& options) {
  if (!enter_init()) {
    return;
  }
  detail::update_palette(false);
  if (!load_entry_points(g_state.ux, g_state.build_number)) {
    log_info("[WinDarkMode] Dark mode unsupported: no entry points");
    return;
  }
  finish_init(options);
}

void set_theme(std::int32_t theme) {
  check_thread();
  if (!g_state.supported) {
    return;
  }
  g_state.theme = theme;
  detail::update_palette(detail::should_use_dark_mode());
}

void attach(HWND window, const AttachOptions& options) {
  check_thread();
  DWORD process = 0;
  const DWORD thread = window != nullptr ? GetWindowThreadProcessId(window, &process) : 0;
  if (thread == 0 || thread != GetCurrentThreadId() || process != GetCurrentProcessId()) {
    throw std::logic_error(
        "WinDarkMode::attach() requires a valid window owned by the thread that called WinDarkMode::init()");
  }
  if (!g_state.supported || g_state.windows.contains(window)) {
    return;
  }
  g_state.windows.emplace(window, options.excluded_children);
}

bool is_dark_mode_enabled() {
  check_thread();
  return g_state.supported && detail::should_use_dark_mode();
}

const Palette& get_palette() {
  check_thread();
  return g_state.palette;
}

namespace detail {

void init_with_entry_points(const InitOptions& options, const EntryPoints& entry_points,
                            std::uint32_t build_number) {
  if (!enter_init()) {
    return;
  }
  update_palette(false);
  g_state.ux = entry_points;
  g_state.build_number = build_number;
  finish_init(options);
}

bool is_supported() {
  return g_state.supported;
}
const EntryPoints& entry_points() {
  return g_state.ux;
}
const Palette& palette() {
  return g_state.palette;
}
DWORD init_thread() {
  return g_state.init_thread.load();
}
bool is_attached(HWND window) {
  return g_state.windows.contains(window);
}
std::size_t attached_count() {
  return g_state.windows.size();
}
bool theme_message_boxes() {
  return g_state.options.theme_message_boxes.value_or(true);
}
bool has_win_event_hook() {
  return g_state.hook != nullptr;
}

bool is_high_contrast() {
  HIGHCONTRASTA hc{};
  hc.cbSize = sizeof(hc);
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

bool should_use_dark_mode() {
  // Ordinal 132 and the high-contrast query are asked only when the answer depends on them.
  const bool follows_system = g_state.theme == rules::theme_system && g_state.supported;
  const bool apps_dark = follows_system && g_state.ux.apps_use_dark_mode();
  const bool high_contrast = follows_system && apps_dark && is_high_contrast();
  return rules::dark_applies(g_state.theme, g_state.supported, apps_dark, high_contrast);
}

void update_palette(bool dark) {
  const rules::PaletteColours c = rules::palette_colours(dark, GetSysColor(COLOR_BTNFACE));
  Palette& p = g_state.palette;
  replace_brush(p.background_color, p.background_brush, c.background);
  replace_brush(p.text_color, p.text_brush, c.text);
  replace_brush(p.inverted_text_color, p.inverted_text_brush, c.inverted_text);
  replace_brush(p.control_color, p.control_brush, c.control);
  replace_brush(p.edit_color, p.edit_brush, c.edit);
  replace_brush(p.highlight_color, p.highlight_brush, c.highlight);
  replace_brush(p.hot_color, p.hot_brush, c.hot);
  replace_brush(p.disabled_text_color, p.disabled_text_brush, c.disabled_text);
  p.group_frame_color = c.group_frame;
  p.status_top_line_color = c.status_top_line;
  p.status_separator_color = c.status_separator;
  p.size_grip_color = c.size_grip;
}

}  // namespace detail

}  // namespace WinDarkMode
