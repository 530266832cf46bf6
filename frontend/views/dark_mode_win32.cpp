/*
 * Keeps the process's theme state and carries it to the attached windows. Initialisation binds the
 * module to one thread, looks up the system's entry points, sets the theme and may install the
 * message-box hook; it has to precede the calls that check the thread. Setting the theme and
 * attaching a window share one path: rebuild the palette, flush the menu themes, switch the
 * scroll-bar import, then theme the window and its children. After that the subclass procedures
 * keep a window current, answering paint, colour and settings messages from the shared palette and
 * dropping its records when it is destroyed.
 */
#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "frontend/views/dark_mode_rules.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace WinDarkMode {

namespace {

using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, void*);

// The record SetWindowCompositionAttribute takes.
struct CompositionAttributeData {
  // The record describes a value held elsewhere: `size` is the byte count of what `data` points
  // to, a BOOL in apply_to_window().
  DWORD attribute;
  void* data;
  SIZE_T size;
};
constexpr DWORD composition_use_dark_colours = 26;
constexpr DWORD dwm_use_immersive_dark_mode = 20;
// The comparison in apply_to_window() includes this build, so 18361 itself still gets the window
// property.
constexpr std::uint32_t last_build_with_colour_property = 18361;
// A private message that a window posts to itself, so that the line under its menu bar is painted
// once more after the messages already in progress.
constexpr UINT msg_menu_line = WM_APP + 0x57;
// The system's undocumented menu-bar drawing messages and their records.
constexpr UINT msg_draw_menu_bar = 0x91;
constexpr UINT msg_draw_menu_item = 0x92;
// The window procedure reads these two records straight from the address in lparam, so the order
// and types of their fields are a binary layout that must not change.
struct MenuBarRecord {
  HMENU menu;
  HDC dc;
  DWORD flags;
};
struct MenuItemRecord {
  DRAWITEMSTRUCT draw;
  MenuBarRecord menu_bar;
  int position;
};
// Window styles of a top-level frame: such a window without a parent or owner gets no control colours.
constexpr LONG_PTR frame_styles =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
static_assert(static_cast<std::uint32_t>(frame_styles) == 0x80CF0000u);

// The module's one state. Only the init thread touches it, after check_thread() let it in; the thread
// id is the one member read from any thread, so that a wrong caller is refused before anything else.
struct State {
  std::atomic<DWORD> init_thread{0};
  // Set when initialisation starts and kept even if no entry points are found, so a later call
  // does not try again.
  bool initialised = false;
  // While this is false, set_theme() and attach() do nothing beyond their checks, so code that
  // runs for attached windows may call the required entry points without null tests.
  bool supported = false;
  std::uint32_t build_number = 0;
  std::int32_t theme = rules::theme_system;
  EntryPoints ux;
  SetWindowCompositionAttributeFn set_composition_attribute = nullptr;
  // Maps an attached window to the children left out of its theming. An entry lives from attach()
  // until WM_NCDESTROY.
  std::unordered_map<HWND, std::vector<HWND>> windows;
  // Windows with a msg_menu_line still in the queue; membership keeps them from posting a second
  // one.
  std::unordered_set<HWND> pending_menu_lines;
  // What the import slot held before the first patch. A separate flag records that it was saved,
  // so a null value can be saved and restored too.
  void* saved_scrollbar_import = nullptr;
  bool scrollbar_import_saved = false;
  InitOptions options;
  HWINEVENTHOOK hook = nullptr;
  // The palette owns its brushes. update_palette() deletes and recreates them, so a brush handle
  // must not be kept across a theme change.
  Palette palette;
};

State g_state;

template <typename... Args>
void log_info(spdlog::format_string_t<Args...> fmt, Args&&... args) {
  // Without a registered logger of this name the message is dropped.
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
  // The exchange succeeds only while the id is still 0. For later callers it changes nothing, and
  // check_thread() then throws if they are on another thread.
  g_state.init_thread.compare_exchange_strong(expected, GetCurrentThreadId());
  check_thread();
  if (g_state.initialised) {
    return false;
  }
  // Set before the body runs, so a nested call during initialisation returns at once.
  g_state.initialised = true;
  return true;
}

void replace_brush(COLORREF& colour, HBRUSH& brush, COLORREF value) {
  // The brush is null on the first pass, when there is nothing to delete.
  if (brush != nullptr) {
    DeleteObject(brush);
  }
  colour = value;
  brush = CreateSolidBrush(value);
}

