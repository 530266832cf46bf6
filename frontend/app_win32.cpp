// Start-up, the message loop and shutdown of the program.
#include "frontend/app.h"

#include <objbase.h>
// GDI+ needs the COM declarations and min/max before its own header.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>
#include <mmsystem.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/palettes.h"
#include "frontend/app_path.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/cli.h"
#include "frontend/core_utils.h"
#include "frontend/crash_handler.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/main_subscribers.h"
#include "frontend/qve_compositor.h"
#include "frontend/settings/option_model.h"
#include "frontend/status_timer_win32.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/piano_roll.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/seeker.h"
#include "frontend/views/statusbar.h"
#include "frontend/views/view_services.h"
#include "plugins/plugin_host.h"

#ifndef UOI_TIMERPROC_EXCEPTION_SUPPRESSION
#define UOI_TIMERPROC_EXCEPTION_SUPPRESSION 7
#endif

namespace fs = std::filesystem;

namespace Main {
namespace {

constexpr int k_large_icon = 10018;
constexpr int k_small_icon = 10035;
constexpr const char* k_window_class = "myWindowClass";

UINT g_timer_id = 0;
ULONG_PTR g_gdiplus_token = 0;

std::string u8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// What start-up has to say before the loggers exist; written to the log as soon as they do.
struct EarlyNotes {
  std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
  void info(std::string text) { lines.emplace_back(spdlog::level::info, std::move(text)); }
  void warn(std::string text) { lines.emplace_back(spdlog::level::warn, std::move(text)); }
  void flush() {
    for (const auto& [level, text] : lines) Loggers::view->log(level, "{}", text);
    lines.clear();
  }
};

bool probe_wine(EarlyNotes& notes) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  using VersionFn = const char*(CDECL*)();
  const auto version =
      ntdll ? reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
            : nullptr;
  if (version) {
    notes.info(fmt::format("[View] Running under Wine {}", version()));
  } else {
    notes.info("[View] Not running under Wine");
  }
  return version != nullptr;
}

bool set_extension_point_policy() {
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY policy{};
  policy.DisableExtensionPoints = 1;
  return SetProcessMitigationPolicy(ProcessExtensionPointDisablePolicy, &policy, sizeof policy) != 0;
}

UINT start_status_timer() {
  return timeSetEvent(16, 1, &multimedia_timer_proc, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
}

// Steps 1 to 5 of start-up: hardening, error mode, locale and code page, and the Wine probe. The probe
// comes first so that a policy Wine does not know only warns there.
void harden_process(const AppSeams& seams, EarlyNotes& notes) {
  g_main_ctx.is_wine = seams.detect_wine ? seams.detect_wine() : probe_wine(notes);

  const bool policy_set =
      seams.set_mitigation_policy ? seams.set_mitigation_policy() : set_extension_point_policy();
  if (!policy_set) {
    if (!g_main_ctx.is_wine) fatal_error("Couldn't set process mitigation policy.");
    notes.warn(fmt::format("[View] Couldn't set process mitigation policy (error {}); going on under Wine",
                           GetLastError()));
  }

  // Exceptions thrown in timer procedures must reach the crash handler instead of being swallowed.
  BOOL suppress = FALSE;
  if (!SetUserObjectInformationA(GetCurrentProcess(), UOI_TIMERPROC_EXCEPTION_SUPPRESSION, &suppress,
                                 sizeof suppress))
    notes.warn(fmt::format(
        "[View] SetUserObjectInformationA(UOI_TIMERPROC_EXCEPTION_SUPPRESSION) failed (error {}); going on",
        GetLastError()));

  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  // Text is converted explicitly everywhere (string_to_wstring, wstring_to_string); the C locale is only
  // set for libraries that look at it.
  if (!std::setlocale(LC_CTYPE, ".UTF-8"))
    notes.warn("[View] setlocale(LC_CTYPE, \".UTF-8\") failed; the C runtime keeps its character locale");
  std::setlocale(LC_NUMERIC, "C");

  const UINT acp = GetACP();
  if (acp == CP_UTF8) {
    notes.info(fmt::format("[View] Active code page: {}", acp));
  } else {
    notes.warn(
        fmt::format("[View] Active code page: {}, not UTF-8 (65001); narrow texts may be mangled", acp));
  }
}

void create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) fatal_error(fmt::format("Cannot create the folder \"{}\": {}", u8(folder), ec.message()));
}

void start_loggers() {
  const fs::path logs = ConfigStore::get_logs_directory();
  create_folder(logs);
  try {
    Loggers::init(logs, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    fatal_error(fmt::format("Cannot create the log file in \"{}\": {}", u8(logs), e.what()));
  }
}

void register_main_class(HINSTANCE inst) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = &WndProc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconA(inst, MAKEINTRESOURCEA(k_large_icon));
  wc.hIconSm =
      static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(k_small_icon), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = k_window_class;
  if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    fatal_error(fmt::format("Cannot register the main window class (error {})", GetLastError()));
}

