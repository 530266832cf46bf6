// Costs of the shell's foundations: a bus broadcast (and its heap allocations, counted), a subscription
// change while four threads broadcast, the dispatcher's invoke round trip from a worker (a real window
// on Windows, the test channel natively) and an executor submission. Prints medians and 99th
// percentiles in microseconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "frontend/async_executor.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/messenger.h"

#include "bench/support/alloc_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
using Messenger::Message;

// The floating-point period keeps the fraction that an integer microsecond cast would drop: 1,500
// ns becomes 1.5.
double us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats {
  double mean, median, p99, max;
};
// Takes its own copy, so sorting leaves the caller's samples in order. The vector must hold at
// least one sample, since the mean divides by its size and back() needs an element.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  // With 5,000 samples the median is v[2500], the upper of the two middle values, and p99 is
  // v[4950], so 50 samples lie at or above that position.
  return {sum / v.size(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

void bench_broadcast() {
  std::atomic<int> sink{0};
  std::vector<std::function<void()>> subs;
  for (int i = 0; i < 5; ++i)
    subs.push_back(Messenger::subscribe(
        Message::emu_paused_changed, [&](bool b) { sink.fetch_add(b ? 1 : 2, std::memory_order_relaxed); }));
  constexpr int k_rounds = 1'000'000;
  for (int i = 0; i < 1000; ++i) Messenger::broadcast(Message::emu_paused_changed, true);  // warm up
  g_allocations = 0;
  // The flag is per thread and set just around the timed loop, so setup, warm-up and allocations
  // on other threads stay out of the count.
  t_counting = true;
  const auto t0 = Clock::now();
  for (int i = 0; i < k_rounds; ++i) Messenger::broadcast(Message::emu_paused_changed, (i & 1) != 0);
  const auto t1 = Clock::now();
  t_counting = false;
  std::printf("broadcast, 5 subscribers, bool payload: %.3f us per broadcast, %lld heap allocations in %d\n",
              us(t1 - t0) / k_rounds, g_allocations.load(), k_rounds);
  // The handlers refer to the local sink, so they are unsubscribed before it goes out of scope.
  for (auto& u : subs) u();
}

void bench_subscribe_under_load() {
  std::vector<std::function<void()>> subs;
  std::atomic<long long> calls{0};
  for (int i = 0; i < 5; ++i)
    subs.push_back(Messenger::subscribe(Message::current_sample_changed, [&](int) { calls.fetch_add(1); }));
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      // Relaxed order is enough because stop guards no other data; join() does the synchronising.
      for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
        Messenger::broadcast(Message::current_sample_changed, i);
    });
  while (calls.load() < 100000) std::this_thread::yield();  // the broadcasters are running
  std::vector<double> sub_us, unsub_us;
  for (int i = 0; i < 5000; ++i) {
    // Spread the changes over the broadcasting instead of one burst.
    for (const auto until = Clock::now() + std::chrono::microseconds(20); Clock::now() < until;) {
    }
    const auto t0 = Clock::now();
    // This extra handler captures nothing and leaves calls alone, so the reported handler calls
    // come from the five fixed subscribers.
    auto u = Messenger::subscribe(Message::current_sample_changed, [](int) {});
    const auto t1 = Clock::now();
    u();
    const auto t2 = Clock::now();
    // Both samples are stored after t2, so vector growth falls in neither interval; t1 ends the
    // first and starts the second.
    sub_us.push_back(us(t1 - t0));
    unsub_us.push_back(us(t2 - t1));
  }
  // The senders loop until they see this, so it must come before the joins.
  stop = true;
  for (auto& t : senders) t.join();
  const Stats s = stats(sub_us), u = stats(unsub_us);
  std::printf(
      "subscribe while 4 threads broadcast: median %.2f us, p99 %.2f us, max %.2f us "
      "(unsubscribe: median %.2f, p99 %.2f, max %.2f; %lld handler calls meanwhile)\n",
      s.median, s.p99, s.max, u.median, u.p99, u.max, calls.load());
  // Removed after the joins, when no sender can still be calling a handler that refers to calls.
  for (auto& f : subs) f();
}

void print_invoke(const char* transport, std::vector<double> v) {
  const Stats s = stats(std::move(v));
  std::printf("invoke round trip from a worker (%s): median %.2f us, p99 %.2f us, max %.2f us\n", transport,
              s.median, s.p99, s.max);
}

constexpr int k_invokes = 5000;

#ifdef _WIN32
// A window procedure receives no dispatcher argument, so it finds the one on bench_invoke's stack
// here. It is set before the worker sends its first invoke.
Dispatcher* g_dispatcher = nullptr;
LRESULT CALLBACK bench_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == k_dispatcher_message) {
    g_dispatcher->execute(lp);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void bench_invoke() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = bench_wndproc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonShellBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
  // Recorded before the fallback overwrites hwnd, so the printed label names the kind of window
  // measured.
  const bool top_level = hwnd != nullptr;
  if (!hwnd)  // no display driver: a message-only window has the same queue
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                           nullptr);
  Dispatcher d(hwnd);
  g_dispatcher = &d;
  // Read here because the same call inside the worker would return the worker's own id.
  const DWORD gui = GetCurrentThreadId();
  std::vector<double> times;
  std::thread worker([&] {
    for (int i = 0; i < k_invokes; ++i) {
      const auto t0 = Clock::now();
      d.invoke([] {});
      times.push_back(us(Clock::now() - t0));
    }
    // PostQuitMessage would post to the worker's own queue, so the quit goes to the window's
    // thread by id. GetMessageW then returns 0 and the loop ends.
    PostThreadMessageW(gui, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // times is written by the worker without a lock, so it is read after this join.
  worker.join();
  DestroyWindow(hwnd);
  print_invoke(top_level ? "window message, top-level window" : "window message, message-only window",
               std::move(times));
}
#else
void bench_invoke() {
  auto channel = std::make_shared<QueueChannel>();
  Dispatcher d(channel);
  std::vector<double> times;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < k_invokes; ++i) {
      const auto t0 = Clock::now();
      d.invoke([] {});
      times.push_back(us(Clock::now() - t0));
    }
    // Set after the last invoke, because the main thread has to keep pumping while the worker
    // still waits for an answer.
    done = true;
  });
  while (!done) channel->pump_for([&](intptr_t l) { d.execute(l); }, std::chrono::milliseconds(10));
  worker.join();
  print_invoke("test channel", std::move(times));
}
#endif

void bench_invoke_async() {
  constexpr int k_jobs = 20000;
  std::atomic<int> ran{0};
  std::vector<double> times;
  times.reserve(k_jobs);
  for (int i = 0; i < k_jobs; ++i) {
    const auto t0 = Clock::now();
    // The interval covers handing the job over, not running it.
    AsyncExecutor::invoke_async([&] { ran.fetch_add(1, std::memory_order_relaxed); });
    times.push_back(us(Clock::now() - t0));
  }
  // Jobs hold a reference to ran, so they must finish before it is printed and destroyed.
  AsyncExecutor::drain_and_stop();
  const Stats s = stats(std::move(times));
  std::printf(
      "invoke_async submit (key 0): mean %.2f us, median %.2f us, p99 %.2f us, max %.2f us (%d jobs ran)\n",
      s.mean, s.median, s.p99, s.max, ran.load());
}

}  // namespace

int main() {
  bench_broadcast();
  bench_subscribe_under_load();
  bench_invoke();
  // Comes last because it ends by stopping the executor.
  bench_invoke_async();
  return 0;
}
