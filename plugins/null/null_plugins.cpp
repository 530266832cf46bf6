/*
 * Describes three placeholder plugins to the host, all through one shared helper that writes type,
 * name and description. Only the input plugin also handles an event, answering the controller
 * query.
 */
#include "plugins/null/null_plugins.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Where the project lives; shown in the null plugins' about box.
constexpr std::string_view k_web_address = "https://quillon.example.org";

// A string_view need not end in a zero, so the length is taken from the view and the terminator
// written here. A field of 8 bytes keeps at most 7 characters; size must not be 0.
void copy_field(char* field, size_t size, std::string_view text) {
  const size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void fill(VireoPluginMetadata* metadata, PluginType type, std::string_view name) {
  if (!metadata) return;
  metadata->type = static_cast<uint8_t>(type);
  copy_field(metadata->name, sizeof metadata->name, name);
  std::string description = "Built-in plugin for Quillon.\n\n";
  description += k_web_address;
  copy_field(metadata->description, sizeof metadata->description, description);
}

}  // namespace

void VireoBuiltinNoVideoGetMetadata(VireoPluginMetadata* metadata) {
  fill(metadata, PluginType::Video, "No Video");
}

void VireoBuiltinNoAudioGetMetadata(VireoPluginMetadata* metadata) {
  fill(metadata, PluginType::Audio, "No Audio");
}

void VireoBuiltinNoInputGetMetadata(VireoPluginMetadata* metadata) {
  fill(metadata, PluginType::Input, "No Input");
}

void VireoBuiltinNoInputProcessEvent(VireoSpec::Event event) {
  if (event.type != VireoSpec::event_controllers || !event.payload) return;
  auto* controllers = static_cast<CoreControllerInfo*>(event.payload);
  // All four records are written, so no port keeps a stale state.
  for (int i = 0; i < 4; ++i) controllers[i] = {i == 0 ? 1 : 0, 0, pak_none};
}