using Unsubscribers = std::vector<std::function<void()>>;

// The main window's subscriptions, in this order. The handlers touching windows hop to the GUI thread
// themselves.
Unsubscribers subscribe_main_window(const AppSeams& seams) {
  using Messenger::Message;
  Unsubscribers out;
  const auto sub = [&](Message id, auto&& handler) {
    if (seams.subscribed) seams.subscribed(id);
    out.push_back(Messenger::subscribe(id, std::forward<decltype(handler)>(handler)));
  };
  sub(Message::emu_launched_changed, [](bool v) { on_emu_launched_changed(v); });
  sub(Message::emu_stopping, [] { on_emu_stopping(); });
  sub(Message::emu_paused_changed, [](bool) { g_statusbar_dirty.store(true, std::memory_order_relaxed); });
  sub(Message::capturing_changed, [](bool v) { on_capturing_changed(v); });
  sub(Message::movie_loop_changed, [](bool v) { on_movie_loop_changed(v); });
  sub(Message::task_changed, [](CoreVCRTask v) { on_task_changed(v); });
  sub(Message::script_started, [](const fs::path& p) { on_script_started(p); });
  sub(Message::speed_modifier_changed, [](int32_t v) { on_speed_modifier_changed(v); });
  sub(Message::lag_limit_exceeded, [] { on_vis_since_input_poll_exceeded(); });
  sub(Message::config_changed, [] { on_config_changed(); });
  sub(Message::config_sanitize, [](Config& c) { on_config_sanitize(c); });
  // The one route by which a completed seek reaches the scripts.
  sub(Message::seek_completed, [] { LuaRealmManager::get_instance().call_seek_completed(); });
  sub(Message::warp_modify_status_changed,
      [](bool v) { LuaRealmManager::get_instance().call_warp_modify_status_changed(v); });
  sub(Message::fast_forward_changed, [] { update_core_speed_mode(); });
  sub(Message::seek_status_changed, [] { update_core_speed_mode(); });
  sub(Message::emu_starting_changed, [](bool v) { on_emu_starting_changed(v); });
  return out;
}

void initial_broadcasts() {
  using Messenger::Message;
  Messenger::broadcast(Message::statusbar_visibility_changed, g_config.is_statusbar_enabled != 0);
  Messenger::broadcast(Message::movie_loop_changed, g_config.core.is_movie_loop_enabled != 0);
  Messenger::broadcast(Message::readonly_changed, g_config.core.vcr_readonly != 0);
  Messenger::broadcast(Message::emu_launched_changed, false);
  Messenger::broadcast(Message::core_executing_changed, false);
  Messenger::broadcast(Message::capturing_changed, false);
  Messenger::broadcast(Message::app_ready);
  Messenger::broadcast(Message::config_changed);
}

// Offers the message to the open tool windows and the plugins' windows; true when one took it.
bool dialog_message(MSG& msg) {
  std::vector<HWND> windows = {get_lua_instances_hwnd(), CommandPalette::get_hwnd(),
                               ParameterPalette::get_hwnd(), Seeker::get_hwnd(), PianoRoll::get_hwnd()};
  for (uint64_t h : PluginUtil::get_plugin_windows()) windows.push_back(reinterpret_cast<HWND>(h));
  for (HWND h : windows)
    if (h && IsWindow(h) && IsDialogMessageA(h, &msg)) return true;
  return false;
}

// Before every return: the pool's remaining jobs run while the loggers still exist.
int finish(int code) {
  AsyncExecutor::drain_and_stop();
  return code;
}

// What makes options read-only, asked whenever a settings list wants to know (on the GUI thread, where
// the scripts live).
void fill_readonly_probes() {
  OptionReadonlyProbes probes;
  probes.is_core_executing = [] { return g_main_ctx.core && g_main_ctx.core->vr_get_core_executing(); };
  probes.is_movie_active = [] {
    return g_main_ctx.core && g_main_ctx.core->vcr_get_task() != CoreVCRTask::task_idle;
  };
  probes.is_capturing = [] { return CaptureManager::is_capturing(); };
  // The realms are the started and starting scripts; a stopped one leaves the list.
  probes.is_lua_running = [] { return !LuaRealmManager::get_instance().get_realms().empty(); };
  set_readonly_probes(std::move(probes));
}

}  // namespace

