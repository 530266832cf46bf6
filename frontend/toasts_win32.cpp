/*
 * Creates, sizes, stacks and destroys the toast windows. create_window hands a new context to the
 * dialog procedure, measures the texts, resizes the window so that WM_SIZE places the controls,
 * starts the lifetime timer and drops the oldest toasts that no longer fit. The close button, the
 * timer and trimming all end in DestroyWindow; WM_NCDESTROY then unlists the window, frees its
 * context and restacks the rest. No lock guards the list, so its users must stay on the GUI
 * thread.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/core_types.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/toasts_window.h"
#include "frontend/views/dark_mode.h"
#include "resources/resource.h"

namespace Toasts {

namespace {

// One per open toast window, owned by it.
struct ToastContext {
  // Copies, because the window outlives the ToastData it was made from; an empty title or subtitle
  // means that part is absent.
  std::string title, content, subtitle;
  HFONT subtitle_font = nullptr;
  // A shared system icon, so unlike the font it is not destroyed with the context.
  HICON icon = nullptr;
  HWND icon_ctl = nullptr, title_ctl = nullptr, content_ctl = nullptr, subtitle_ctl = nullptr,
       close_ctl = nullptr;
};

// Timer ids belong to their window, so every toast can use the same one.
constexpr UINT_PTR k_ttl_timer = 1;

// Oldest first. GUI thread only.
std::vector<HWND> g_toasts;

// The toast list and windows belong to the GUI thread; a call from elsewhere is a wiring fault, logged
// and ignored rather than racing on the list.
bool on_gui_thread(const char* what) {
  if (Main::is_on_gui_thread()) return true;
  Loggers::view_or_default()->error("[Toasts] {} called off the GUI thread", what);
  return false;
}

HFONT gui_font() {
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The height of `text` broken into lines `width` pixels wide; with a huge width, its natural width.
SIZE measure(HDC dc, HFONT font, const std::string& text, int width) {
  if (text.empty()) return {0, 0};
  const HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  // DT_CALCRECT draws nothing and only adjusts r. DT_NOPREFIX keeps ampersands as text, and the
  // flags must match those of the subtitle's drawing or the measured height would not fit it.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  return {r.right - r.left, r.bottom - r.top};
}

int subtitle_height(HWND hwnd, const ToastContext& c, int width) {
  // Zero also makes layout and window_height leave out the gap above the subtitle.
  if (c.subtitle.empty()) return 0;
  HDC dc = GetDC(hwnd);
  const int h = measure(dc, c.subtitle_font, c.subtitle, width).cy;
  ReleaseDC(hwnd, dc);
  return h;
}

void place(HWND ctl, const Rect& r) {
  // No repaint per control; WM_SIZE redraws the whole window once after the last move.
  MoveWindow(ctl, r.x, r.y, r.w, r.h, FALSE);
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored it and again after WM_NCDESTROY, hence the null checks in
  // the cases below.
  auto* c = reinterpret_cast<ToastContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<ToastContext*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
      c->icon_ctl = GetDlgItem(hwnd, IDC_TOAST_ICON);
      c->title_ctl = GetDlgItem(hwnd, IDC_TOAST_TITLE);
      c->content_ctl = GetDlgItem(hwnd, IDC_TOAST_CONTENT);
      c->subtitle_ctl = GetDlgItem(hwnd, IDC_TOAST_SUBTITLE);
      c->close_ctl = GetDlgItem(hwnd, IDC_TOAST_CLOSE);
      // The subtitle's control gets no text: WM_DRAWITEM paints it from the context.
      SetWindowTextA(c->title_ctl, c->title.c_str());
      SetWindowTextA(c->content_ctl, c->content.c_str());
      ShowWindow(c->title_ctl, c->title.empty() ? SW_HIDE : SW_SHOW);
      ShowWindow(c->subtitle_ctl, c->subtitle.empty() ? SW_HIDE : SW_SHOW);
      LOGFONTW lf{};
      GetObjectW(gui_font(), sizeof lf, &lf);
      // 85 percent of the normal size; the sign survives, so -11 becomes -9.
      lf.lfHeight = lf.lfHeight * 85 / 100;
      c->subtitle_font = CreateFontIndirectW(&lf);
      SendMessageW(c->title_ctl, WM_SETFONT, reinterpret_cast<WPARAM>(gui_font()), FALSE);
      SendMessageW(c->content_ctl, WM_SETFONT, reinterpret_cast<WPARAM>(gui_font()), FALSE);
      try {
        WinDarkMode::attach(hwnd, {.ctlcolor = true, .excluded_children = {}});
      } catch (const std::exception& e) {
        // No exception may cross the system's window code; the toast then stays light.
        Loggers::view_or_default()->error("[Toasts] {}", e.what());
      }
      return FALSE;  // a toast never takes the focus
    }
    case WM_SIZE: {
      if (!c) break;
      const int cx = LOWORD(lparam), cy = HIWORD(lparam);
      // The same minimum as in layout, so the subtitle is measured at the width it will be given.
      const int w = std::max<int>(cx, k_chrome_width + 1) - k_chrome_width;
      const Layout l = layout(cx, cy, !c->title.empty(), subtitle_height(hwnd, *c, w));
      place(c->icon_ctl, l.icon);
      place(c->close_ctl, l.close);
      place(c->title_ctl, l.title);
      place(c->subtitle_ctl, l.subtitle);
      place(c->content_ctl, l.content);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      return TRUE;
    }
    case WM_DRAWITEM: {
      if (!c) break;
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (d->CtlID == IDC_TOAST_ICON) {
        DrawIconEx(d->hDC, d->rcItem.left, d->rcItem.top, c->icon, 16, 16, 0, nullptr, DI_NORMAL);
        // A dialog procedure passes its message result through DWLP_MSGRESULT; the TRUE it returns
        // only says that the message was handled.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      if (d->CtlID == IDC_TOAST_SUBTITLE) {
        RECT r = d->rcItem;
        FillRect(d->hDC, &r, WinDarkMode::get_palette().background_brush);
        const HGDIOBJ old = SelectObject(d->hDC, c->subtitle_font);
        SetTextColor(d->hDC, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(d->hDC, TRANSPARENT);
        DrawTextA(d->hDC, c->subtitle.c_str(), static_cast<int>(c->subtitle.size()), &r,
                  DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(d->hDC, old);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_TOAST_CLOSE) {
        // WM_NCDESTROY runs inside this call and deletes c, so nothing after it may use the
        // context.
        DestroyWindow(hwnd);
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wparam == k_ttl_timer) {
        DestroyWindow(hwnd);
        return TRUE;
      }
      break;
    case WM_NCDESTROY: {
      KillTimer(hwnd, k_ttl_timer);
      // Unlisted before update_positions runs, so the restacking closes the gap instead of placing
      // a dying window.
      g_toasts.erase(std::remove(g_toasts.begin(), g_toasts.end(), hwnd), g_toasts.end());
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (c) {
        if (c->subtitle_font) DeleteObject(c->subtitle_font);
        delete c;
      }
      update_positions();
      break;
    }
    default:
      break;
  }
  return FALSE;
}

}  // namespace

namespace detail {

// Returns a copy, which does not follow later openings and closings.
std::vector<HWND__*> open_windows() {
  return g_toasts;
}

void create_window(const ToastData& t) {
  if (!on_gui_thread("create_window")) return;
  const HWND main = g_main_ctx.hwnd;
  if (!main) return;  // no window to show it in; the log line has it
  auto* c = new ToastContext;
  c->title = t.title.value_or("");
  c->content = t.content;
  c->subtitle = t.subtitle.value_or("");
  const wchar_t* icon = t.tone == CoreMessageTone::Error  ? IDI_ERROR
                        : t.tone == CoreMessageTone::Info ? IDI_INFORMATION
                                                          : IDI_WARNING;
  c->icon = LoadIconW(nullptr, icon);
  const HWND hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TOAST), main,
                                       &dialog_proc, reinterpret_cast<LPARAM>(c));
  if (!hwnd) {
    delete c;
    return;
  }
  // Appending keeps the list oldest first, the order trim_count and the stacking rely on.
  g_toasts.push_back(hwnd);

  RECT client{};
  GetClientRect(main, &client);
  HDC dc = GetDC(hwnd);
  Measure m;
  // At this width ordinary text does not wrap, so the result is the width of its longest line.
  m.content_width = measure(dc, gui_font(), c->content, 32767).cx;
  if (!c->title.empty()) {
    const HGDIOBJ old = SelectObject(dc, gui_font());
    SIZE s{};
    // Measured as a single line, since layout gives the title a fixed height of one line.
    GetTextExtentPoint32A(dc, c->title.c_str(), static_cast<int>(c->title.size()), &s);
    SelectObject(dc, old);
    m.title_width = s.cx;
  }
  m.subtitle_width = measure(dc, c->subtitle_font, c->subtitle, 32767).cx;
  const int width = window_width(m, client.right - client.left);
  const int tw = text_width(width);
  // Heights depend on where the lines break, so they are measured again once the final width is
  // known.
  const int content_h = measure(dc, gui_font(), c->content, tw).cy;
  const int subtitle_h = measure(dc, c->subtitle_font, c->subtitle, tw).cy;
  ReleaseDC(hwnd, dc);
  // Sends WM_SIZE, which lays out the controls; the position is left to update_positions at the
  // end.
  SetWindowPos(hwnd, nullptr, 0, 0, width, window_height(content_h, !c->title.empty(), subtitle_h),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetTimer(hwnd, k_ttl_timer, timer_period(t.ttl), nullptr);

  std::vector<int> heights;
  for (const HWND h : g_toasts) {
    RECT r{};
    GetWindowRect(h, &r);
    heights.push_back(r.bottom - r.top);
  }
  const size_t drop = trim_count(heights, client.bottom - client.top);
  // A copy, because each DestroyWindow erases its entry from g_toasts and would upset a loop over
  // the list itself. The new toast is last, and trim_count never drops the last.
  const std::vector<HWND> oldest(g_toasts.begin(), g_toasts.begin() + static_cast<ptrdiff_t>(drop));
  for (const HWND h : oldest) DestroyWindow(h);
  update_positions();
}

}  // namespace detail

void update_positions() {
  if (!on_gui_thread("update_positions")) return;
  const HWND main = g_main_ctx.hwnd;
  if (!main) return;
  RECT client{};
  GetClientRect(main, &client);
  POINT corner{0, 0};
  // The toasts are placed in screen coordinates, so the client corner has to be translated first.
  ClientToScreen(main, &corner);
  const int available = std::max<int>(client.right - client.left - 2 * k_margin, 1);
  int y = corner.y + k_margin;
  // SetWindowPos sends messages before it returns, and their handlers may change g_toasts; the
  // loop therefore walks a copy and skips handles that have died meanwhile.
  const std::vector<HWND> toasts = g_toasts;
  for (const HWND h : toasts) {
    if (!IsWindow(h)) continue;
    RECT r{};
    GetWindowRect(h, &r);
    const int height = r.bottom - r.top;
    // Also shows the window, without taking the focus from the main window. A toast wider than the
    // client area allows is narrowed: in an area of 250 the limit is 226.
    SetWindowPos(h, HWND_TOP, corner.x + k_margin, y, std::min<int>(r.right - r.left, available), height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    y += height + k_margin;
  }
}

}  // namespace Toasts