// Looks an export up by number instead of by name; the result is null when the module has no such
// export.
template <typename T>
T ordinal(HMODULE module, WORD number) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(number))));
}

// The system's entry points; false (and the table unfilled) where the system has none.
bool load_entry_points(EntryPoints& ux, std::uint32_t& build_number) {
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
  // The top four bits are not part of the build number: 0xF0004A61 becomes 0x4A61, which is 19041.
  build_number = build & 0x0FFFFFFF;

  // On success the module stays loaded, because the table keeps pointers into it.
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
  // Ordinal 135 has a different signature on each side of this build, so just one of the two
  // pointers is filled. set_theme() tells them apart by testing for null.
  if (build_number < preferred_mode_build) {
    ux.allow_dark_for_app = ordinal<decltype(ux.allow_dark_for_app)>(uxtheme, 135);
  } else {
    ux.set_preferred_app_mode = ordinal<decltype(ux.set_preferred_app_mode)>(uxtheme, 135);
  }
  ux.ordinal_137 = ordinal<void*>(uxtheme, 137);
  return true;
}

// The menu flush and the high-contrast refresh are not required here, which is why they are called
// through wrappers that test for null.
bool entry_points_complete(const EntryPoints& ux) {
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
  // This must be settled before set_theme() below, which returns without effect while support is
  // off.
  g_state.supported = entry_points_complete(g_state.ux);
  log_info("[WinDarkMode] Dark mode {} (build {})", g_state.supported ? "supported" : "unsupported",
           g_state.build_number);
  set_theme(g_state.theme);
  g_state.options = options;
  if (g_state.supported && options.theme_message_boxes.value_or(true)) {
    // Out-of-context events reach the callback through this thread's message loop, so it has to
    // pump messages. The range also takes in the destroy event between create and show, which
    // win_event_proc filters out.
    g_state.hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, win_event_proc,
                                   GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  }
}

// The reference is valid only while the window's entry exists. Callers that go on to theme windows
// take a copy, because the messages sent on the way could change the table.
const std::vector<HWND>& excluded_of(HWND window) {
  static const std::vector<HWND> none;
  const auto it = g_state.windows.find(window);
  return it != g_state.windows.end() ? it->second : none;
}

void flush_menu_themes() {
  if (g_state.ux.flush_menu_themes != nullptr) {
    g_state.ux.flush_menu_themes();
  }
}

void refresh_high_contrast() {
  if (g_state.ux.refresh_high_contrast != nullptr) {
    g_state.ux.refresh_high_contrast(true);
  }
}

void paint_menu_bar_line(HWND window) {
  if (GetMenu(window) == nullptr) {
    return;
  }
  MENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  RECT frame{};
  if (!GetMenuBarInfo(window, OBJID_MENU, 0, &bar) || !GetWindowRect(window, &frame)) {
    return;
  }
  HDC dc = GetWindowDC(window);
  if (dc == nullptr) {
    return;
  }
  // Window DC coordinates start at the frame's corner, so the screen position is shifted by it: a
  // frame top of 100 and a bar bottom of 150 give the single row from 50 to 51.
  const RECT line{bar.rcBar.left - frame.left, bar.rcBar.bottom - frame.top, bar.rcBar.right - frame.left,
                  bar.rcBar.bottom - frame.top + 1};
  FillRect(dc, &line, g_state.palette.background_brush);
  ReleaseDC(window, dc);
}

// A false result makes the caller fall back to the default drawing. The extra pixel at the bottom
// covers the row that paint_menu_bar_line() paints.
bool draw_menu_bar(HWND window, const MenuBarRecord& record) {
  MENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  RECT frame{};
  if (!GetMenuBarInfo(window, OBJID_MENU, 0, &bar) || !GetWindowRect(window, &frame)) {
    return false;
  }
  RECT r = bar.rcBar;
  OffsetRect(&r, -frame.left, -frame.top);
  r.bottom += 1;
  FillRect(record.dc, &r, g_state.palette.background_brush);
  return true;
}

