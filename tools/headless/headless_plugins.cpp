// The headless tool's side of the plugin host: GUI thread, SDL, compositor, message 3.
#include "tools/headless/headless_plugins.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/core_api.h"
#include "platform/detached_thread.h"
#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/plugin_host.h"
#include "tools/headless/invoke_thread.h"

namespace headless {
namespace {

// Set once SDL runs (on the GUI thread).
std::atomic<bool> g_sdl_ready{false};

// Idle, it pumps SDL's events as the front end's timer does: on Windows that also dispatches the
// window messages of the windows SDL made on this thread, which other threads may be waiting for.
InvokeThread& gui() {
  static InvokeThread thread([] {
    if (g_sdl_ready.load(std::memory_order_acquire)) SDL_PumpEvents();
  });
  return thread;
}

bool no_display() {
#if defined(_WIN32)
  return false;
#else
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (!x11 || !*x11) && (!wayland || !*wayland);
#endif
}

// Once per process, on the GUI thread. Without a display SDL gets its offscreen video driver, and
// sound goes to the dummy driver unless the environment names one (SDL_AUDIO_DRIVER).
void init_sdl() {
  static std::once_flag once;
  std::call_once(once, [] {
    gui().invoke([] {
#if defined(_WIN32)
      // As in the program: XInput, which SDL frees at SDL_Quit, stays loaded (a thread of it can
      // still run then under Wine).
      platform::library_pin("xinput1_4.dll");
#endif
      SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
      if (no_display()) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      const char* audio = std::getenv("SDL_AUDIO_DRIVER");
      if (!audio || !*audio) SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
      if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "headless: SDL could not be initialised: %s\n", SDL_GetError());
        std::fflush(stderr);
        // Threads are running: leave without static destructors, as a fatal error does.
        std::_Exit(1);
      }
      g_sdl_ready = true;
    });
  });
}

std::mutex g_stopping_mutex;
std::vector<std::function<void()>> g_stopping;

std::mutex g_frame_mutex;
CompositorFrame g_frame;

// Largest frame the compositor accepts from a plugin (it allocates width x height x 4 bytes).
constexpr int32_t k_max_side = 8192;

void compositor_update() {
  int32_t width = 0, height = 0;
  PluginUtil::get_video_size(&width, &height);
  if (width <= 0 || height <= 0 || width > k_max_side || height > k_max_side) return;
  std::lock_guard lock(g_frame_mutex);
  g_frame.bgra.resize(size_t(width) * size_t(height) * 4);
  g_frame.width = width;
  g_frame.height = height;
  PluginUtil::read_video(g_frame.bgra.data());
}

const char* level_name(FrontendLogLevel level) {
  switch (level) {
    case FrontendLogLevel::Trace:
      return "trace";
    case FrontendLogLevel::Info:
      return "info";
    case FrontendLogLevel::Warn:
      return "warn";
    case FrontendLogLevel::Error:
      break;
  }
  return "error";
}

}  // namespace

void plugin_frontend_init(CoreParams& params, CoreCtx* ctx,
                          std::function<void(const char* level, std::string_view text)> log) {
  FrontendServices s;
  s.invoke_on_gui = [](const std::function<void()>& f) { gui().invoke(f); };
  // Initiation jobs get threads of their own: the core's task worker may be busy waiting for the
  // very start they belong to (a movie's reset job).
  s.submit_job = [](std::function<void()> job) { platform::start_detached_thread(std::move(job)); };
  s.subscribe_emu_stopping = [](std::function<void()> handler) {
    std::lock_guard lock(g_stopping_mutex);
    g_stopping.push_back(std::move(handler));
    return std::function<void()>([] {});
  };
  s.init_sdl = init_sdl;
  s.show_dialog = [log](std::string_view text, std::string_view title, CoreMessageTone, uint64_t) {
    log("dialog", std::string(title) + ": " + std::string(text));
  };
  s.message_box = [log](uint64_t, std::string_view text, std::string_view title, CoreMessageTone) {
    log("dialog", std::string(title) + ": " + std::string(text));
  };
  s.log = [log](FrontendLogger, FrontendLogLevel level, std::string_view text) {
    log(level_name(level), text);
  };
  s.compositor_update = compositor_update;
  s.compositor_size = [](int32_t* width, int32_t* height) {
    std::lock_guard lock(g_frame_mutex);
    if (width) *width = g_frame.width;
    if (height) *height = g_frame.height;
  };
  s.compositor_copy = [](void* destination) {
    std::lock_guard lock(g_frame_mutex);
    if (destination && !g_frame.bgra.empty())
      std::memcpy(destination, g_frame.bgra.data(), g_frame.bgra.size());
  };
  s.core_params = &params;
  s.core_ctx = ctx;
  plugins_set_frontend_services(std::move(s));
  PluginUtil::init();
}

void raise_emu_stopping() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(g_stopping_mutex);
    handlers = g_stopping;
  }
  for (const auto& h : handlers) h();
}

CompositorFrame compositor_frame() {
  std::lock_guard lock(g_frame_mutex);
  return g_frame;
}

}  // namespace headless
