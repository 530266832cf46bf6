#include "plugins/input/input_events.h"

#include <SDL3/SDL_events.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "plugins/input/input_devices.h"
#include "plugins/input/input_window_host.h"

namespace {
std::atomic<bool> g_watch_installed{false};

// The watch may be called on any thread that pushes an SDL event; the pending list is the only state
// it touches. Its lock is the innermost one: nothing calls SDL while holding it.
std::mutex g_pending_mutex;
std::vector<SDL_Event> g_pending;

// Natively nothing wakes the GUI thread and without a running ROM nothing polls: a stick swept there
// must not grow the list without end. Device changes are few and each one matters; they are kept.
constexpr size_t k_max_pending_inputs = 256;

}  // namespace

bool input_is_device_change(uint32_t type) {
  switch (type) {
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_KEYBOARD_ADDED:
    case SDL_EVENT_KEYBOARD_REMOVED:
      return true;
    default:
      return false;
  }
}

namespace {

// The inputs a binding can be captured from.
bool is_capture_input(uint32_t type) {
  switch (type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_AXIS_MOTION:
    case SDL_EVENT_JOYSTICK_HAT_MOTION:
      return true;
    default:
      return false;
  }
}

bool input_event_watch(void*, SDL_Event* event) {
  const bool device = input_is_device_change(event->type);
  if (!device && !is_capture_input(event->type)) return true;
  bool wake = false;
  {
    std::lock_guard lock(g_pending_mutex);
    if (device || g_pending.size() < k_max_pending_inputs) {
      wake = g_pending.empty();
      g_pending.push_back(*event);
    }
  }
  // One wake-up per batch: the GUI thread takes the whole list when it comes.
  if (wake) input_host_wake_for_events();
  return true;
}
}  // namespace

void input_install_event_watch() {
  if (g_watch_installed.exchange(true)) return;
  input_host_open_event_target();
  SDL_AddEventWatch(input_event_watch, nullptr);
}

void input_remove_event_watch() {
  if (!g_watch_installed.exchange(false)) return;
  // Once SDL has let go of the watch nothing adds to the list; what is left came before the plugin
  // was closed and must not reopen a device after it.
  SDL_RemoveEventWatch(input_event_watch, nullptr);
  {
    std::lock_guard lock(g_pending_mutex);
    g_pending.clear();
  }
  input_host_close_event_target();
}

bool input_event_watch_installed() {
  return g_watch_installed.load();
}

void input_handle_pending_events() {
  std::vector<SDL_Event> events;
  {
    std::lock_guard lock(g_pending_mutex);
    if (g_pending.empty()) return;
    events.swap(g_pending);
  }
  // The handlers call SDL, which may report more events to the watch: those wait for the next turn.
  for (const SDL_Event& e : events) {
    input_handle_device_event(e);
    input_capture_device_event(e);
  }
}
