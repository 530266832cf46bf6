/*
 * Keeps one host per process: init() builds the window and fills g_main_ctx, and the window
 * procedure hands dispatcher messages to the dispatcher stored there. A Driver runs on a thread
 * timer whose ticks are delivered by whichever message loop is active, a modal dialog's own
 * included, so its steps advance while the test's call is blocked. Window, dialogs and driver must
 * share one thread, because the dialog lookups enumerate the calling thread's windows and g_driver
 * is a plain pointer without a lock.
 */
#ifdef _WIN32

#include "tests/views/support/view_host.h"

#include <commctrl.h>

#include "frontend/main.h"
#include "frontend/views/dark_mode.h"
#include "tests/views/support/png_writer.h"


namespace view_host {

namespace {

CoreCtx g_core;
Driver* g_driver = nullptr;  // the driver whose timer runs; one at a time

LRESULT CALLBACK main_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // While CreateWindowExW runs inside init() there is no dispatcher yet, so messages of that stage
  // take the default path.
  if (message == k_dispatcher_message && g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->execute(lparam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool is_dialog(HWND hwnd) {
  // Room for 15 characters: a longer class name arrives cut short and still cannot equal the six
  // compared here.
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return std::wstring(name) == L"#32770";
}

struct Search {
  HWND owner;
  bool any_owner;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (IsWindowVisible(hwnd) && is_dialog(hwnd) &&
      (search->any_owner || GetWindow(hwnd, GW_OWNER) == search->owner)) {
    search->found.push_back(hwnd);
  }
  return TRUE;
}

}  // namespace

HWND init() {
  if (g_main_ctx.hwnd != nullptr) return g_main_ctx.hwnd;
  Main::set_gui_thread();
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WinDarkMode::init({});

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"QuillonViewHost";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quillon view host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                              nullptr, nullptr, instance, nullptr);
  g_main_ctx.hwnd = hwnd;
  g_main_ctx.hinst = instance;
  // The context points at the same static object that core() returns, so operations assigned after
  // init() take effect.
  g_main_ctx.core = &g_core;
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(hwnd);
  g_main_ctx.is_wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return hwnd;
}

CoreCtx& core() {
  return g_core;
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Driver::Driver(std::vector<Step> steps, unsigned interval_ms, unsigned timeout_ms)
    : steps_(std::move(steps)), interval_ms_(interval_ms), timeout_ms_(timeout_ms) {}

Driver::~Driver() {
  finish();
}

void Driver::start() {
  g_driver = this;
  next_ = 0;
  started_ = GetTickCount64();
  running_ = true;
  // Without a window the id passed in is ignored and a new one is returned; KillTimer needs that
  // one.
  timer_ = SetTimer(nullptr, 0, interval_ms_, &Driver::tick);
}

bool Driver::finish() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
  timer_ = 0;
  if (g_driver == this) g_driver = nullptr;
  running_ = false;
  return next_ == steps_.size();
}

void CALLBACK Driver::tick(HWND, UINT, UINT_PTR, DWORD) {
  Driver* driver = g_driver;
  if (driver == nullptr || !driver->running_) return;
  if (driver->next_ == driver->steps_.size()) return;
  if (GetTickCount64() - driver->started_ > driver->timeout_ms_) {
    driver->running_ = false;
    cancel_dialogs();
    return;
  }
  // A step may run a nested modal loop (a message box); the timer must not re-enter it.
  driver->running_ = false;
  const bool done = driver->steps_[driver->next_]();
  // The step may have led to finish(), which clears g_driver; the driver may then be gone and must
  // not be touched.
  if (g_driver == driver) {
    if (done) ++driver->next_;
    driver->running_ = true;
  }
}

HWND find_dialog(HWND owner) {
  Search search{owner, false, {}};
  EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&search));
  return search.found.empty() ? nullptr : search.found.front();
}

void cancel_dialogs() {
  Search search{nullptr, true, {}};
  EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&search));
  // Posted after the enumeration has ended, so no dialog closes while the windows are being
  // walked.
  for (HWND dialog : search.found) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

void type_text(HWND target, const std::wstring& text) {
  for (wchar_t unit : text) PostMessageW(target, WM_CHAR, unit, 1);
}

void press_key(HWND target, WORD virtual_key) {
  // The scan code sits from bit 16 up. Enter, scan code 0x1C, goes down with 0x001C0001 and up
  // with 0xC01C0001, whose two top bits say that the key was down and is now released.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(target, WM_KEYDOWN, virtual_key, scan | 1);
  PostMessageW(target, WM_KEYUP, virtual_key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

bool save_screenshot(HWND window, const std::filesystem::path& path) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  // Paints at once, children and frame included, so the copy below does not depend on a message
  // loop having run.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC source = GetWindowDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // What the window shows. Under Wine without a window manager its frame and title bar are left black:
  // the window manager would draw them.
  const bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != 0;
  // GDI may still hold the copy in its batch; it has to be carried out before the bits are read
  // directly.
  GdiFlush();
  std::vector<uint8_t> pixels;
  if (copied && bits != nullptr) {
    const auto* p = static_cast<const uint8_t*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height * 4);
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return copied && write_png(path, width, height, pixels);
}

}  // namespace view_host

#endif