void init_working_directory() {
  if (!g_config.keep_default_working_directory) {
    const fs::path folder = get_app_path().parent_path();
    if (!SetCurrentDirectoryW(folder.wstring().c_str()))
      Loggers::view->error("[View] Cannot change the working directory to {} (error {})", u8(folder),
                           GetLastError());
  }
  std::wstring cwd(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n >= cwd.size()) {
    cwd.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  cwd.resize(n < cwd.size() ? n : 0);
  Loggers::view->info("cwd: {}", wstring_to_string(cwd));
}

int run(HINSTANCE inst, int show, const AppSeams& seams) {
  EarlyNotes notes;
  harden_process(seams, notes);

  start_loggers();
  Loggers::view->info("WinMain");
  Loggers::view->info("{}", get_app_name());
  notes.flush();

  g_main_ctx.hinst = inst;

  CoreWiring::connect_store_and_registry();
  // The configuration file is per-user and the legacy one sits beside the executable: neither depends
  // on the working directory, so the stored keep_default_working_directory can be honoured.
  ConfigStore::load();
  // The load's sanitise ran before the main window's subscriber of message 21 exists: without this a
  // fresh configuration keeps a presenter that does not work under Wine until its first save.
  if (g_main_ctx.is_wine) g_config.presenter_type = 1;
  init_working_directory();

  for (const fs::path& folder : {ConfigStore::get_rom_directory(), ConfigStore::get_saves_directory(),
                                 ConfigStore::get_screenshots_directory(),
                                 ConfigStore::get_plugins_directory(), ConfigStore::get_backups_directory()})
    create_folder(folder);

  const CoreResult created = init_core(seams.core_create);
  PluginUtil::init();
  if (created != CoreResult::res_ok) {
    CoreUtils::show_error_dialog_for_result(created, nullptr);
    return finish(1);
  }
  fill_readonly_probes();

  Gdiplus::GdiplusStartupInput gdiplus_input;
  Gdiplus::GdiplusStartup(&g_gdiplus_token, &gdiplus_input, nullptr);
  check_hresult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                "Failed to initialize COM.");

  WinDarkMode::init();
  CrashHandler::init();
  QVECompositor::init();
  CaptureManager::init();
  Cli::init();
  if (Cli::params().help) {
    FrontendService::show_dialog(Cli::help_text(), "Quillon command line", CoreMessageTone::Info, nullptr);
    return finish(0);
  }
  Seeker::init();
  AppActions::init();

  register_main_class(inst);
  Loggers::view->info("[View] Restoring window @ ({}|{}) {}x{}...", g_config.window_x, g_config.window_y,
                      g_config.window_width, g_config.window_height);
  HWND hwnd = CreateWindowExA(WS_EX_ACCEPTFILES, k_window_class, get_window_title().c_str(),
                              WS_OVERLAPPEDWINDOW, g_config.window_x, g_config.window_y,
                              g_config.window_width, g_config.window_height, nullptr, nullptr, inst, nullptr);
  // Without the window there would be nothing to end the message loop.
  if (!hwnd) fatal_error(fmt::format("Cannot create the main window (error {})", GetLastError()));
  ShowWindow(hwnd, show);

  const Unsubscribers kept = subscribe_main_window(seams);

  // What the status bar, the ROM browser and the recent lists reach: without the dispatcher a ROM
  // list build (its settings are the GUI thread's) would run on its own thread.
  ViewServices::Services views;
  views.main_window = hwnd;
  views.instance = inst;
  views.core = g_main_ctx.core;
  views.dispatcher = g_main_ctx.dispatcher.get();
  views.load_rom_from_path = [](const fs::path& path) { AppActions::load_rom_from_path(path); };
  views.notify_display_name_changed = [](const std::string& filter) {
    ActionManager::notify_display_name_changed(filter);
  };
  ViewServices::set(std::move(views));

  Statusbar::create();
  RomBrowser::create();
  update_core_speed_mode();
  initial_broadcasts();

  g_timer_id = seams.time_set_event ? seams.time_set_event() : start_status_timer();
  if (!g_timer_id) {
    FrontendService::show_dialog(
        "timeSetEvent call failed. Verify that your system supports multimedia timers.", "Error",
        CoreMessageTone::Error, nullptr);
    return finish(-1);
  }

  WinDarkMode::attach(hwnd);
  if (seams.ready) seams.ready();

  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (dialog_message(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  g_main_ctx.exiting = true;
  close_all_instances();
  timeKillEvent(g_timer_id);
  Gdiplus::GdiplusShutdown(g_gdiplus_token);
  CoUninitialize();
  // The ROM is closed by now; the plugins (and the built-in audio plugin's device) go before SDL does.
  PluginUtil::release_plugins();
  if (is_sdl_initialized()) SDL_Quit();
  return finish(Cli::exit_code(static_cast<int>(msg.wParam)));
}

}  // namespace Main
