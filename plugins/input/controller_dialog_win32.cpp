/*
 * Turns window messages into changes of the controller's record and shows the record in the
 * controls. The record's address is stored in the window at WM_INITDIALOG and cleared at
 * WM_DESTROY; messages outside that span are ignored. An input goes through a rule function that
 * updates the held word, and input_update_display then writes that word to the edits, buttons and
 * stick. Those writes send notices of their own, so values are compared before they are written
 * and the stick message carries a flag, which ends the loop. The layout is computed from the sizes
 * measured at creation.
 */
#include "plugins/input/controller_dialog.h"

#include <commctrl.h>
#include <windowsx.h>

#include <fmt/format.h>

#include <exception>
#include <string>

#include "frontend/views/arrow_glyphs.h"
#include "frontend/views/dark_mode.h"
#include "plugins/input/controller_rules.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/input_window_host.h"
#include "plugins/input/joystick_control.h"
#include "plugins/plugin_abi.h"
#include "resources/input_resource.h"

namespace {

constexpr int k_nudge_ids[] = {IDC_INPUT_NUDGE_LEFT, IDC_INPUT_NUDGE_RIGHT, IDC_INPUT_NUDGE_DOWN,
                               IDC_INPUT_NUDGE_UP};
// The arrows, in the order of k_nudge_ids.
constexpr ArrowGlyphs::Direction k_nudge_arrows[] = {
    ArrowGlyphs::Direction::left, ArrowGlyphs::Direction::right, ArrowGlyphs::Direction::down,
    ArrowGlyphs::Direction::up};

ControllerWindow* record_of(HWND hwnd) {
  return reinterpret_cast<ControllerWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}
HWND window_of(const ControllerWindow& w) {
  return static_cast<HWND>(w.hwnd);
}
HWND main_window() {
  const VireoHostServices* s = input_host_services();
  return s ? reinterpret_cast<HWND>(static_cast<uintptr_t>(s->main_window)) : nullptr;
}

// The symbol font's glyphs where the system has the font; else the dialog's own font and its triangles
// (a Wine prefix lacks the font, and its glyph digits showed as "3 4 5 6").
void set_nudge_fonts(HWND hwnd, bool redraw) {
  if (!ArrowGlyphs::has_symbol_font()) return;
  const auto font = reinterpret_cast<WPARAM>(input_host_symbol_font());
  for (int id : k_nudge_ids) SendDlgItemMessageW(hwnd, id, WM_SETFONT, font, redraw);
}

// Sets a text only when it differs, so that an edit's change notification comes from real changes.
void set_text_if_changed(HWND control, const std::string& text) {
  char current[32] = {};
  GetWindowTextA(control, current, sizeof current);
  if (text != current) SetWindowTextA(control, text.c_str());
}

void on_init(HWND hwnd, ControllerWindow& w) {
  // Comes first because calls below send messages back to this window, and the procedure drops
  // them while no record is stored.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
  w.hwnd = hwnd;
  // Measured before any style or size change: input_apply_layout computes each size from these two
  // rectangles, so switching the title bar or the panel back and forth cannot add up.
  RECT client{}, outer{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  w.client_rect = {client.left, client.top, client.right, client.bottom};
  w.window_rect = {outer.left, outer.top, outer.right, outer.bottom};
  SetWindowPos(hwnd, nullptr, w.position[0], w.position[1], 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  SetWindowTextA(hwnd, fmt::format("OrvoInput - Controller {}", w.index + 1).c_str());

  const ControllerConfig& cc = input_config().controller_config[w.index & 3];
  // The range is set before the position, because a trackbar limits a position to the range it has
  // at that moment.
  const std::pair<int, float> sliders[] = {{IDC_INPUT_X_SCALE, cc.x_scale}, {IDC_INPUT_Y_SCALE, cc.y_scale}};
  for (const auto& [id, scale] : sliders) {
    SendDlgItemMessageW(hwnd, id, TBM_SETRANGE, TRUE, MAKELPARAM(k_slider_min, k_slider_max));
    SendDlgItemMessageW(hwnd, id, TBM_SETPOS, TRUE, input_slider_position(scale));
  }
  for (size_t i = 0; i < std::size(k_nudge_ids); ++i)
    SetDlgItemTextW(hwnd, k_nudge_ids[i],
                    ArrowGlyphs::arrow_text(k_nudge_arrows[i], ArrowGlyphs::has_symbol_font()).c_str());
  set_nudge_fonts(hwnd, false);
  SetDlgItemTextW(hwnd, IDC_INPUT_CENTRE, L"\u2022");

  // The side is 131 pixels at 96 dpi and grows with the dpi, multiplied before the division to
  // keep precision: 144 dpi gives 18864 / 96 = 196. A dpi of 0, the call's failure value, counts
  // as 96.
  const UINT dpi = GetDpiForWindow(hwnd);
  const int side = static_cast<int>((dpi ? dpi : 96) * 131 / 96);
  w.joystick = CreateWindowExA(0, "JoystickControl", "", WS_CHILD | WS_VISIBLE, 8, 4, side, side, hwnd,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  input_apply_layout(w);
  // Until this is set, input_update_display returns at once, so it never works on a window whose
  // controls and stick are not all there.
  w.active = true;
  try {
    WinDarkMode::attach(hwnd, WinDarkMode::AttachOptions{true, {}});
  } catch (const std::exception& e) {
    // The window works without the theme; an exception must not cross the dialog procedure.
    input_log_error(fmt::format("[OrvoInput] No dark theme for controller {}: {}", w.index + 1, e.what()));
  }
}

void on_command(HWND hwnd, ControllerWindow& w, int id, int code) {
  const InputConfig& cfg = input_config();
  if (const int bit = input_button_bit(id); bit >= 0) {
    // The box's state is only a proposal: input_click_button overrides it for a button with
    // autofire, and the display then sets the box to match.
    const bool checked = IsDlgButtonChecked(hwnd, id) == BST_CHECKED;
    input_update_display(w, input_click_button(w, bit, checked), true);
    return;
  }
  switch (id) {
    case IDC_INPUT_CLEAR:
      input_update_display(w, input_clear_all(w), true);
      break;
    case IDC_INPUT_NUDGE_LEFT:
    case IDC_INPUT_NUDGE_RIGHT:
    case IDC_INPUT_NUDGE_DOWN:
    case IDC_INPUT_NUDGE_UP: {
      const bool positive = id == IDC_INPUT_NUDGE_RIGHT || id == IDC_INPUT_NUDGE_UP;
      // The shift picks the axis byte of the held word: 16 for x, 24 for y.
      const int shift = (id == IDC_INPUT_NUDGE_LEFT || id == IDC_INPUT_NUDGE_RIGHT) ? 16 : 24;
      const uint32_t held = input_nudge(w, shift, input_nudge_step(positive), cfg.wrap_joystick != 0);
      input_update_display(w, held, true);
      break;
    }
    case IDC_INPUT_CENTRE:
      if (input_centre_stick(w, cfg))
        input_update_display(w, input_locked(w, [](auto& r) { return r.held; }), true);
      break;
    case IDC_INPUT_MORE: {
      int32_t& expanded = input_config().dialog_expanded[w.index & 3];
      expanded = expanded ? 0 : 1;
      input_config_save();
      input_apply_layout(w);
      break;
    }
    case IDC_INPUT_X:
    case IDC_INPUT_Y:
      // This notice also comes when input_update_display sets the text. If the number equals the
      // held axis, input_type_position returns false and the loop ends. A text without a number,
      // such as a lone minus sign during typing, changes nothing either.
      if (code == EN_CHANGE) {
        char text[8] = {};
        GetDlgItemTextA(hwnd, id, text, sizeof text);
        if (input_type_position(w, id == IDC_INPUT_X ? 16 : 24, text))
          input_update_display(w, input_locked(w, [](auto& r) { return r.held; }), true);
      }
      break;
    default:
      // Escape and the close box give IDCANCEL: the window cannot be closed by the user.
      break;
  }
}

// The scale is the position's share of the slider's own range, read back from the control. It
// changes in memory only; the configuration is saved later, for example when the window is hidden.
void on_slider(HWND hwnd, ControllerWindow& w, int id) {
  const auto position = static_cast<int>(SendDlgItemMessageW(hwnd, id, TBM_GETPOS, 0, 0));
  const auto minimum = static_cast<int>(SendDlgItemMessageW(hwnd, id, TBM_GETRANGEMIN, 0, 0));
  const auto maximum = static_cast<int>(SendDlgItemMessageW(hwnd, id, TBM_GETRANGEMAX, 0, 0));
  ControllerConfig& cc = input_config().controller_config[w.index & 3];
  (id == IDC_INPUT_X_SCALE ? cc.x_scale : cc.y_scale) = input_slider_scale(position, minimum, maximum);
}

bool key_down(int vk) {
  return (input_key_state(vk) & 0x8000) != 0;
}

// Every mouse move or press over the window or its children: the focus return on a release, and on a
// fresh secondary press full sensitivity for a slider and autofire for the buttons under the cursor.
void on_set_cursor(HWND hwnd, ControllerWindow& w) {
  const bool primary = key_down(input_primary_mouse_button());
  const bool secondary = key_down(input_secondary_mouse_button());
  // A release is a button that was down at the previous WM_SETCURSOR and is up now; the two last_
  // fields carry that from message to message.
  if ((!primary && w.last_primary_down) || (!secondary && w.last_secondary_down)) input_focus_return(w);
  // Acts only on the change from up to down. Otherwise each mouse move with the button held would
  // flip autofire again.
  if (secondary && !w.last_secondary_down) {
    for (int id : {IDC_INPUT_X_SCALE, IDC_INPUT_Y_SCALE})
      if (input_cursor_over(hwnd, id))
        SendDlgItemMessageW(hwnd, id, TBM_SETPOS, TRUE, SendDlgItemMessageW(hwnd, id, TBM_GETRANGEMAX, 0, 0));
    // One frame count serves the whole press, so buttons switched on together get the same parity.
    const uint64_t frames = input_frame_counter().load();
    for (const InputButton& b : k_input_buttons)
      if (input_cursor_over(hwnd, b.id)) input_toggle_autofire(w, b.bit, frames);
    input_update_display(w, input_locked(w, [](auto& r) { return r.held; }), true);
  }
  w.last_primary_down = key_down(input_primary_mouse_button());
  w.last_secondary_down = key_down(input_secondary_mouse_button());
}

bool cursor_over_window(HWND window) {
  if (!window) return false;
  POINT p{};
  RECT r{};
  GetCursorPos(&p);
  GetWindowRect(window, &r);
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

void on_status(ControllerWindow& w) {
  std::optional<std::string> text;
  {
    // The text is taken and the flag cleared under one lock, so a text stored afterwards finds the
    // flag down and can be posted anew. The swap leaves status_text empty, and a second message
    // without a new text does nothing.
    std::lock_guard lock(w.status_mutex);
    text.swap(w.status_text);
    w.status_posted = false;
  }
  if (text && w.combo_panel) SetDlgItemTextA(static_cast<HWND>(w.combo_panel), 13137, text->c_str());
}

}  // namespace

bool input_cursor_over(HWND window, int control_id) {
  return cursor_over_window(GetDlgItem(window, control_id));
}

void input_focus_return(ControllerWindow& w) {
  HWND hwnd = window_of(w);
  // GetFocus knows only this thread's windows; with the focus elsewhere it gives null and the main
  // window is brought forward.
  HWND focus = GetFocus();
  if (focus && (focus == GetDlgItem(hwnd, IDC_INPUT_X) || focus == GetDlgItem(hwnd, IDC_INPUT_Y) ||
                (w.rename_edit && focus == static_cast<HWND>(w.rename_edit))))
    return;
  if (HWND main = main_window()) SetForegroundWindow(main);
}

// Shows a word in the controls. With own set, input_display_for adds autofire and a playing combo
// to it; otherwise the value is shown as it is. An inactive window is left alone.
void input_update_display(ControllerWindow& w, uint32_t value, bool own) {
  if (!w.active.load()) return;
  HWND hwnd = window_of(w);
  const InputDisplay d = input_display_for(w, value, own, input_frame_counter().load());
  HWND focus = GetFocus();
  const std::pair<int, int> edits[] = {{IDC_INPUT_X, d.x}, {IDC_INPUT_Y, d.y}};
  for (const auto& [id, number] : edits) {
    HWND edit = GetDlgItem(hwnd, id);
    // The edit with the focus is skipped, or a half-typed number would be replaced under the
    // user's hands.
    if (edit && edit != focus) set_text_if_changed(edit, std::to_string(number));
  }
  for (size_t i = 0; i < k_input_buttons.size(); ++i) {
    const UINT state = d.checks[i] == InputCheck::checked         ? BST_CHECKED
                       : d.checks[i] == InputCheck::indeterminate ? BST_INDETERMINATE
                                                                  : BST_UNCHECKED;
    if (IsDlgButtonChecked(hwnd, k_input_buttons[i].id) != state)
      CheckDlgButton(hwnd, k_input_buttons[i].id, state);
  }
  HWND stick = static_cast<HWND>(w.joystick);
  // Compared with the control's position as well as with its last picture: a control that has not
  // painted since (a hidden window) would otherwise keep an older position and show it later.
  if (JoystickControlState* js = joystick_state(stick);
      js && (d.x != js->drawn_x || d.y != js->drawn_y || d.x != js->x || d.y != js->y)) {
    js->x = d.x;
    js->y = d.y;
    InvalidateRect(stick, nullptr, FALSE);
    // The parameter 1 marks a move made by the display: the procedure stores the stick position
    // but does not update the display again, which would call back into here.
    SendMessageW(hwnd, k_joystick_moved, 1, 0);
  }
}

void input_apply_layout(ControllerWindow& w) {
  HWND hwnd = window_of(w);
  const InputConfig& cfg = input_config();
  SetWindowPos(hwnd, cfg.always_on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  ex = cfg.float_from_parent ? (ex & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW)) : (ex | WS_EX_TOOLWINDOW);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex);
  constexpr LONG_PTR title_styles = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  style = cfg.titlebar ? (style | title_styles) : (style & ~title_styles);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  // Windows caches the frame, so the new styles take full effect only with SWP_FRAMECHANGED.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  const InputSize window{w.window_rect.right - w.window_rect.left, w.window_rect.bottom - w.window_rect.top};
  const InputSize client{w.client_rect.right - w.client_rect.left, w.client_rect.bottom - w.client_rect.top};
  // The size without the panel comes first; it stands if the window is collapsed or the panel
  // could not be created.
  const InputSize base = input_layout_size(cfg.titlebar != 0, window, client, 0);
  SetWindowPos(hwnd, nullptr, 0, 0, base.width, base.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (cfg.dialog_expanded[w.index & 3]) {
    // A panel that exists stays: a new one would load the combos file over the list in memory.
    if (!w.combo_panel) w.combo_panel = input_create_combo_panel(w);
    HWND panel = static_cast<HWND>(w.combo_panel);
    if (panel) {
      CheckDlgButton(panel, 13130, cfg.loop_combo ? BST_CHECKED : BST_UNCHECKED);
      RECT pc{};
      GetClientRect(panel, &pc);
      // The panel's client height is added to the window: with a client area of 300 by 200, no
      // title bar and a panel 150 high, 308 by 205 becomes 308 by 355.
      const InputSize grown = input_layout_size(cfg.titlebar != 0, window, client, pc.bottom - pc.top);
      SetWindowPos(hwnd, nullptr, 0, 0, grown.width, grown.height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(panel, nullptr, 0, client.height, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ShowWindow(panel, SW_SHOW);
    }
    SetDlgItemTextA(hwnd, IDC_INPUT_MORE, "Less");
  } else {
    if (w.combo_panel) DestroyWindow(static_cast<HWND>(w.combo_panel));
    // Both pointers are cleared along with the panel, because on_status and the next expansion
    // test combo_panel for null.
    w.combo_panel = nullptr;
    w.combo_list = nullptr;
    SetDlgItemTextA(hwnd, IDC_INPUT_MORE, "More");
  }
  input_config_save();
}

void input_show_options_menu(ControllerWindow& w, int x, int y) {
  HWND hwnd = window_of(w);
  // The stick uses the secondary button itself.
  if (cursor_over_window(static_cast<HWND>(w.joystick)) || key_down(input_primary_mouse_button())) return;
  InputConfig& cfg = input_config();
  HMENU menu = CreatePopupMenu();
  for (size_t i = 0; i < k_input_menu.size(); ++i) {
    const InputMenuItem& item = k_input_menu[i];
    if (!item.option) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // Commands start at 1 because TrackPopupMenu returns 0 when the menu is dismissed: "Wrap
    // joystick", at index 2, is command 3.
    AppendMenuA(menu, MF_STRING | (cfg.*item.option ? MF_CHECKED : MF_UNCHECKED), i + 1, item.text);
  }
  const int command =
      static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0, hwnd, nullptr));
  input_menu_choose(cfg, command);
  // The options are shared, so each active controller window is laid out again, not just this one.
  // This happens after a dismissed menu too.
  for (int i = 0; i < 4; ++i) {
    ControllerWindow& other = input_window(i);
    if (other.active.load() && IsWindow(window_of(other))) {
      input_apply_layout(other);
      input_focus_return(other);
    }
  }
  DestroyMenu(menu);
}

INT_PTR CALLBACK input_controller_dlg_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    on_init(hwnd, *reinterpret_cast<ControllerWindow*>(lparam));
    // Returning 0 here keeps the dialog manager from setting the default keyboard focus.
    return 0;
  }
  ControllerWindow* w = record_of(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_DESTROY:
      // Cleared first so that display updates are refused while the controls go away. The handles
      // are nulled so that nothing uses a dead one, and clearing the stored address makes later
      // messages, such as WM_NCDESTROY, return at the top.
      w->active = false;
      if (w->joystick) DestroyWindow(static_cast<HWND>(w->joystick));
      w->joystick = nullptr;
      w->combo_panel = nullptr;
      w->combo_list = nullptr;
      w->hwnd = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_MOVE:
    case WM_SIZE: {
      RECT r{};
      GetWindowRect(hwnd, &r);
      // The screen position is kept in the record, where on_init reads it to place the window.
      w->position[0] = r.left;
      w->position[1] = r.top;
      break;
    }
    case WM_SHOWWINDOW:
      if (!wparam) input_config_save();
      set_nudge_fonts(hwnd, true);
      break;
    case WM_COMMAND:
      on_command(hwnd, *w, LOWORD(wparam), HIWORD(wparam));
      break;
    case WM_NOTIFY: {
      // The notification code is not checked: any notice from a slider has its position read
      // again, including the custom draw notices sent while it paints. A position set with
      // TBM_SETPOS therefore reaches the configuration too.
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header && (header->idFrom == IDC_INPUT_X_SCALE || header->idFrom == IDC_INPUT_Y_SCALE))
        on_slider(hwnd, *w, static_cast<int>(header->idFrom));
      break;
    }
    case WM_SETCURSOR:
      on_set_cursor(hwnd, *w);
      break;
    case WM_LBUTTONDOWN:
      if (input_config().client_drag && !cursor_over_window(static_cast<HWND>(w->joystick))) {
        // Presents the press as one on the title bar, so Windows moves the window itself, even
        // with the title bar off. The capture is released first so that the move loop can take the
        // mouse.
        ReleaseCapture();
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      }
      break;
    case WM_CONTEXTMENU:
      // Children pass their WM_CONTEXTMENU up to the dialog. Those are ignored, since a secondary
      // press on a button or slider has its own meaning in on_set_cursor.
      if (reinterpret_cast<HWND>(wparam) == hwnd)
        input_show_options_menu(*w, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      break;
    case k_joystick_moved:
      if (JoystickControlState* js = joystick_state(static_cast<HWND>(w->joystick))) {
        const uint32_t held = input_take_stick(*w, js->x, js->y);
        if (wparam == 0) input_update_display(*w, held, true);
      }
      break;
    case k_joystick_grabbed:
      input_focus_return(*w);
      break;
    case k_input_status_message:
      on_status(*w);
      break;
    case k_input_hide_message:
      input_host_hide_if_closed();
      break;
    default:
      break;
  }
  return 0;
}
