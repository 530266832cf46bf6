#pragma once
// The headless tool as the plugin host's front end: a thread of its own standing in for the GUI
// thread (plugin events and SDL run there), SDL set up for a machine without a display, a frame
// compositor that keeps the video plugin's last frame in memory, and message 3 at emu_stopping.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct CoreParams;
struct CoreCtx;

namespace headless {

// Installs the front-end services and subscribes the plugin host; once, after core_create.
// `log` receives the plugin host's lines as (level, text).
void plugin_frontend_init(CoreParams& params, CoreCtx* ctx,
                          std::function<void(const char* level, std::string_view text)> log);
// Broadcasts message 3 (the core's emu_stopping): the plugin host stops its audio thread.
void raise_emu_stopping();
// The compositor's last frame: its size and BGRA bytes, bottom row first (empty before the first).
struct CompositorFrame {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};
CompositorFrame compositor_frame();

}  // namespace headless
