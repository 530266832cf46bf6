// The plugins page: discovery on a worker, the four lists, the pictures and the results dialog.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>
#include <objbase.h>
// GDI+ needs the COM declarations and the unqualified min and max that NOMINMAX takes away.
using std::max;
using std::min;
#include <gdiplus.h>

#include "config/config_store.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/plugin_picture.h"
#include "frontend/settings/plugins_page.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/list_view_text.h"
#include "platform/dynamic_library.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_util.h"

namespace ConfigDialog {
// Set by refresh_plugins_page and taken back by join_worker, both on the GUI thread, so it needs
// no lock.
HANDLE g_discovery_thread = nullptr;
}

namespace {

// The dialog control ids of one plugin type and the setting that stores its choice. The picture
// number serves twice: as the id of the owner-drawn control and as the bitmap resource drawn into
// it.
struct TypeControls {
  int list, config, test, about, picture;
  std::string Config::*field;
};
// Indexed by PluginType: video, audio, input, RSP.
const std::array<TypeControls, 4> k_types = {{
    {10007, 10008, 10009, 10010, 10102, &Config::selected_video_plugin},
    {10031, 10032, 10033, 10034, 10100, &Config::selected_audio_plugin},
    {10011, 10012, 10013, 10014, 10101, &Config::selected_input_plugin},
    {10038, 10039, 10041, 10042, 10099, &Config::selected_rsp_plugin},
}};
constexpr int k_status_id = 10136;
constexpr int k_more_id = 10137;
constexpr int k_results_template = 10138;

// Empty means default_discovery. The worker reads it without a lock, so it may be replaced only
// while no worker runs.
ConfigDialog::Discovery g_discovery;
// Raised while a worker runs: a fill message of an earlier run that arrives meanwhile is not acted on.
std::atomic<bool> g_discovering{false};
// What the last discovery threw, shown in the status line.
std::string g_discovery_error;
// The list of the open results dialog; its WM_NOTIFY branch compares the sender with it.
HWND g_results_list = nullptr;

PluginDiscoveryResult default_discovery(const std::filesystem::path& folder, const std::vector<std::string>& configured) {
  return PluginUtil::get_available_plugins(folder, configured);
}

// The worker may be waiting for the GUI thread (a plugin's initialisation can run there through the
// dispatcher's sent message): serve sent messages while waiting for it.
void join_worker() {
  // Taking the handle out first makes a second call return at once, and the handle is closed
  // exactly once.
  HANDLE thread = std::exchange(ConfigDialog::g_discovery_thread, nullptr);
  if (!thread) return;
  // With one handle, WAIT_OBJECT_0 + 1 means that a sent message is waiting and WAIT_OBJECT_0 that
  // the worker has ended. Any other result, a failure included, ends the loop as well.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    // Peeking is what delivers the waiting sent messages to their window procedures. The filter
    // and PM_NOREMOVE leave posted messages in the queue for the normal loop.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(thread);
}

DWORD WINAPI discovery_thread_main(LPVOID param) {
  // The thread owns the request from here on and frees it when it ends.
  std::unique_ptr<DiscoveryRequest> request(static_cast<DiscoveryRequest*>(param));
  start_plugin_discovery(*request);
  return 0;
}

// Null for a type outside the table; fill leaves such a plugin out of the lists.
const TypeControls* controls_of(PluginType type) {
  const auto index = static_cast<size_t>(type);
  return index < k_types.size() ? &k_types[index] : nullptr;
}

// False as well while there is no core or it lacks the function, so the page works without one.
bool launched() {
  const CoreCtx* core = g_main_ctx.core;
  return core && core->vr_get_launched && core->vr_get_launched();
}

void set_text(HWND page, int id, const std::string& text) {
  SetDlgItemTextW(page, id, string_to_wstring(text).c_str());
}

// Shows the result of a finished discovery: status line, "More..." button, the four lists with the
// configured plugins selected, and the buttons. It holds g_discovery_mutex throughout, and
// select_plugin_in_combo sends WM_COMMAND back to the page meanwhile. The mutex is not recursive,
// so the handling of that command for a list must not lock it.
void fill(HWND page) {
  if (g_discovering) return;
  std::lock_guard lock(ConfigDialog::g_discovery_mutex);
  std::string status = ConfigDialog::discovery_status_text(ConfigDialog::g_plugin_load_results);
  // A discovery that threw as a whole replaces the count of failed libraries.
  if (!g_discovery_error.empty()) status = g_discovery_error;
  set_text(page, k_status_id, status);
  // Depends on the load attempts alone, as the results dialog lists nothing else.
  const bool failures = !ConfigDialog::discovery_status_text(ConfigDialog::g_plugin_load_results).empty();
  ShowWindow(GetDlgItem(page, k_more_id), failures ? SW_SHOW : SW_HIDE);

  for (const TypeControls& t : k_types) SendDlgItemMessageW(page, t.list, CB_RESETCONTENT, 0, 0);
  for (const auto& plugin : ConfigDialog::g_discovered_plugins) {
    const TypeControls* t = controls_of(plugin->type());
    if (!t) continue;
    const LRESULT row = SendDlgItemMessageW(page, t->list, CB_ADDSTRING, 0,
                                            reinterpret_cast<LPARAM>(string_to_wstring(plugin->name()).c_str()));
    // The row number comes from the insertion, because a sorted list may place the text anywhere.
    // The row data is a plain pointer into g_discovered_plugins, so the lists must be emptied
    // before those plugins are destroyed.
    if (row >= 0) SendDlgItemMessageW(page, t->list, CB_SETITEMDATA, row, reinterpret_cast<LPARAM>(plugin.get()));
  }
  for (const TypeControls& t : k_types)
    select_plugin_in_combo(page, t.list, PluginUtil::path_from_setting(g_config.*t.field));

  // While the core reports a launched state the choice of plugins is locked, but the buttons for
  // the selected plugin stay usable.
  const bool lists_enabled = !launched();
  for (const TypeControls& t : k_types) {
    EnableWindow(GetDlgItem(page, t.list), lists_enabled);
    for (int id : {t.config, t.test, t.about}) EnableWindow(GetDlgItem(page, id), TRUE);
  }
  update_plugin_buttons(page);
}

// Stores the selected plugins into g_config; until the sheet applies, a choice lives only in the
// lists. A list without a selection keeps its setting, so applying while discovery still runs,
// with the lists empty, loses nothing.
void apply(HWND page) {
  for (const TypeControls& t : k_types) {
    const LRESULT row = SendDlgItemMessageW(page, t.list, CB_GETCURSEL, 0, 0);
    if (row == CB_ERR) continue;
    const LRESULT data = SendDlgItemMessageW(page, t.list, CB_GETITEMDATA, row, 0);
    // CB_ERR is the list's failure value and 0 means a row without a plugin; neither may be used
    // as a pointer.
    if (data == 0 || data == CB_ERR) continue;
    g_config.*t.field = PluginUtil::setting_from_path(reinterpret_cast<const Plugin*>(data)->path());
  }
}

// The bitmap as premultiplied ARGB with white taken out (and the ink inverted for the dark theme).
std::unique_ptr<Gdiplus::Bitmap> hbitmap_to_gdiplus_bitmap(HBITMAP bitmap, bool invert) {
  BITMAP info{};
  if (!GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return nullptr;
  const int w = info.bmWidth, h = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows need no padding, so a row is exactly w * 4 bytes.
  std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  const int rows = GetDIBits(memory, bitmap, 0, h, bgrx.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Fewer rows than asked for would leave part of the buffer zero, which would be drawn as black;
  // no picture is made then.
  if (rows != h) return nullptr;

  auto out = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
  Gdiplus::Rect area(0, 0, w, h);
  Gdiplus::BitmapData data{};
  if (out->LockBits(&area, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) != Gdiplus::Ok) return nullptr;
  // Converted row by row, because the target's rows are Stride bytes apart, which GDI+ chooses and
  // which need not equal w * 4.
  for (int y = 0; y < h; ++y)
    PluginPicture::convert_pixels(bgrx.data() + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w),
                                  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + y * data.Stride),
                                  invert);
  out->UnlockBits(&data);
  return out;
}

// Draws the bitmap resource scaled to the control's rectangle. A bitmap that can't be loaded or
// converted leaves the control as it is.
void draw_plugin_picture(HDC dc, const RECT& rect, HINSTANCE instance, int bitmap_id, bool dark) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(instance, MAKEINTRESOURCEW(bitmap_id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return;
  std::unique_ptr<Gdiplus::Bitmap> picture = hbitmap_to_gdiplus_bitmap(bitmap, dark);
  // The converted picture has its own pixels, so the source bitmap can go before the drawing.
  DeleteObject(bitmap);
  if (!picture) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  graphics.DrawImage(picture.get(), static_cast<INT>(rect.left), static_cast<INT>(rect.top),
                     static_cast<INT>(rect.right - rect.left), static_cast<INT>(rect.bottom - rect.top));
}

// GDI+ for the pictures, started once for the process when the first page draws (the program starts
// it too; a second start is counted and harmless).
void ensure_gdiplus() {
  // A static local is initialised on the first call only, so later draws skip the start.
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  (void)started;
}

// Runs the configuration, test or about function of the plugin selected in the list that the
// button belongs to. The ids in k_types are all different, so at most one type acts; an unknown id
// or an empty selection does nothing.
void run_plugin_command(HWND page, int id) {
  for (const TypeControls& t : k_types) {
    Plugin* plugin = nullptr;
    if (id == t.config || id == t.test || id == t.about) plugin = get_selected_plugin(page, t.list);
    if (!plugin) continue;
    const auto parent = reinterpret_cast<uint64_t>(page);
    if (id == t.config) plugin->config(parent);
    if (id == t.test) plugin->test(parent);
    if (id == t.about) plugin->about(parent);
  }
}

}  // namespace

namespace ConfigDialog {
Discovery set_discovery(Discovery discovery) {
  // Returns an empty function if the default was in use; handing that back later restores the
  // default.
  Discovery previous = std::move(g_discovery);
  g_discovery = std::move(discovery);
  return previous;
}
}  // namespace ConfigDialog

// The order matters: the old worker is waited for, the lists drop their row pointers, and only
// then are the plugins they pointed to destroyed. After that a new worker starts with copies of
// the folder and the configured paths, so it never reads g_config itself. The page is filled when
// the worker's message arrives.
void refresh_plugins_page(HWND page) {
  Loggers::view_or_default()->trace("[ConfigDialog] refresh_plugins_page");
  join_worker();
  for (const TypeControls& t : k_types) SendDlgItemMessageW(page, t.list, CB_RESETCONTENT, 0, 0);
  // With the lists empty nothing is selected, so this disables the buttons for the time of the
  // discovery.
  update_plugin_buttons(page);
  {
    std::lock_guard lock(ConfigDialog::g_discovery_mutex);
    ConfigDialog::g_discovered_plugins.clear();
    ConfigDialog::g_plugin_load_results.clear();
    g_discovery_error.clear();
  }
  set_text(page, k_status_id, "Discovering plugins...");

  auto request = std::make_unique<DiscoveryRequest>();
  request->page = page;
  request->folder = ConfigStore::get_plugins_directory();
  request->configured = {g_config.selected_video_plugin, g_config.selected_audio_plugin,
                         g_config.selected_input_plugin, g_config.selected_rsp_plugin};
  // Raised before the thread exists. Set afterwards, it could overwrite the false of a worker that
  // had already finished, and fill would then ignore that worker's message.
  g_discovering = true;
  HANDLE thread = CreateThread(nullptr, 0, discovery_thread_main, request.get(), 0, nullptr);
  if (!thread) {
    g_discovering = false;
    set_text(page, k_status_id, "Plugin discovery could not be started.");
    return;
  }
  // Given up only once the thread has started; if CreateThread fails, the unique_ptr still frees
  // the request.
  request.release();
  ConfigDialog::g_discovery_thread = thread;
}

// Discovery itself runs without the mutex, which is held just to swap in the results; the GUI
// thread can take it while libraries are loading.
void start_plugin_discovery(const DiscoveryRequest& request) {
  Loggers::view_or_default()->trace("[ConfigDialog] start_plugin_discovery");
  PluginDiscoveryResult result;
  std::string error;
  // An exception leaving the thread's function would end the program, so each one becomes text for
  // the status line. The result is then empty, and the lists stay empty too.
  try {
    result = g_discovery ? g_discovery(request.folder, request.configured)
                         : default_discovery(request.folder, request.configured);
  } catch (const std::exception& e) {
    error = std::string("Plugin discovery failed: ") + e.what();
  } catch (...) {
    error = "Plugin discovery failed.";
  }
  {
    std::lock_guard lock(ConfigDialog::g_discovery_mutex);
    ConfigDialog::g_discovered_plugins = std::move(result.plugins);
    ConfigDialog::g_plugin_load_results.clear();
    for (PluginDiscoveryAttempt& a : result.attempts)
      ConfigDialog::g_plugin_load_results.emplace_back(std::move(a.path), std::move(a.error));
    g_discovery_error = std::move(error);
  }
  // Lowered after the results are in place and before the message goes out; in the other order
  // fill could still see it raised and do nothing.
  g_discovering = false;
  PostMessageW(request.page, k_plugins_discovered_message, 0, 0);
}

// Selects the first row whose plugin has this path; if there is none, the selection stays as it
// was.
void select_plugin_in_combo(HWND page, int list_id, const std::filesystem::path& path) {
  const LRESULT count = SendDlgItemMessageW(page, list_id, CB_GETCOUNT, 0, 0);
  for (LRESULT row = 0; row < count; ++row) {
    const LRESULT data = SendDlgItemMessageW(page, list_id, CB_GETITEMDATA, row, 0);
    if (data == 0 || data == CB_ERR) continue;
    if (reinterpret_cast<const Plugin*>(data)->path() == path) {
      SendDlgItemMessageW(page, list_id, CB_SETCURSEL, row, 0);
      break;
    }
  }
  // CB_SETCURSEL sends no notification, so the page is told by hand. It looks at the control id
  // alone, hence the notification code 0.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(list_id, 0), 0);
}

// The plugin belongs to g_discovered_plugins, so the pointer is good only until the next refresh
// clears that list. Null if nothing is selected.
Plugin* get_selected_plugin(HWND page, int list_id) {
  const LRESULT row = SendDlgItemMessageW(page, list_id, CB_GETCURSEL, 0, 0);
  if (row == CB_ERR) return nullptr;
  const LRESULT data = SendDlgItemMessageW(page, list_id, CB_GETITEMDATA, row, 0);
  if (data == 0 || data == CB_ERR) return nullptr;
  return reinterpret_cast<Plugin*>(data);
}

void update_plugin_buttons(HWND page) {
  for (const TypeControls& t : k_types) {
    const Plugin* plugin = get_selected_plugin(page, t.list);
    for (int id : {t.test, t.about}) EnableWindow(GetDlgItem(page, id), plugin != nullptr);
    // A plugin without a configuration would only answer with an error box.
    EnableWindow(GetDlgItem(page, t.config), plugin != nullptr && plugin->has_config());
  }
}

// The dialog procedure of the plugins page. Its creation starts the first discovery, the worker's
// message fills the lists, and applying the sheet stores the choices.
INT_PTR CALLBACK plugins_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (confirm_settings_discard(hwnd, msg, lparam)) return TRUE;
  switch (msg) {
    case WM_INITDIALOG:
      // This discovery already sees the folder as it is now.
      g_plugins_directory_changed = false;
      refresh_plugins_page(hwnd);
      WinDarkMode::attach(hwnd);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == static_cast<UINT>(PSN_SETACTIVE)) {
        g_config.settings_tab = 0;
        // The folder option may have been stored on another page since; taking the flag and
        // clearing it in one step gives one new discovery for it.
        if (std::exchange(g_plugins_directory_changed, false)) refresh_plugins_page(hwnd);
        // Zero accepts the activation. A dialog procedure returns such results through
        // DWLP_MSGRESULT, and its TRUE says just that the message was handled.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      if (header->code == static_cast<UINT>(PSN_APPLY)) {
        apply(hwnd);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      bool is_list = false;
      // Any command from one of the four lists refreshes the buttons; what is neither a list nor
      // "More..." is tried as a plugin button.
      for (const TypeControls& t : k_types) is_list |= id == t.list;
      if (is_list) {
        update_plugin_buttons(hwnd);
      } else if (id == k_more_id) {
        DialogBoxParamW(reinterpret_cast<HINSTANCE>(g_main_ctx.hinst), MAKEINTRESOURCEW(k_results_template), hwnd,
                        plugin_discovery_results_proc, 0);
      } else {
        run_plugin_command(hwnd, id);
      }
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      for (const TypeControls& t : k_types) {
        if (static_cast<int>(item->CtlID) != t.picture) continue;
        ensure_gdiplus();
        draw_plugin_picture(item->hDC, item->rcItem, reinterpret_cast<HINSTANCE>(g_main_ctx.hinst), t.picture,
                            WinDarkMode::is_dark_mode_enabled());
        return TRUE;
      }
      return FALSE;
    }
    case k_plugins_discovered_message:
      fill(hwnd);
      return TRUE;
    case WM_DESTROY:
      // The worker posts to this page and may need its thread to serve sent messages, so it must
      // end before the window does.
      join_worker();
      return FALSE;
    default:
      return FALSE;
  }
}

