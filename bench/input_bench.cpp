// Cost of one controller poll of the built-in input plugin (GetKeys for four controllers and the
// end-of-frame call), alone and while the 16 ms timer step runs on another thread, and the cost of
// one timer step for four keyboard-mapped controllers.
#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/orvo_input.h"

namespace {
using clock_type = std::chrono::steady_clock;

double poll_ns() {
  auto t0 = clock_type::now();
  CoreButtons k{};
  for (int c = 0; c < 4; ++c) VireoBuiltinOrvoInputGetKeys(c, &k);
  VireoBuiltinOrvoInputReadController(-1, nullptr);
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
}

void report(const char* what, std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  double sum = 0;
  for (double v : ns) sum += v;
  fmt::print("{}: mean {:.0f} ns, median {:.0f} ns, p99 {:.0f} ns\n", what, sum / ns.size(),
             ns[ns.size() / 2], ns[ns.size() * 99 / 100]);
}
}  // namespace

int main() {
  SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);
  for (int i = 0; i < 4; ++i) {
    input_config().controller_config[i] = controller_config_keyboard_defaults();
    input_window(i).active = true;
  }
  std::vector<double> ns(200000);
  for (double& v : ns) v = poll_ns();
  report("poll alone", ns);

  std::atomic<bool> stop{false};
  std::vector<double> step_ns;
  std::thread timer([&] {
    while (!stop.load()) {
      auto t0 = clock_type::now();
      input_timer_proc();
      step_ns.push_back(std::chrono::duration<double, std::nano>(clock_type::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  });
  for (double& v : ns) v = poll_ns();
  stop = true;
  timer.join();
  report("poll with the timer step running", ns);
  if (!step_ns.empty()) report("timer step, four keyboard controllers", step_ns);
  SDL_Quit();
  return 0;
}
