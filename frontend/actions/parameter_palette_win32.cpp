// The parameter palette's window: template 10164, the combo box's edit field subclassed for Enter,
// Ctrl+Enter and Escape, placed by get_palette_rect and following the main window on messages 7 and 8.
#include <windows.h>

#include <commctrl.h>
#include <fmt/format.h>

#include <functional>
#include <vector>

#include "frontend/actions/command_palette.h"
#include "frontend/actions/palettes.h"
#include "frontend/actions/parameter_steps.h"
#include "frontend/fatal_error.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/resize_anchor.h"
#include "resources/resource.h"

namespace ParameterPalette {
namespace {

// State of the single palette. show() replaces it as a whole, and hwnd is non-null only between
// WM_INITDIALOG and WM_DESTROY, which is what get_hwnd and the message subscribers rely on.
struct State {
  HWND hwnd = nullptr, title = nullptr, label = nullptr, counter = nullptr, combo = nullptr, edit = nullptr,
       message = nullptr, back = nullptr, next = nullptr;
  ParameterSteps steps;
  std::vector<std::function<void()>> unsubscribers;
  int template_height = 160;
};
State g;

// The length leaves out the terminator, so the buffer gets one character more and loses it again:
// for "abc", 4 are allocated and 3 returned.
std::string read_edit() {
  const int n = GetWindowTextLengthA(g.edit);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(g.edit, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Copies the machine's view into the controls; the edit field only when `with_value`.
void render(bool with_value) {
  // Setting the text also resets the caret, so a render during typing must skip this.
  if (with_value) SetWindowTextA(g.edit, g.steps.value.c_str());
  SetWindowTextA(g.label, g.steps.label.c_str());
  SetWindowTextA(g.counter, g.steps.counter.c_str());
  SetWindowTextA(g.message, g.steps.message.c_str());
  EnableWindow(g.back, g.steps.back_enabled);
  EnableWindow(g.next, g.steps.next_enabled);
  SetWindowTextA(g.next, g.steps.next_text.c_str());
  while (SendMessageA(g.combo, CB_GETCOUNT, 0, 0) > 0) SendMessageA(g.combo, CB_DELETESTRING, 0, 0);
  // The old entries were deleted one by one above, because CB_RESETCONTENT would also clear the
  // edit field's text.
  for (const auto& hint : g.steps.hints) SendMessageA(g.combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(hint.c_str()));
}

// Runs at creation and again when the main window moves or resizes. It leaves z-order and
// activation alone, so following the main window does not steal the focus.
void place() {
  const RECT r = get_palette_rect(g.template_height);
  SetWindowPos(g.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// After a step change: show it, or close and invoke when the last one was confirmed.
void after_step(std::size_t step_before) {
  if (g.steps.finished) {
    // Copied because g can be reset by a show() while invoke is still using the path and
    // arguments.
    const std::string path = g.steps.path;
    const ActionArgumentMap args = g.steps.args;
    // SendMessageA returns only after the window is destroyed, so the palette is gone before the
    // action runs.
    SendMessageA(g.hwnd, WM_CLOSE, 0, 0);
    ActionManager::invoke(path, false, true, args);
    return;
  }
  // An unchanged step means the value was rejected: the typed text stays and only the verdict and
  // hints are refreshed.
  render(g.steps.step != step_before);
}

// Picking a list entry raises no CBN_EDITCHANGE, so the field is read again before every step
// move.
void sync_text() {
  g.steps.value = read_edit();
}

void go_next() {
  sync_text();
  const auto before = g.steps.step;
  ParameterStepMachine::go_next(g.steps);
  after_step(before);
}

void go_back() {
  sync_text();
  const auto before = g.steps.step;
  ParameterStepMachine::go_back(g.steps);
  // The first step has nothing before it, so the controls are left as they are. Going back cannot
  // finish the machine, hence no after_step.
  if (g.steps.step != before) render(true);
}

// Can pass several steps at once. With three parameters and the second value rejected, it goes
// from step 1 to step 2 and stops there, and after_step shows that step's value.
void accept_remaining() {
  sync_text();
  const auto before = g.steps.step;
  ParameterStepMachine::accept_remaining(g.steps);
  after_step(before);
}

LRESULT CALLBACK value_edit_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                          DWORD_PTR) {
  switch (msg) {
    case WM_GETDLGCODE:
      // Without this, IsDialogMessageA in the main loop would turn Enter and Escape into dialog
      // commands before WM_KEYDOWN arrives here.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (wparam == VK_RETURN) {
        if (GetKeyState(VK_CONTROL) & 0x8000) accept_remaining();
        else go_next();
        return 0;
      }
      if (wparam == VK_ESCAPE) {
        // This destroys the edit field while its own procedure is running, so the code returns at
        // once and does not touch the window again.
        SendMessageA(g.hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wparam == '\r' || wparam == 27) return 0;  // no beep for the consumed keys
      break;
    case WM_XBUTTONDOWN:
      // A click over the field goes to the field and not to the dialog, so the extra mouse buttons
      // are handled in both procedures.
      if (HIWORD(wparam) == XBUTTON2) go_next();
      else if (HIWORD(wparam) == XBUTTON1) go_back();
      return TRUE;
    case WM_NCDESTROY:
      // A subclass has to be removed before its window is gone; the message still goes on to
      // DefSubclassProc.
      RemoveWindowSubclass(hwnd, value_edit_subclass_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

INT_PTR CALLBACK dlgproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Stored first, since place() works through g.hwnd and show() tests it after creation.
      g.hwnd = hwnd;
      g.title = GetDlgItem(hwnd, IDC_PARAMS_TITLE);
      g.label = GetDlgItem(hwnd, IDC_PARAMS_LABEL);
      g.counter = GetDlgItem(hwnd, IDC_PARAMS_STEP);
      g.combo = GetDlgItem(hwnd, IDC_PARAMS_VALUE);
      g.message = GetDlgItem(hwnd, IDC_PARAMS_MESSAGE);
      g.back = GetDlgItem(hwnd, IDC_PARAMS_BACK);
      g.next = GetDlgItem(hwnd, IDC_PARAMS_NEXT);
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      GetComboBoxInfo(g.combo, &info);
      // The combo box's inner edit field is a window of its own that receives the keystrokes, so
      // it is the one subclassed and read.
      g.edit = info.hwndItem;
      // The frame changes only at a SetWindowPos with SWP_FRAMECHANGED, which place() issues
      // below.
      SetWindowLongPtrA(hwnd, GWL_STYLE, GetWindowLongPtrA(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CAPTION));
      SetWindowSubclass(hwnd, palette_frame_subclass_proc, 0, 0);
      using A = ResizeAnchor::Anchor;
      ResizeAnchor::add_anchors(hwnd, {{g.title, A::Left | A::Right},
                                       {g.label, A::Left | A::Right},
                                       {g.counter, A::Left | A::Right},
                                       {g.combo, A::Left | A::Right},
                                       {g.message, A::Left | A::Right},
                                       {g.back, A::Left},
                                       {g.next, A::Right}});
      SetFocus(g.combo);
      SetWindowSubclass(g.edit, value_edit_subclass_proc, 0, 0);
      SetWindowTextA(g.title, fmt::format("{}", ActionManager::get_display_name(g.steps.path)).c_str());
      render(true);
      place();
      g.unsubscribers.push_back(Messenger::subscribe(Messenger::Message::moved, [] {
        if (g.hwnd) place();
      }));
      g.unsubscribers.push_back(Messenger::subscribe(Messenger::Message::size_changed, [] {
        if (g.hwnd) place();
      }));
      WinDarkMode::attach(hwnd);
      return FALSE;  // the focus was set here
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_PARAMS_NEXT && HIWORD(wparam) == BN_CLICKED) {
        go_next();
        return TRUE;
      }
      if (LOWORD(wparam) == IDC_PARAMS_BACK && HIWORD(wparam) == BN_CLICKED) {
        go_back();
        return TRUE;
      }
      if (LOWORD(wparam) == IDC_PARAMS_VALUE && HIWORD(wparam) == CBN_EDITCHANGE) {
        ParameterStepMachine::edit(g.steps, read_edit());
        render(false);
        return TRUE;
      }
      return FALSE;
    case WM_XBUTTONDOWN:
      if (HIWORD(wparam) == XBUTTON2) go_next();
      else if (HIWORD(wparam) == XBUTTON1) go_back();
      return TRUE;
    case WM_CLOSE:
      // A modeless dialog ends with DestroyWindow, not EndDialog; the clean-up follows in
      // WM_DESTROY.
      DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY: {
      // Moved out before the calls, so g holds no unsubscribers while they run.
      auto unsubscribers = std::move(g.unsubscribers);
      g.unsubscribers.clear();
      for (auto& u : unsubscribers) u();
      if (g.hwnd == hwnd) g.hwnd = nullptr;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void show(const std::string& path) {
  // WM_DESTROY is handled before DestroyWindow returns, so the old window's subscriptions end
  // before the reset below would discard their unsubscribers.
  if (g.hwnd) DestroyWindow(g.hwnd);
  g = State{};
  // Must be filled before the dialog is created: WM_INITDIALOG runs inside CreateDialogParamA and
  // renders from it.
  g.steps = ParameterStepMachine::start(ActionManager::normalize_path(path), ActionManager::get_params(path));
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(IDD_PARAMETER_PALETTE), MAKEINTRESOURCEA(5));
  HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
  const void* locked = loaded ? LockResource(loaded) : nullptr;
  if (!locked) fatal_error("Failed to load parameter palette dialog template");
  // DLGTEMPLATEEX: the height (cy) follows dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, cx.
  g.template_height = *reinterpret_cast<const short*>(static_cast<const char*>(locked) + 24);
  if (g.steps.params.empty()) return;  // every caller checks; nothing to ask
  CreateDialogParamA(module, MAKEINTRESOURCEA(IDD_PARAMETER_PALETTE), g_main_ctx.hwnd, dlgproc, 0);
  // WM_INITDIALOG has set g.hwnd by now; it is still null if creation failed.
  if (g.hwnd) ShowWindow(g.hwnd, SW_SHOW);
}

HWND__* get_hwnd() {
  return g.hwnd;
}

}  // namespace ParameterPalette