void draw_menu_item(const MenuItemRecord& record) {
  const DRAWITEMSTRUCT& item = record.draw;
  const Palette& p = g_state.palette;
  const bool lit = (item.itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
  FillRect(item.hDC, &item.rcItem, lit ? p.highlight_brush : p.background_brush);

  char text[256] = {};
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = text;
  // The count includes the terminator, so longer captions are cut to 255 characters. If the query
  // fails, the zeroed buffer draws as empty text.
  info.cch = sizeof(text);
  GetMenuItemInfoA(record.menu_bar.menu, static_cast<UINT>(record.position), TRUE, &info);

  NONCLIENTMETRICSA metrics{};
  // The size is passed to the system to say which form of the structure is meant, so a change in
  // it must not go unnoticed.
  static_assert(sizeof(metrics) == 344);
  metrics.cbSize = sizeof(metrics);
  HFONT font = nullptr;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    font = CreateFontIndirectA(&metrics.lfMenuFont);
  }
  // Without a menu font the text is drawn in whatever font the DC already holds.
  HGDIOBJ old_font = font != nullptr ? SelectObject(item.hDC, font) : nullptr;
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, p.text_color);
  RECT r = item.rcItem;
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  // This hides the underline of the access key; the ampersand itself is still not drawn.
  if (item.itemState & ODS_NOACCEL) {
    format |= DT_HIDEPREFIX;
  }
  DrawTextA(item.hDC, text, -1, &r, format);
  // The old font goes back first, since a font must not be deleted while it is selected into a DC.
  if (font != nullptr) {
    SelectObject(item.hDC, old_font);
    DeleteObject(font);
  }
}

}  // namespace

void init(const InitOptions& options) {
  if (!enter_init()) {
    return;
  }
  // The light palette is built before support is known, so its brushes exist even when
  // initialisation stops below.
  update_palette(false);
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
  // Stored before should_use_dark_mode() reads it. On an unsupported system the request is not
  // remembered.
  g_state.theme = theme;
  if (g_state.ux.set_preferred_app_mode != nullptr) {
    // The settings map to the system's modes as 2 to 1, 1 to 2 and anything else to 3.
    g_state.ux.set_preferred_app_mode(theme == rules::theme_system ? 1 : theme == rules::theme_dark ? 2 : 3);
  }
  const bool dark = should_use_dark_mode();
  update_palette(dark);
  if (g_state.ux.allow_dark_for_app != nullptr) {
    g_state.ux.allow_dark_for_app(dark);
  }
  g_state.ux.refresh_colour_policy();
  flush_menu_themes();
  set_scrollbar_hook(dark);
  // A copy: re-theming a window must not depend on the table staying as it is meanwhile.
  const std::vector<std::pair<HWND, std::vector<HWND>>> windows(g_state.windows.begin(),
                                                                g_state.windows.end());
  for (const auto& [window, excluded] : windows) {
    // Theming one window may destroy another that is still in the copy, so each is looked up again
    // before use.
    if (g_state.windows.contains(window)) {
      apply_to_window(window, dark, excluded);
    }
  }
}

// A window that is null, dead or of another thread or process throws, but an unsupported system or
// a repeated attach returns quietly. The options of a second call for the same window are
// therefore ignored.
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
  // Recorded before the subclasses are installed and any message is sent, so that handlers running
  // during theming find the exclusions.
  g_state.windows.emplace(window, options.excluded_children);
  const bool dark = should_use_dark_mode();
  update_palette(dark);
  flush_menu_themes();
  set_scrollbar_hook(dark);
  SetWindowSubclass(window, window_subclass_proc, 0, 0);
  // An explicit option wins. Otherwise a window with any one of the frame styles and no parent or
  // owner goes without control colours.
  bool ctlcolor = true;
  if (options.ctlcolor.has_value()) {
    ctlcolor = *options.ctlcolor;
  } else if ((GetWindowLongPtrW(window, GWL_STYLE) & frame_styles) != 0 && GetParent(window) == nullptr) {
    ctlcolor = false;
  }
  if (ctlcolor) {
    SetWindowSubclass(window, ctlcolor_subclass_proc, 0, 0);
  }
  apply_to_window(window, dark, options.excluded_children);
}

bool is_dark_mode_enabled() {
  check_thread();
  // Support is asked separately because should_use_dark_mode() does not require it for theme 1.
  return g_state.supported && should_use_dark_mode();
}

// The reference stays valid, but the colours and brushes behind it change with each palette
// update.
const Palette& get_palette() {
  check_thread();
  return g_state.palette;
}

