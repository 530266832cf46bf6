#include "frontend/qve_compositor.h"

#include <functional>

#include <fmt/format.h>

#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/qve_compositor_internal.h"
#include "frontend/qve_frame_buffer.h"
#include "plugins/host_table.h"

namespace QVECompositor {

namespace {

// The frame. Its size is the plugin's size at the last update (or savestate screen).
QVEFrameBuffer g_frame;
// The size the window, buffer, swap chain and texture were last prepared for. Emulation thread only.
int32_t g_previous_width = 0, g_previous_height = 0;

// The plugin's frame exports, as the plugin host filled them. They change only while no emulation
// runs.
bool plugin_has_frames() {
  const auto& v = host_table().video;
  return v.qve_get_video_size != nullptr && v.qve_read_video2 != nullptr;
}

void plugin_frame_size(int32_t* width, int32_t* height) {
  *width = 0, *height = 0;
  if (auto f = host_table().video.qve_get_video_size) f(width, height);
}

// The frame path runs at vertical interrupts and savestate loads; on the GUI thread it would stall
// the windows and wait on itself for the child window's moves.
void assert_not_gui_thread(const char* what) {
  // The message is made only on failure: the frame path allocates nothing.
  if (Main::is_on_gui_thread()) fatal_error(fmt::format("QVECompositor::{} called on the GUI thread", what));
}

// Makes the window, buffer, swap chain and texture ready for frames of a new size.
void prepare_for(int32_t width, int32_t height) {
  QVEPresenter::move_window(width, height);
  Loggers::view_or_default()->info("Creating QVE (D3D11) context with size {}x{}...", width, height);
  runtime_assert(g_frame.resize(width, height), "Failed to allocate QVE buffers");
  QVEPresenter::prepare(width, height);
  g_previous_width = width, g_previous_height = height;
}

void upload_and_present() {
  g_frame.with_pixels([](const uint8_t* pixels, int32_t w, int32_t h) {
    if (pixels) QVEPresenter::upload(pixels, w, h);
  });
  QVEPresenter::present();
}

void on_gui(const std::function<void()>& fn) {
  if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(fn);
  } else {
    fn();
  }
}

}  // namespace

void init() {
  runtime_assert(g_gui_thread_id.load() == 0 || Main::is_on_gui_thread(),
                 "QVECompositor::init called off the GUI thread");
  QVEPresenter::register_class();
  Messenger::subscribe(Messenger::Message::emu_launched_changed, [](bool launched) {
    // Broadcast on the emulation or a worker thread; the window belongs to the GUI thread.
    const bool visible = launched && plugin_has_frames();
    on_gui([visible] { QVEPresenter::set_visible(visible); });
  });
}

void create_window(HWND__* main_window) {
  runtime_assert(g_gui_thread_id.load() == 0 || Main::is_on_gui_thread(),
                 "QVECompositor::create_window called off the GUI thread");
  QVEPresenter::create_window(main_window);
}

void update_screen() {
  assert_not_gui_thread("update_screen");
  int32_t width = 0, height = 0;
  plugin_frame_size(&width, &height);
  // No picture yet (or a plugin between pictures): keep what is shown rather than size everything
  // to nothing.
  if (!qve_frame_size_valid(width, height)) return;
  if (width != g_previous_width || height != g_previous_height) prepare_for(width, height);

  const auto read = host_table().video.qve_read_video2;
  g_frame.with_pixels([read](uint8_t* pixels, int32_t, int32_t) {
    void* p = pixels;
    if (read && p) read(&p);
  });
  upload_and_present();
}

void get_video_size(int32_t* width, int32_t* height) {
  g_frame.size(width, height);
}

void copy_video(void* destination) {
  g_frame.copy_to(destination);
}

bool copy_video_of_size(void* destination, int32_t width, int32_t height) {
  return g_frame.copy_to(destination, width, height);
}

void load_screen(void* source) {
  assert_not_gui_thread("load_screen");
  // The savestate's screen was matched against the plugin's size of now, which a frame not yet shown
  // may have changed: the buffer takes that size before the copy, so the source is never over-read.
  int32_t width = 0, height = 0;
  plugin_frame_size(&width, &height);
  if (!qve_frame_size_valid(width, height) || !source) return;
  if (width != g_previous_width || height != g_previous_height) prepare_for(width, height);
  g_frame.load_from(source);
  upload_and_present();
}

}  // namespace QVECompositor
