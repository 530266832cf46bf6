/*
 * Keeps one process-wide record that set() replaces whole and the other functions read without a
 * lock. The core and dispatcher helpers test their pointers first, so an unfilled record gives
 * false, no action or a direct call.
 */
#include "frontend/views/view_services.h"

#include <utility>

#include <fmt/format.h>

#include "core/core_api.h"
#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"

namespace ViewServices {
namespace {

Services g_services;

}  // namespace

void set(Services services) {
  g_services = std::move(services);
}

const Services& get() {
  return g_services;
}

bool launched() {
  const CoreCtx* core = g_services.core;
  return core != nullptr && core->vr_get_launched && core->vr_get_launched();
}

bool core_executing() {
  const CoreCtx* core = g_services.core;
  return core != nullptr && core->vr_get_core_executing && core->vr_get_core_executing();
}

void byteswap_header(uint8_t* header) {
  const CoreCtx* core = g_services.core;
  if (core != nullptr && core->vr_byteswap_header) core->vr_byteswap_header(header);
}

void invoke_on_gui(const std::function<void()>& fn) {
  if (g_services.dispatcher != nullptr) {
    g_services.dispatcher->invoke(fn);
  } else {
    fn();
  }
}

void assert_gui_thread(const char* what) {
  // The zero test comes first, so Main::is_on_gui_thread() is asked only once a thread id has been
  // recorded.
  if (g_gui_thread_id.load(std::memory_order_acquire) == 0 || Main::is_on_gui_thread()) return;
  fatal_error(fmt::format("{} called off the GUI thread", what));
}

}  // namespace ViewServices