// Takes a ready-made table in place of the system lookup. It shares the one-time guard with
// init(), so whichever runs first decides and the other has no effect.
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
// Unlike get_palette() this does not check the thread; the caller must already be on the init
// thread.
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
  // A failed query counts as high contrast being off.
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

bool should_use_dark_mode() {
  // Ordinal 132 and the high-contrast query are asked only when the answer depends on them.
  const bool follows_system = g_state.theme == rules::theme_system && g_state.supported;
  // The entry point is known to be non-null here, since `follows_system` includes support.
  const bool apps_dark = follows_system && g_state.ux.apps_use_dark_mode();
  const bool high_contrast = follows_system && apps_dark && is_high_contrast();
  return rules::dark_applies(g_state.theme, g_state.supported, apps_dark, high_contrast);
}

// Brushes are rebuilt on every call, even when the colours stay the same. The last four colours
// have no brush of their own.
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

bool patch_import_slot(std::uint8_t* base, std::uint32_t rva, bool dark) {
  void** slot = reinterpret_cast<void**>(base + rva);
  DWORD previous = 0;
  // The slot's page may be read-only, so it is made writable for the change and given its former
  // protection afterwards.
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous)) {
    return false;
  }
  // Only the first patch may save the value; later the slot can already hold the hook, and saving
  // that would lose the original for good.
  if (!g_state.scrollbar_import_saved) {
    g_state.saved_scrollbar_import = *slot;
    g_state.scrollbar_import_saved = true;
  }
  *slot = dark ? reinterpret_cast<void*>(&scrollbar_theme_hook) : g_state.saved_scrollbar_import;
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), previous, &ignored);
  return true;
}

// Called with the current state on each theme change and attach, so it both installs and removes
// the hook. The reference taken on comctl32 is released again, and a missing slot leaves the
// module as it is.
void set_scrollbar_hook(bool dark) {
  HMODULE comctl32 = LoadLibraryExA("comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (comctl32 == nullptr) {
    return;
  }
  auto* base = reinterpret_cast<std::uint8_t*>(comctl32);
  if (const auto rva = rules::find_delay_import_slot(base, "uxtheme.dll", 49)) {
    patch_import_slot(base, *rva, dark);
  }
  FreeLibrary(comctl32);
}

// Stands in for ordinal 49 in comctl32's import slot. It calls the function through the
// entry-point table and not through that slot, so it does not call itself.
HTHEME WINAPI scrollbar_theme_hook(HWND window, LPCWSTR class_list) {
  const auto open = g_state.ux.open_nc_theme_data;
  if (open == nullptr) {
    return nullptr;
  }
  if (class_list != nullptr && std::wcscmp(class_list, L"ScrollBar") == 0) {
    // Scroll bars get the Explorer class without a window; other classes pass through unchanged.
    return open(nullptr, L"Explorer::ScrollBar");
  }
  return open(window, class_list);
}

