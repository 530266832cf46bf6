/*
 * Remembers one thread's id in an atomic and compares callers with it; until set_gui_thread has
 * run the id is 0, and is_on_gui_thread answers false on every thread.
 */
#include "frontend/main.h"

#ifdef _WIN32
#include <windows.h>
#endif

std::atomic<uint32_t> g_gui_thread_id{0};

namespace Main {

uint32_t current_thread_id() {
#ifdef _WIN32
  return static_cast<uint32_t>(GetCurrentThreadId());
#else
  static std::atomic<uint32_t> next{1};
  thread_local const uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
#endif
}

bool is_on_gui_thread() {
  const uint32_t gui = g_gui_thread_id.load(std::memory_order_acquire);
  return gui != 0 && gui == current_thread_id();
}

void set_gui_thread() {
  g_gui_thread_id.store(current_thread_id(), std::memory_order_release);
}

}  // namespace Main