// A dialog with one list of the failed load attempts. The rows store no text: each keeps the index
// of its attempt, and the list asks for path or error when it draws.
INT_PTR CALLBACK plugin_discovery_results_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      RECT client{};
      GetClientRect(hwnd, &client);
      g_results_list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                           LVS_SHOWSELALWAYS,
                                       0, 0, client.right, client.bottom, hwnd, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
      ListView_SetExtendedListViewStyle(g_results_list,
                                        LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT;
      column.pszText = const_cast<wchar_t*>(L"Plugin");
      ListView_InsertColumn(g_results_list, 0, &column);
      column.pszText = const_cast<wchar_t*>(L"Error");
      ListView_InsertColumn(g_results_list, 1, &column);
      {
        std::lock_guard lock(ConfigDialog::g_discovery_mutex);
        int row = 0;
        for (size_t i = 0; i < ConfigDialog::g_plugin_load_results.size(); ++i) {
          // Loaded libraries get no row, so row and index differ: if attempts 1 and 3 failed, rows
          // 0 and 1 carry 1 and 3 in lParam.
          if (ConfigDialog::g_plugin_load_results[i].second.empty()) continue;
          LVITEMW item{};
          item.mask = LVIF_TEXT | LVIF_PARAM;
          item.iItem = row++;
          item.pszText = LPSTR_TEXTCALLBACKW;
          item.lParam = static_cast<LPARAM>(i);
          ListView_InsertItem(g_results_list, &item);
          ListView_SetItemText(g_results_list, item.iItem, 1, LPSTR_TEXTCALLBACKW);
        }
      }
      // Done after the lock is released: measuring the texts makes the list ask for them, and the
      // WM_NOTIFY branch locks the same mutex.
      ListView_SetColumnWidth(g_results_list, 0, LVSCW_AUTOSIZE_USEHEADER);
      ListView_SetColumnWidth(g_results_list, 1, LVSCW_AUTOSIZE_USEHEADER);
      WinDarkMode::attach(hwnd);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom != g_results_list) return FALSE;
      if (header->code != LVN_GETDISPINFOW && header->code != LVN_GETDISPINFOA) return FALSE;
      std::lock_guard lock(ConfigDialog::g_discovery_mutex);
      const bool wide = header->code == LVN_GETDISPINFOW;
      // The wide and narrow structures have the same layout apart from the type of the text
      // pointer, so mask, index and column can be read through either one.
      auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
      const auto index = static_cast<size_t>(info->item.lParam);
      // The index is checked against the present results, as the list could have been replaced
      // since the rows were made.
      if (!(info->item.mask & LVIF_TEXT) || index >= ConfigDialog::g_plugin_load_results.size()) return TRUE;
      const auto& [path, error] = ConfigDialog::g_plugin_load_results[index];
      const std::string text = info->item.iSubItem == 0 ? wstring_to_string(path.wstring()) : error;
      // The list asks in wide or narrow form, and the answer must match: cchTextMax counts
      // characters of that form.
      if (wide) {
        const std::wstring w = string_to_wstring(text);
        slv::copy_text(info->item.pszText, info->item.cchTextMax, std::wstring_view(w));
      } else {
        auto* narrow = reinterpret_cast<NMLVDISPINFOA*>(lparam);
        slv::copy_text(narrow->item.pszText, narrow->item.cchTextMax, std::string_view(text));
      }
      return TRUE;
    }
    case WM_COMMAND:
      // Escape (and Enter) close it too; it has no buttons of its own.
      if (LOWORD(wparam) != IDCANCEL && LOWORD(wparam) != IDOK) return FALSE;
      EndDialog(hwnd, 1);
      return TRUE;
    case WM_CLOSE:
      EndDialog(hwnd, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
