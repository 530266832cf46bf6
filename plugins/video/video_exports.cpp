// The plugin's exports and its reaction to the host's events.
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "plugins/video/orvo_video.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_config_dialog.h"
#include "plugins/video/video_context.h"
#include "plugins/video/video_plugin.h"

namespace {

// Where the project lives; shown in the plugin's about box.
constexpr std::string_view WEB_ADDRESS = "https://quillon.example.org";

// Atomic because the events set these while other threads may read them. Only the address is kept:
// the record stays the host's, and the next attach or GL-services event replaces the pointer.
std::atomic<const VireoHostServices*> host_services{nullptr};
std::atomic<const VireoGLServices*> gl_services{nullptr};
int attach_count = 0;  // GUI thread

// Cuts the text to size - 1 bytes and ends it with a NUL, so 200 bytes for a field of 128 leave
// 127 plus the NUL. The size must be at least 1, since size - 1 wraps at 0.
void copy_field(char* field, size_t size, std::string_view text) {
  const size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

template <auto Member>
void log_with(std::string_view text) {
  // Loaded once, so the null check and the call use the same record even if an attach swaps the
  // pointer in between.
  const VireoHostServices* host = host_services;
  if (!host || !(host->*Member)) return;
  // A string_view need not end in a NUL, but the host's functions take a C string.
  const std::string line(text);
  (host->*Member)(line.c_str());
}

}  // namespace

const VireoHostServices* vid_host() {
  return host_services;
}
const VireoGLServices* vid_gl_services() {
  return gl_services;
}
void vid_log_trace(std::string_view text) {
  log_with<&VireoHostServices::log_trace>(text);
}
void vid_log_info(std::string_view text) {
  log_with<&VireoHostServices::log_info>(text);
}
void vid_log_warn(std::string_view text) {
  log_with<&VireoHostServices::log_warn>(text);
}
void vid_log_error(std::string_view text) {
  log_with<&VireoHostServices::log_error>(text);
}

void VireoBuiltinOrvoVideoGetMetadata(VireoPluginMetadata* metadata) {
  if (!metadata) return;
  metadata->type = static_cast<uint8_t>(PluginType::Video);
  copy_field(metadata->name, sizeof metadata->name, "Orvo Video");
  std::string description = "Built-in plugin for Quillon.\n\n";
  description += WEB_ADDRESS;
  copy_field(metadata->description, sizeof metadata->description, description);
}

void VireoBuiltinOrvoVideoProcessEvent(VireoSpec::Event event) {
  switch (event.type) {
    case VireoSpec::event_attach:
      ++attach_count;
      // Stored before the configuration loads, so that code which asks vid_host() during the load
      // finds the new record.
      host_services = static_cast<const VireoHostServices*>(event.payload);
      vid_config_load();
      break;
    case VireoSpec::event_close:
      --attach_count;
      // Only the last of several attachments ends the thread.
      if (attach_count <= 0) {
        // Back to 0 after a close without an attach: at -1, two later attaches would count as 1,
        // and the first close would stop the thread under the other.
        attach_count = 0;
        vid_stop_render_thread();
      }
      break;
    case VireoSpec::event_gl_services:
      gl_services = static_cast<const VireoGLServices*>(event.payload);
      break;
    case VireoSpec::event_rom_open:
      vid_start_render_thread();
      break;
    case VireoSpec::event_rom_closed:
      vid_post_command_wait(RENDER_CLEAR_SCREEN);
      break;
    default:
      break;
  }
}

void VireoBuiltinOrvoVideoProcessDList() {
  vid_post_command_wait(RENDER_PROCESS_DLIST);
}

void VireoBuiltinOrvoVideoReadVideo(void* buffer, int32_t* width, int32_t* height) {
  // Read once, so the size given to the caller and the size noted for the read-back are the same
  // pair.
  const uint32_t w = fb_width, h = fb_height;
  if (width) *width = int32_t(w);
  if (height) *height = int32_t(h);
  if (width || height) vid_note_reported_size(w, h);
  if (!buffer) return;
  // Set before the command is posted, because the read-back writes to this target.
  vid_set_readback_target(buffer);
  vid_post_command_wait(RENDER_READ_SCREEN);
}

void VireoBuiltinOrvoVideoShowConfig(VireoConfigParams params) {
  vid_config_dialog_show(params.parent);
}

namespace video_testing {
void reset_attachments() {
  attach_count = 0;
}
}  // namespace video_testing
