// Cost of one controller poll of the built-in input plugin (GetKeys for four controllers and the
// end-of-frame call), alone and while the 16 ms timer step runs on another thread, and the cost of
// one timer step for four keyboard-mapped controllers.
#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/orvo_input.h"

// Allocations made on the polling thread, counted to show that a poll makes none.
thread_local uint64_t t_allocations = 0;
void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {
using clock_type = std::chrono::steady_clock;

double poll_ns() {
  auto t0 = clock_type::now();
  CoreButtons k{};
  for (int c = 0; c < 4; ++c) VireoBuiltinOrvoInputGetKeys(c, &k);
  VireoBuiltinOrvoInputReadController(-1, nullptr);
  return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
}

// The mean over back-to-back polls, timed in batches of 1000: a single poll is near the clock's own
// cost and resolution.
double batched_poll_ns() {
  constexpr int k_batch = 1000;
  double best = 1e300;
  for (int round = 0; round < 50; ++round) {
    auto t0 = clock_type::now();
    CoreButtons k{};
    for (int i = 0; i < k_batch; ++i) {
      for (int c = 0; c < 4; ++c) VireoBuiltinOrvoInputGetKeys(c, &k);
      VireoBuiltinOrvoInputReadController(-1, nullptr);
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(clock_type::now() - t0).count() / k_batch);
  }
  return best;
}

void report(const char* what, std::vector<double>& ns) {
  std::sort(ns.begin(), ns.end());
  double sum = 0;
  for (double v : ns) sum += v;
  fmt::print("{}: mean {:.0f} ns, median {:.0f} ns, p99 {:.0f} ns, max {:.0f} ns\n", what, sum / ns.size(),
             ns[ns.size() / 2], ns[ns.size() * 99 / 100], ns.back());
}
}  // namespace

int main() {
  SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);
  for (int i = 0; i < 4; ++i) {
    input_config().controller_config[i] = controller_config_keyboard_defaults();
    input_window(i).active = true;
  }
  std::vector<double> ns(200000);
  uint64_t before = t_allocations;
  for (double& v : ns) v = poll_ns();
  report("poll alone", ns);
  fmt::print("allocations per poll: {:.3f}\n", double(t_allocations - before) / double(ns.size()));
  fmt::print("poll alone, best batch of 1000: {:.0f} ns per poll\n", batched_poll_ns());

  // Controller 1 plays a looping combo: its status line is posted at every poll.
  input_config().loop_combo = 1;
  input_combo_append(input_window(0), {"bench", std::vector<uint32_t>(600, 0x00000080u)});
  input_combo_start(input_window(0), 1, 0);
  before = t_allocations;
  for (double& v : ns) v = poll_ns();
  report("poll, controller 1 playing a combo", ns);
  fmt::print("allocations per poll: {:.3f}\n", double(t_allocations - before) / double(ns.size()));
  fmt::print("poll, controller 1 playing a combo, best batch of 1000: {:.0f} ns per poll\n", batched_poll_ns());
  input_combo_stop(input_window(0));

  // The timer step back to back on another thread (the worst case of its 16 ms cadence): every
  // step takes each controller's lock once.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> steps{0};
  std::thread busy([&] {
    while (!stop.load()) {
      input_timer_proc();
      steps.fetch_add(1);
    }
  });
  for (double& v : ns) v = poll_ns();
  stop = true;
  busy.join();
  report(fmt::format("poll with the timer step running ({} steps meanwhile)", steps.load()).c_str(), ns);

  // The timer step itself at its own cadence, for one second (after one step that lets SDL settle).
  input_timer_proc();
  std::vector<double> step_ns;
  for (int i = 0; i < 60; ++i) {
    auto t0 = clock_type::now();
    input_timer_proc();
    step_ns.push_back(std::chrono::duration<double, std::nano>(clock_type::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  report("timer step, four keyboard controllers", step_ns);
  SDL_Quit();
  return 0;
}
