// What the front end and the core take from the active plugins besides the run itself: names,
// screenshots, the screen update, key and move messages, and the plugins' windows.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "core/core_api.h"
#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/host_table.h"
#include "plugins/plugin_host.h"

namespace fs = std::filesystem;

namespace {

// A plugin that answers with an absurd window count gets asked for this many at most.
constexpr uint64_t k_max_windows = 1024;

void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// A 32-bit BMP of the frame's bytes as they are (bottom row first, as the compositor holds them).
std::vector<uint8_t> bmp_file(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out(54 + pixels.size(), 0);
  put_u16(out, 0, 0x4D42);
  put_u32(out, 2, uint32_t(pixels.size() + 54));
  put_u32(out, 10, 54);
  put_u32(out, 14, 40);
  put_u32(out, 18, uint32_t(width));
  put_u32(out, 22, uint32_t(height));
  put_u16(out, 26, 1);
  put_u16(out, 28, 32);
  put_u32(out, 34, uint32_t(pixels.size()));
  std::copy(pixels.begin(), pixels.end(), out.begin() + 54);
  return out;
}

// The folder a screenshot goes to: the given one when it is a real directory, else its parent.
fs::path screenshot_folder(const fs::path& given) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(given, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", given, ec);
  const fs::path target = st.type() == fs::file_type::directory ? given : given.parent_path();
  const bool present = fs::exists(target, ec);
  if (ec) throw fs::filesystem_error("exists", target, ec);
  if (!present && !target.empty()) {
    fs::create_directories(target, ec);
    if (ec) throw fs::filesystem_error("create_directories", target, ec);
  }
  return target;
}

}  // namespace

void PluginUtil::get_plugin_names(char* video, char* audio, char* input, char* rsp) {
  char* buffers[] = {video, audio, input, rsp};
  for (size_t i = 0; i < plugin_type_count; ++i) {
    const std::shared_ptr<Plugin> plugin = active_plugin(static_cast<PluginType>(i));
    plugins_assert(plugin != nullptr, "Plugin not loaded");
    // Names of up to 127 characters exist: cut them to the 64-byte buffers.
    if (plugin && buffers[i]) core_copy_plugin_name(buffers[i], plugin->name());
  }
}

void PluginUtil::save_screenshot(const fs::path& folder) {
  const fs::path target = screenshot_folder(folder);

  if (qve_available()) {
    int32_t width = 0, height = 0;
    plugins_frontend().compositor_size(&width, &height);
    if (width <= 0 || height <= 0) return;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    plugins_frontend().compositor_copy(pixels.data());
    const fs::path file = target / fmt::format("screen{}.bmp", static_cast<long long>(std::time(nullptr)));
    std::error_code ec;
    if (fs::exists(file, ec) || ec) return;
    (void)platform::write_file_atomic(file, bmp_file(width, height, pixels));
    return;
  }

  // Called from the GUI thread, maybe while a ROM start replaces the video plugin on a worker: the
  // call counts as under way, so the old library stays until it has returned.
  VireoCall call(PluginType::Video);
  if (VanticCaptureScreenFn capture = host_table().video.CaptureScreen) {
    std::string text = platform::path_to_ansi(target);
    if (text.empty() || text.back() != '\\') text += '\\';
    capture(text.c_str());
  }
}

bool PluginUtil::qve_available() {
  const VanticSpecFuncs::Video& v = host_table().video;
  return v.qve_read_video2 != nullptr && v.qve_get_video_size != nullptr;
}

void PluginUtil::update_screen() {
  if (qve_available()) {
    plugins_frontend().compositor_update();
  } else if (VanticVoidFn update = host_table().video.UpdateScreen) {
    update();
  }
}

void PluginUtil::get_video_size(int32_t* width, int32_t* height) {
  if (VanticVideoSizeFn f = host_table().video.qve_get_video_size) f(width, height);
}

void PluginUtil::read_video(void* buffer) {
  void* local = buffer;
  if (VanticReadVideo2Fn f = host_table().video.qve_read_video2) f(&local);
}

void PluginUtil::forward_key_down(uint32_t wparam, int32_t lparam) {
  VanticKeyFn f = host_table().input.WM_KeyDown;
  if (f && plugins_rom_launched()) f(wparam, lparam);
}

void PluginUtil::forward_key_up(uint32_t wparam, int32_t lparam) {
  VanticKeyFn f = host_table().input.WM_KeyUp;
  if (f && plugins_rom_launched()) f(wparam, lparam);
}

void PluginUtil::move_screen(int32_t x, int32_t y) {
  VanticPointFn f = host_table().video.MoveScreen;
  if (f && plugins_rom_launched()) f(x, y);
}

std::vector<uint64_t> PluginUtil::get_plugin_windows() {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < plugin_type_count; ++i) {
    // The plugin may be dropped on a worker meanwhile: its library stays until the call returns.
    VireoCall call(static_cast<PluginType>(i));
    VireoGetWindowsFn get_windows =
        vireo_entries(static_cast<PluginType>(i)).get_windows.load(std::memory_order_acquire);
    if (!get_windows) continue;
    uint64_t count = 0;
    get_windows(nullptr, &count);
    if (count == 0) continue;
    count = std::min(count, k_max_windows);
    std::vector<VireoWindowEntry> entries(size_t(count), VireoWindowEntry{});
    get_windows(entries.data(), &count);
    for (const VireoWindowEntry& e : entries)
      if (e.window) out.push_back(e.window);
  }
  return out;
}
