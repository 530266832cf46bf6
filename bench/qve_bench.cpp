// Cost of the QVE compositor's per-frame path: update_screen at 640 x 480 (size query, the plugin's
// frame into the buffer, the texture upload and a present that never waits) on a real child window
// and Direct3D 11 on Windows, the frame path alone elsewhere. Prints the median, 99th percentile and
// mean in microseconds and the heap allocations of the program's own code per frame (must be 0).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/qve_compositor.h"
#include "tests/shell/support/fake_qve_plugin.h"

#include "bench/support/alloc_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_width = 640, k_height = 480;
constexpr int k_warmup = 30, k_frames = 600;

// The plugin's read-back: a copy of a frame it already holds, changing every frame.
std::vector<uint8_t> g_source(size_t(k_width) * k_height * 4);
std::atomic<uint8_t> g_tint{0};
void plugin_frame(uint8_t* pixels, int32_t w, int32_t h) {
  std::memcpy(pixels, g_source.data(), std::min(g_source.size(), size_t(w) * size_t(h) * 4));
  pixels[0] = g_tint.fetch_add(1);
}

#ifdef _WIN32
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_dispatcher_message) {
    if (g_main_ctx.dispatcher) g_main_ctx.dispatcher->execute(lparam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void open_main_window() {
  Main::set_gui_thread();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &main_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonQveBench";
  RegisterClassW(&wc);
  g_main_ctx.hwnd = CreateWindowExW(0, wc.lpszClassName, L"QVE bench", WS_OVERLAPPEDWINDOW, 40, 40, 900, 700,
                                    nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(g_main_ctx.hwnd, SW_SHOW);
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_main_ctx.hwnd);
  QVECompositor::init();
  QVECompositor::create_window(g_main_ctx.hwnd);
}
#else
void pump() {}
void open_main_window() {}
#endif

}  // namespace

int main() {
  for (size_t i = 0; i < g_source.size(); ++i) g_source[i] = uint8_t(i * 7);
  open_main_window();
  shell_test::FakeQvePlugin plugin(k_width, k_height, &plugin_frame);

  std::vector<double> us;
  us.reserve(k_frames);
  long long allocations = 0;
  std::atomic<bool> done{false};
  // The emulation thread presents; this thread stays the GUI thread and handles the window messages.
  std::thread emulation([&] {
    for (int i = 0; i < k_warmup; ++i) QVECompositor::update_screen();
    t_counting = true;
    const long long before = g_allocations.load();
    for (int i = 0; i < k_frames; ++i) {
      const auto t0 = Clock::now();
      QVECompositor::update_screen();
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    allocations = g_allocations.load() - before;
    t_counting = false;
    done = true;
  });
  while (!done) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  emulation.join();

  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : us) sum += v;
  std::printf("update_screen %dx%d, %d frames: median %.1f us, p99 %.1f us, mean %.1f us\n", k_width,
              k_height, k_frames, sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100],
              sum / double(us.size()));
  std::printf("allocations per frame (operator new on the frame path): %.3f\n",
              double(allocations) / double(k_frames));
#ifdef _WIN32
  g_main_ctx.dispatcher.reset();
  DestroyWindow(g_main_ctx.hwnd);
#endif
  return allocations == 0 ? 0 : 1;
}
