// The piano roll over a 1,000,000-sample recording on a fake engine that copies and compares like the
// real one. Under Windows the real window: opening it, scrolling a page and repainting, a paint edit
// from the release to the engine's answer back on the GUI thread (worker pool and dispatcher as in the
// program), and the emulation thread's wait per recorded sample while the window is open (back to back
// and at 60 samples a second). Everywhere: the memory of a full history.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "frontend/async_executor.h"
#include "frontend/messenger.h"
#include "frontend/views/piano_roll.h"
#include "tests/vcr/seek_fixture.h"
#include "tests/views/piano_roll_fake.h"

#ifdef _WIN32
#include <windows.h>

#include <commctrl.h>

#include "frontend/main.h"
#include "frontend/main_context.h"
#include "plugins/input/joystick_control.h"
#include "tests/views/support/view_host.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
namespace PR = PianoRoll;
constexpr size_t k_samples = 1'000'000;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

#ifdef _WIN32
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool pump_until(const std::function<bool()>& done, double limit_ms = 30000) {
  const auto start = Clock::now();
  while (!done()) {
    if (ms_since(start) > limit_ms) return false;
    pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

HWND list() {
  return GetDlgItem(PR::get_hwnd(), PR::list_id);
}

LPARAM cell(int row, int column) {
  RECT r{};
  r.top = column;
  r.left = LVIR_BOUNDS;
  SendMessageW(list(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void window_figures(piano_test::FakeEngine& engine) {
  view_host::init();
  WNDCLASSEXA joystick{};
  joystick.cbSize = sizeof joystick;
  joystick.style = CS_GLOBALCLASS | CS_OWNDC;
  joystick.lpfnWndProc = &joystick_wndproc;
  joystick.hInstance = GetModuleHandleW(nullptr);
  joystick.lpszClassName = "QuillonJoystick";
  RegisterClassExA(&joystick);
  PR::Services s;
  s.core = &engine.ctx;  // the program's workers and dispatcher
  s.notify_enabled_changed = [](const std::string&) {};
  PR::set_services(s);

  auto t = Clock::now();
  PR::show();
  UpdateWindow(PR::get_hwnd());
  pump_until([] { return GetWindowTextLengthW(PR::get_hwnd()) > 0; });
  std::printf("%-58s %10.2f ms\n", "opening the window (1,000,000 rows)", ms_since(t));

  // Scrolling one page down and repainting it, averaged.
  RECT client{};
  GetClientRect(list(), &client);
  constexpr int pages = 50;
  t = Clock::now();
  for (int i = 0; i < pages; ++i) {
    SendMessageW(list(), LVM_SCROLL, 0, client.bottom - client.top);
    UpdateWindow(list());
  }
  std::printf("%-58s %10.2f ms\n", "scrolling one page and repainting", ms_since(t) / pages);
  SendMessageW(list(), LVM_ENSUREVISIBLE, 0, FALSE);
  UpdateWindow(list());

  // Paint edits: press, move, release over "A"; until the engine's answer is back on this thread.
  constexpr int edits = 20;
  double total = 0;
  for (int i = 0; i < edits; ++i) {
    SendMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, cell(1, 4));
    SendMessageW(list(), WM_MOUSEMOVE, MK_LBUTTON, cell(2, 4));
    t = Clock::now();
    SendMessageW(list(), WM_LBUTTONUP, 0, cell(2, 4));
    pump_until([] { return !PR::context().inputs_changed; });
    total += ms_since(t);
  }
  std::printf("%-58s %10.2f ms\n", "paint edit, release to the engine's answer on the GUI", total / edits);

  // The emulation thread records samples: each broadcast of 12 waits for the GUI thread's pull. Once
  // back to back, once at the game's pace (60 samples a second), where the list's updates of its row
  // count fall between samples.
  const auto record = [&](int samples, std::chrono::microseconds spacing) {
    std::atomic<bool> done{false};
    double waited = 0;
    double worst = 0;
    std::thread emulation([&] {
      auto next = Clock::now();
      for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_until(next);
        next += spacing;
        {
          std::lock_guard lock(engine.mutex);
          engine.inputs.push_back(piano_test::word(uint32_t(i)));
        }
        engine.current = int64_t(engine.inputs.size() - 1);
        const auto start = Clock::now();
        Messenger::broadcast(Messenger::Message::current_sample_changed, int(engine.current));
        const double w = ms_since(start);
        waited += w;
        worst = std::max(worst, w);
      }
      done = true;
    });
    pump_until([&] { return done.load(); });
    emulation.join();
    return std::pair<double, double>(waited / samples, worst);
  };
  const auto [fast, fast_worst] = record(100, std::chrono::microseconds(0));
  std::printf("%-58s %10.2f ms (worst %.2f)\n", "emulation thread's wait per recorded sample", fast,
              fast_worst);
  const auto [paced, paced_worst] = record(120, std::chrono::microseconds(16667));
  std::printf("%-58s %10.2f ms (worst %.2f)\n", "  the same at 60 samples a second", paced, paced_worst);
  DestroyWindow(PR::get_hwnd());
  pump();
}
#endif

void history_figure(piano_test::FakeEngine& engine) {
  PR::reset();
  PR::Services s;
  s.core = &engine.ctx;
  s.run_async = [](const std::function<void()>& job) { job(); };
  s.invoke_on_gui = [](const std::function<void()>& fn) { fn(); };
  s.notify_enabled_changed = [](const std::string&) {};
  PR::set_services(s);
  PR::open(PR::View{});
  PR::on_selection_changed({0});
  const auto t = Clock::now();
  for (int i = 0; i < 120; ++i) {
    PR::on_joystick_moved(i % 100, 0);
    PR::apply_input_buffer(true);
  }
  const double per_edit = ms_since(t) / 120;
  size_t bytes = 0;
  for (const auto& snapshot : PR::context().undo_stack) {
    bytes += snapshot.inputs.capacity() * sizeof(CoreButtons) + snapshot.selected_indices.capacity() * sizeof(size_t);
  }
  std::printf("%-58s %10.2f ms\n", "applied edit, synchronous (copy, compare, snapshot)", per_edit);
  std::printf("%-58s %10.1f MiB (%zu entries)\n", "a full history's memory", double(bytes) / (1024.0 * 1024.0),
              PR::context().undo_stack.size());
  PR::reset();
}

// On the real core: a recording paused at sample 600, an edit of sample 100 applied (the release),
// until editing is allowed again (the replay from the seek savestate before it has ended).
void real_core_figure() {
  const Config saved = g_config;
  seek_test::Host host;
  host.cfg().seek_savestate_interval = 10;
  if (!host.start() || !host.record(test_paths::scratch_dir("piano-roll-bench") / "bench.qmv", 600)) {
    std::printf("real core: the recording did not start\n");
    return;
  }
  PR::reset();
  PR::Services s;
  s.core = &seek_test::Host::ctx();
  s.run_async = [](const std::function<void()>& job) { job(); };
  s.invoke_on_gui = [](const std::function<void()>& fn) { fn(); };
  s.notify_enabled_changed = [](const std::string&) {};
  PR::set_services(s);
  g_config.core.seek_savestate_interval = 10;
  PR::open(PR::View{});
  PR::on_selection_changed({100});
  const auto t = Clock::now();
  PR::clear_selected_frames();
  // The program evaluates at messages 14, 25 and 4; here the evaluation is asked until it says yes.
  while (ms_since(t) < 60000) {
    PR::update_can_modify_inputs();
    if (PR::can_modify_inputs() && !seek_test::Host::ctx().vcr_get_warp_modify_status() &&
        seek_test::Host::ctx().vr_get_paused()) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::printf("%-58s %10.2f ms\n", "real core: release 500 samples back until editing allowed", ms_since(t));
  PR::reset();
  host.close();
  g_config = saved;
}

}  // namespace

int main() {
  g_config.core.seek_savestate_interval = 100;
  g_config.core.vcr_readonly = 0;
  piano_test::FakeEngine engine(k_samples);
  std::printf("piano roll over %zu samples\n", k_samples);
#ifdef _WIN32
  window_figures(engine);
  PR::reset();
#endif
  history_figure(engine);
  real_core_figure();
  AsyncExecutor::drain_and_stop();
  return 0;
}
