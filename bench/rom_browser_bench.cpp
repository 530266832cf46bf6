// ROM browser timing over 1,000 generated ROM files (8 MiB each, sparse, the three byte orders mixed):
// the candidate walk plus the header reads, a whole build (on Windows with the real list filled and
// sorted under a main window), and a ROM search whose match is the last candidate. Warm cache: each
// figure is the best of several runs after a first one.
//
//   rom_browser_bench [files] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>

#include <commctrl.h>
#endif

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/statusbar.h"
#include "frontend/views/view_services.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t k_rom_size = 8u << 20;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A native header with CRC1 = index, in one of the three byte orders, then a sparse tail.
void write_rom(const fs::path& path, uint32_t index) {
  uint8_t h[64]{};
  h[0] = 0x80, h[1] = 0x37, h[2] = 0x12, h[3] = 0x40;
  for (int i = 0; i < 4; ++i) h[0x10 + i] = uint8_t(index >> (24 - 8 * i));
  const std::string name = fmt::format("BENCH {:04}", index);
  std::memset(h + 0x20, ' ', 20);
  std::memcpy(h + 0x20, name.data(), name.size());
  h[0x3E] = "EJPDUFIS"[index % 8];
  if (index % 3 == 1)
    for (int i = 0; i < 64; i += 2) std::swap(h[i], h[i + 1]);
  if (index % 3 == 2)
    for (int i = 0; i < 64; i += 4) std::swap(h[i], h[i + 3]), std::swap(h[i + 1], h[i + 2]);
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(h), sizeof h);
  }
  fs::resize_file(path, k_rom_size);
}

template <typename F>
double best_of(int runs, F&& f) {
  f();  // warms the cache
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    best = std::min(best, ms_since(t));
  }
  return best;
}

#ifdef _WIN32
Dispatcher* g_dispatcher = nullptr;

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_dispatcher_message && g_dispatcher) {
    g_dispatcher->execute(lparam);
    return 0;
  }
  if (msg == WM_NOTIFY && wparam == 10118) {
    RomBrowser::notify(reinterpret_cast<NMHDR*>(lparam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A main window on a desktop of this process's own (a Wine server shared with other programs may
// hold a default desktop whose display is gone), with the status bar and the list.
HWND create_main_window() {
  const std::wstring name = L"quillon-rom-bench-" + std::to_wstring(GetCurrentProcessId());
  SetThreadDesktop(CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc{};
  wc.lpfnWndProc = main_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonRomBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quillon", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                              600, nullptr, nullptr, wc.hInstance, nullptr);
  Main::set_gui_thread();
  g_dispatcher = new Dispatcher(hwnd);
  return hwnd;
}

void pump_until_built() {
  while (RomBrowser::detail::active_builds() > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  headless::init();
  const fs::path dir = test_paths::scratch_dir("rom-browser-bench");
  const auto t_gen = Clock::now();
  for (int i = 0; i < files; ++i)
    write_rom(dir / fmt::format("rom{:04}.{}", i, "z64\0v64\0n64" + 4 * (i % 3)), i);
  std::printf("generated %d files of %llu MiB (sparse) in %.0f ms\n", files,
              static_cast<unsigned long long>(k_rom_size >> 20), ms_since(t_gen));

  g_config.rom_directory = std::string(reinterpret_cast<const char*>(dir.u8string().c_str()));
  g_config.recent_rom_paths.clear();
  ViewServices::Services services{.core = &headless::ctx()};
#ifdef _WIN32
  HWND main = create_main_window();
  services.main_window = reinterpret_cast<HWND__*>(main);
  services.instance = reinterpret_cast<HINSTANCE__*>(GetModuleHandleW(nullptr));
  services.dispatcher = g_dispatcher;
  ViewServices::set(services);
  Statusbar::create();
  RomBrowser::create();
#else
  Main::set_gui_thread();
  ViewServices::set(services);
#endif
  RomBrowser::publish_search_settings();

  size_t rows = 0;
  const double walk = best_of(runs, [&] {
    rows = 0;
    for (const fs::path& p : RomBrowser::find_available_roms()) rows += RomBrowser::read_entry(p).has_value();
  });
  std::printf("candidate walk + header reads: %.1f ms (%zu rows)\n", walk, rows);

  const double build = best_of(runs, [] {
#ifdef _WIN32
    RomBrowser::build();
    pump_until_built();
#else
    RomBrowser::build_impl();
#endif
  });
#ifdef _WIN32
  std::printf("whole build, real list filled and sorted: %.1f ms (%d items)\n", build,
              ListView_GetItemCount(GetDlgItem(main, 10118)));
#else
  std::printf("whole build (no list natively): %.1f ms (%zu entries)\n", build,
              RomBrowser::get_roms().size());
#endif

  const std::vector<fs::path> candidates = RomBrowser::find_available_roms();
  const fs::path last = candidates.back();
  const uint32_t wanted = uint32_t(std::stoi(last.stem().string().substr(3)));
  // CRC1 as the header holds it: the big-endian index read as a host number.
  const uint32_t wanted_crc =
      ((wanted & 0xFF) << 24) | ((wanted & 0xFF00) << 8) | ((wanted >> 8) & 0xFF00) | (wanted >> 24);
  fs::path found;
  const double search = best_of(runs, [&] {
    found = RomBrowser::find_available_rom([&](const CoreROMHeader& h) { return h.crc1 == wanted_crc; });
  });
  std::printf("search matching the last of %zu candidates: %.1f ms (%s)\n", candidates.size(), search,
              found == last ? "found" : "NOT FOUND");

  std::error_code ec;
  fs::remove_all(dir, ec);
  return found == last ? 0 : 1;
}
