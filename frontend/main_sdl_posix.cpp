// The portable build has no SDL: nothing to initialise.
#include <atomic>

#include "frontend/main_context.h"

namespace Main {

namespace {
std::atomic<bool> g_sdl_initialized{false};
}

void init_sdl() {
  g_sdl_initialized.store(true, std::memory_order_release);
}

bool is_sdl_initialized() {
  return g_sdl_initialized.load(std::memory_order_acquire);
}

}  // namespace Main