void apply_to_window(HWND window, bool dark, const std::vector<HWND>& excluded) {
  g_state.ux.allow_dark_for_window(window, dark);
  // One BOOL serves both the DWM attribute and the composition record, which take its address.
  BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, dwm_use_immersive_dark_mode, &value, sizeof(value));
  if (g_state.build_number <= last_build_with_colour_property) {
    SetPropW(window, L"UseImmersiveDarkModeColors",
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark ? 1 : 0)));
  }
  if (g_state.set_composition_attribute != nullptr) {
    CompositionAttributeData data{composition_use_dark_colours, &value, sizeof(value)};
    g_state.set_composition_attribute(window, &data);
  }
  // The arguments can live on the stack because the enumeration finishes before the call returns.
  ChildThemeArgs args{dark, &excluded};
  EnumChildWindows(window, enum_child_proc, reinterpret_cast<LPARAM>(&args));
  DrawMenuBar(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Cases that return have answered the message themselves; those that break still hand it to the
// next procedure.
LRESULT CALLBACK window_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd, &client);
      // The system's window colour steps in if the palette brush could not be created.
      HBRUSH brush = g_state.palette.background_brush ? g_state.palette.background_brush
                                                      : GetSysColorBrush(COLOR_WINDOW);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_SETTINGCHANGE:
      // Themes 0 and 1 do not depend on the system's setting, so they ignore the change.
      if (g_state.theme == rules::theme_system) {
        // The setting's name comes in the window's own character form: narrow for an ANSI window
        // such as the main window, wide for the others.
        const bool colour_set =
            lparam != 0 &&
            (IsWindowUnicode(hwnd)
                 ? lstrcmpiW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0
                 : lstrcmpiA(reinterpret_cast<const char*>(lparam), "ImmersiveColorSet") == 0);
        if (colour_set) {
          // The cached policy is refreshed before dark mode is queried, so that the answer
          // reflects the new setting. The remaining steps match those of set_theme(), but for this
          // window alone.
          g_state.ux.refresh_colour_policy();
          refresh_high_contrast();
          const bool dark = should_use_dark_mode();
          update_palette(dark);
          flush_menu_themes();
          set_scrollbar_hook(dark);
          const std::vector<HWND> excluded = excluded_of(hwnd);
          apply_to_window(hwnd, dark, excluded);
        } else {
          refresh_high_contrast();
        }
      }
      break;
    case WM_PARENTNOTIFY:
      if (LOWORD(wparam) == WM_CREATE) {
        const std::vector<HWND> excluded = excluded_of(hwnd);
        // A child created after attach() is themed here, since the enumeration in
        // apply_to_window() could not see it.
        theme_child(reinterpret_cast<HWND>(lparam), should_use_dark_mode(), excluded);
      }
      break;
    case WM_NCPAINT: {
      // The default frame painting runs first, because it would otherwise cover the line.
      const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
      if (should_use_dark_mode()) {
        paint_menu_bar_line(hwnd);
        // The insertion succeeds only when no message is pending, so a burst of frame paints posts
        // one repaint.
        if (g_state.pending_menu_lines.insert(hwnd).second) {
          PostMessageW(hwnd, msg_menu_line, 0, 0);
        }
      }
      return result;
    }
    case WM_NCACTIVATE: {
      const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
      if (should_use_dark_mode()) {
        paint_menu_bar_line(hwnd);
      }
      return result;
    }
    case msg_menu_line:
      // Cleared before painting, so that a later WM_NCPAINT can post again.
      g_state.pending_menu_lines.erase(hwnd);
      if (should_use_dark_mode()) {
        paint_menu_bar_line(hwnd);
      }
      return 0;
    case msg_draw_menu_bar:
      if (should_use_dark_mode() && lparam != 0 &&
          draw_menu_bar(hwnd, *reinterpret_cast<const MenuBarRecord*>(lparam))) {
        return 1;
      }
      break;
    case msg_draw_menu_item:
      if (should_use_dark_mode() && lparam != 0) {
        draw_menu_item(*reinterpret_cast<const MenuItemRecord*>(lparam));
        return 1;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, window_subclass_proc, 0);
      // Handle values can be reused, so a stale entry would make attach() skip a new window with
      // the same value.
      g_state.windows.erase(hwnd);
      g_state.pending_menu_lines.erase(hwnd);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// The returned brush still belongs to the palette, and the control must not delete it. When dark
// does not apply, the message goes on and the default colours hold.
LRESULT CALLBACK ctlcolor_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR) {
  const Palette& p = g_state.palette;
  switch (message) {
    case WM_CTLCOLOREDIT:
      if (should_use_dark_mode()) {
        auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, p.text_color);
        SetBkColor(dc, p.edit_color);
        return reinterpret_cast<LRESULT>(p.edit_brush);
      }
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      if (!should_use_dark_mode()) {
        break;
      }
      // For a dialog lparam is the dialog itself and not a child, so the exclusion list applies
      // only to buttons and static controls.
      if (message != WM_CTLCOLORDLG) {
        const std::vector<HWND>& excluded = excluded_of(hwnd);
        if (std::find(excluded.begin(), excluded.end(), reinterpret_cast<HWND>(lparam)) != excluded.end()) {
          // An excluded child keeps the colours that the next procedure gives it.
          break;
        }
      }
      auto dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, p.text_color);
      SetBkColor(dc, p.background_color);
      return reinterpret_cast<LRESULT>(p.background_brush);
    }
    case WM_NCDESTROY:
      // A subclass has to be removed before its window is gone; the message is still passed on
      // afterwards.
      RemoveWindowSubclass(hwnd, ctlcolor_subclass_proc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace WinDarkMode
