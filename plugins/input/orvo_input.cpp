/*
 * Connects the plugin interface to the configuration, device and window modules, which do the
 * actual work. Attach passes on the host services and loads the settings; opening a ROM installs
 * the event watch and reloads them; the last close releases the font, the watch and the device.
 * Between those, key reads and writes go to one of four controller windows. The state held here is
 * the attach count and an end-of-frame flag shared by ReadController and GetKeys.
 */
#include "plugins/input/orvo_input.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/input_events.h"
#include "plugins/input/input_window_host.h"

namespace {
int8_t g_attach_count = 0;
std::atomic<bool> g_end_of_frame{false};

// Cuts text that is too long and still terminates it; size must be at least 1.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

uint32_t to_word(CoreButtons b) {
  uint32_t w;
  std::memcpy(&w, &b, 4);
  return w;
}
}  // namespace

int input_attach_count() {
  return g_attach_count;
}

void VireoBuiltinOrvoInputGetMetadata(VireoPluginMetadata* metadata) {
  metadata->type = 2;
  copy_text(metadata->name, sizeof metadata->name, "Orvo Input");
  copy_text(metadata->description, sizeof metadata->description,
            "Built-in plugin for Quillon.\n\nhttps://quillon.example.org");
}

void VireoBuiltinOrvoInputProcessEvent(VireoSpec::Event event) {
  switch (event.type) {
    case VireoSpec::event_attach:
      ++g_attach_count;
      input_set_host_services(static_cast<const VireoHostServices*>(event.payload));
      input_config_load();
      input_host_attach();
      input_config_save();
      break;
    case VireoSpec::event_close:
      // Attaches may overlap, so only the close matching the last one tears things down. The reset
      // to 0 absorbs a close without an attach.
      if (--g_attach_count > 0) break;
      g_attach_count = 0;
      input_host_release_font();
      input_remove_event_watch();
      input_close_device();
      break;
    // The payload must hold four records. Rumble wins when both paks are configured.
    case VireoSpec::event_controllers: {
      auto* info = static_cast<CoreControllerInfo*>(event.payload);
      if (!info) break;
      const InputConfig& c = input_config();
      for (int i = 0; i < 4; ++i) {
        info[i].present = c.controller_active[i];
        info[i].raw_data = 0;
        info[i].pak = c.controller_rumblepak[i] ? 3 : c.controller_mempak[i] ? 2 : 1;
      }
      break;
    }
    case VireoSpec::event_rom_open:
      input_install_event_watch();
      input_config_load();
      input_host_rom_open();
      break;
    case VireoSpec::event_rom_closed:
      input_host_rom_closed();
      break;
    default:
      break;
  }
}

void orvo_input_run_ended() {
  input_host_run_ended();
}

// Entries needs room for four, since the incoming count is not read. With null entries a caller
// can ask for the count alone.
void VireoGetWindows(VireoWindowEntry* entries, uint64_t* count) {
  if (entries) {
    for (int i = 0; i < 4; ++i) {
      entries[i].window = reinterpret_cast<uint64_t>(input_window(i).hwnd);
      std::memset(entries[i].reserved, 0, sizeof entries[i].reserved);
    }
  }
  if (count) *count = 4;
}

void VireoBuiltinOrvoInputReadController(int32_t controller, uint8_t*) {
  if (controller == -1) g_end_of_frame.store(true);
}

void VireoBuiltinOrvoInputGetKeys(int32_t controller, CoreButtons* keys) {
  // Several end-of-frame marks before the next key read count as one frame, and later reads in
  // that frame add nothing. This comes before the argument check, so even a refused call advances
  // the counter.
  if (g_end_of_frame.exchange(false)) input_frame_counter().fetch_add(1);
  if (controller < 0 || controller > 3 || !keys) return;
  uint32_t word = 0;
  input_controller_get_keys(input_window(controller), &word);
  std::memcpy(keys, &word, 4);
}

void VireoBuiltinOrvoInputSetKeys(int32_t controller, CoreButtons keys) {
  if (controller < 0 || controller > 3) return;
  input_controller_set_keys(input_window(controller), to_word(keys));
}

void VireoBuiltinOrvoInputShowConfig(VireoConfigParams params) {
  input_install_event_watch();
  input_show_config_dialog(params.parent);
}
