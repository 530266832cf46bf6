// Plugin objects: creation from a configured path, loading and classification of libraries, the
// built-in plugins, and destruction.
#include "plugins/plugin.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string_view>

#include "platform/dynamic_library.h"
#include "plugins/builtin_exports.h"
#include "plugins/frontend_services.h"
#include "plugins/host_table.h"
#include "plugins/plugin_util.h"

namespace {

// The host version a classic plugin may declare it was built for.
constexpr std::string_view k_host_version = "1.5.0-8";
// Serves two cases: a classic library that declares another host version, and load_dll finding
// that neither factory accepts the library. load_dll drops the factories' own error texts, so its
// callers see this one instead.
constexpr const char* k_incompatible = "Incompatible with this version of Quillon";

// Stems of our own plugin libraries that this host no longer runs.
constexpr std::array<std::string_view, 12> k_outdated_stems = {
    "qn_video_legacy",    "qn_audio_legacy",    "qn_input_legacy",    "qn_rsp_legacy",
    "quillon_video_beta", "quillon_audio_beta", "quillon_input_beta", "quillon_rsp_beta",
    "orvo_video_preview", "orvo_audio_preview", "orvo_input_preview", "orvo_rsp_preview",
};

// Text of a fixed-size field that a plugin filled: up to its NUL, never past the field.
std::string bounded(const char* field, size_t size) {
  // A field filled to the brim has no NUL, and strnlen then stops at `size`: a full 32-byte
  // host_version yields 32 characters.
  return std::string(field, strnlen(field, size));
}

// One blank goes, not all of them: a name ending in two blanks keeps one.
void drop_one_trailing_blank(std::string& name) {
  if (!name.empty() && name.back() == ' ') name.pop_back();
}

void log_view(FrontendLogLevel level, std::string_view text) {
  plugins_log(FrontendLogger::View, level, text);
}

}  // namespace

// There is no default case, so a compiler can warn when an enumerator is added without a name; a
// value outside the enum falls through to "unknown".
const char* plugin_type_name(PluginType type) {
  switch (type) {
    case PluginType::Video:
      return "video";
    case PluginType::Audio:
      return "audio";
    case PluginType::Input:
      return "input";
    case PluginType::Rsp:
      return "RSP";
  }
  return "unknown";
}

void refuse_while_running(const std::string& name, uint64_t parent) {
  plugins_frontend().show_dialog(
      fmt::format(
          "'{}' is in use by the running game and can't be configured until the emulation has paused.", name),
      "Plugin", CoreMessageTone::Warning, parent);
}

// ---- Plugin ------------------------------------------------------------------------------------

Plugin::~Plugin() {
  // Before the library goes: a group this object filled must stop pointing into it.
  host_registry_remove(*this);
  // Null for built-ins, for a losing candidate of load_dll and for an object dropped before
  // adoption, so none of these releases a library.
  if (m_module && !platform::library_free(m_module))
    plugins_frontend().show_dialog(fmt::format("Failed to free library {}.", fmt::ptr(m_module)), "Core",
                                   CoreMessageTone::Error, 0);
}

// Takes no extra reference: the one obtained by library_load passes to this object, and the caller
// must not free it afterwards.
void Plugin::adopt_module(void* module) {
  m_module = module;
  host_registry_add(*this, module);
}

// m_module stays null here, so the destructor removes the registry entry but frees no library.
void Plugin::adopt_builtin(const void* row) {
  host_registry_add(*this, row);
}

// The destructor calls host_registry_remove again for the same object, so that function must
// accept an object that is no longer registered.
void Plugin::disown_module() {
  host_registry_remove(*this);
  m_module = nullptr;
}

// ---- Classic factory ---------------------------------------------------------------------------

PluginLoadResult VanticPlugin::create(void* module, const std::filesystem::path& path) {
  auto get_dll_info = reinterpret_cast<VanticGetDllInfoFn>(platform::library_symbol(module, "GetDllInfo"));
  if (!get_dll_info) return {"GetDllInfo missing", nullptr};

  // Zeroed so that fields the library leaves unwritten read as an empty version, an empty name and
  // type 0, which the switch below rejects.
  VanticPluginInfo info{};
  get_dll_info(&info);

  const std::string version = bounded(info.host_version, sizeof info.host_version);
  // An empty version is accepted; otherwise the whole text must match, so "1.5.0-8" passes and
  // "1.5.0" does not.
  if (!version.empty() && version != k_host_version) return {k_incompatible, nullptr};

  std::string name = bounded(info.name, sizeof info.name);
  drop_one_trailing_blank(name);

  std::unique_ptr<VanticPlugin> plugin(new VanticPlugin());
  plugin->m_path = path;
  plugin->m_name = std::move(name);
  plugin->m_spec_version = info.version;
  // The classic numbering differs from PluginType and can't be cast: RSP is 1 here but 3 in the
  // enum, video is 2 here but 0 there.
  switch (info.type) {
    case vantic_type_rsp:
      plugin->m_type = PluginType::Rsp;
      break;
    case vantic_type_video:
      plugin->m_type = PluginType::Video;
      break;
    case vantic_type_audio:
      plugin->m_type = PluginType::Audio;
      break;
    case vantic_type_input:
      plugin->m_type = PluginType::Input;
      break;
    // The object holds no library yet, so destroying it unloads nothing.
    default:
      return {"Unknown plugin type", nullptr};
  }
  // Adoption comes after the last failure return, so on an error the library still belongs to the
  // caller, which is what lets load_dll try the other factory and free it.
  plugin->adopt_module(module);
  log_view(FrontendLogLevel::Info, fmt::format("[Plugin] Created plugin {}", plugin->m_name));
  return {{}, std::move(plugin)};
}

// ---- Extended factories ------------------------------------------------------------------------

PluginLoadResult VireoPlugin::create(void* module, const std::filesystem::path& path) {
  auto get_metadata =
      reinterpret_cast<VireoGetMetadataFn>(platform::library_symbol(module, "VireoGetMetadata"));
  if (!get_metadata) return {"VireoGetMetadata missing", nullptr};

  VireoPluginMetadata metadata{};
  get_metadata(&metadata);

  std::unique_ptr<VireoPlugin> plugin(new VireoPlugin());
  plugin->m_path = path;
  plugin->m_name = bounded(metadata.name, sizeof metadata.name);
  drop_one_trailing_blank(plugin->m_name);
  // Unlike the classic factory this does not reject unknown types: 3 becomes Rsp, 7 becomes Video.
  // Once the export exists, creation succeeds.
  plugin->m_type = metadata.type <= 3 ? static_cast<PluginType>(metadata.type) : PluginType::Video;
  plugin->adopt_module(module);
  plugin->m_metadata = metadata;
  log_view(FrontendLogLevel::Info, fmt::format("[Plugin] Created plugin {}", plugin->m_name));
  return {{}, std::move(plugin)};
}

PluginLoadResult VireoPlugin::create_builtin(PluginType type, bool null_plugin) {
  // Built-ins don't pass through load_dll, so SDL is prepared here before the plugin's metadata
  // function runs.
  plugins_frontend().init_sdl();

  std::unique_ptr<VireoPlugin> plugin(new VireoPlugin());
  // Must be set before get_proc is used below, which otherwise would ask the null module instead
  // of the export map.
  plugin->m_builtin = true;
  plugin->m_type = type;
  // Without a row the export map stays empty, the metadata lookup finds nothing and creation fails
  // with an error.
  if (const BuiltinPluginRow* row = builtin_plugin_row(type, null_plugin)) {
    plugin->m_path = row->path;
    for (const BuiltinExport& e : row->exports) {
      // A null name ends the list, so a row may use fewer entries than its array holds.
      if (!e.name) break;
      plugin->m_exports[e.name] = e.address;
    }
    plugin->adopt_builtin(row);
  }

  auto get_metadata = reinterpret_cast<VireoGetMetadataFn>(plugin->get_proc("VireoGetMetadata"));
  if (!get_metadata) return {"Built-in plugin metadata missing", nullptr};
  // The type byte filled in here is not consulted: m_type stays the type that was asked for.
  get_metadata(&plugin->m_metadata);

  plugin->m_name =
      fmt::format("{} (built-in)", bounded(plugin->m_metadata.name, sizeof plugin->m_metadata.name));
  log_view(FrontendLogLevel::Info, fmt::format("[Plugin] Created built-in plugin {}", plugin->m_name));
  return {{}, std::move(plugin)};
}

// Runs before ~Plugin, so the export map is already empty when the base class removes the registry
// entry.
VireoPlugin::~VireoPlugin() {
  m_exports.clear();
}

void* VireoPlugin::get_proc(const char* name) const {
  if (m_builtin) {
    auto it = m_exports.find(name);
    return it == m_exports.end() ? nullptr : it->second;
  }
  return platform::library_symbol(m_module, name);
}

// ---- PluginUtil --------------------------------------------------------------------------------

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // The lead byte gives the count of following bytes and the top bits of the value. For C3 A9,
      // more is 1 and value 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
      more = 1, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, value = c & 0x07;
    } else {
      // A continuation byte in lead position (0x80 to 0xBF) or a lead of 0xF8 and above.
      return false;
    }
    if (i + more >= text.size()) return false;  // cut short
    for (size_t k = 1; k <= more; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      value = (value << 6) | (b & 0x3F);
    }
    // Smallest value that needs each length, indexed by `more`. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    static constexpr uint32_t k_least[] = {0, 0x80, 0x800, 0x10000};
    if (value < k_least[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace

// Settings may hold UTF-8 or ANSI text. A lone E9 at the end of a name fails the check and is read
// as ANSI; plain ASCII takes the UTF-8 branch.
std::filesystem::path PluginUtil::path_from_setting(std::string_view text) {
  if (!is_utf8(text)) return platform::path_from_ansi(std::string(text));
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PluginUtil::setting_from_path(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// Compares the whole stem, ignoring ASCII case and the extension: "QN_RSP_Legacy.dll" matches,
// "qn_rsp_legacy2.dll" does not.
bool PluginUtil::is_outdated_first_party(const std::filesystem::path& path) {
  std::string stem = platform::path_to_ansi(path.stem());
  for (char& c : stem)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view outdated : k_outdated_stems)
    if (stem == outdated) return true;
  return false;
}

PluginLoadResult PluginUtil::load_dll(const std::filesystem::path& path) {
  // Tested before loading, because loading a library can already run its initialisation code.
  if (is_outdated_first_party(path)) return {"Outdated first-party plugin", nullptr};

  // SDL must be ready before any plugin code runs.
  plugins_frontend().init_sdl();

  uint32_t code = 0;
  void* module = platform::library_load(path, &code);
  if (!module) return {fmt::format("LoadLibrary (code {})", code), nullptr};

  // Both factories examine the same module, and each success adopts it, so for a moment two
  // objects may hold a single reference. A library that offers both interfaces is used as classic.
  PluginLoadResult classic = VanticPlugin::create(module, path);
  PluginLoadResult extended = VireoPlugin::create(module, path);
  if (classic.plugin) {
    // The library was loaded once, so only the winner may release it.
    if (extended.plugin) extended.plugin->disown_module();
    return classic;
  }
  if (extended.plugin) return extended;
  // Neither factory adopted the module, so the reference from library_load is still ours to
  // release.
  platform::library_free(module);
  return {k_incompatible, nullptr};
}

namespace {

struct BuiltinChoice {
  PluginType type;
  bool null_plugin;
};

// The built-in plugin a configured path names, if it names one: empty is the type's own plugin, a
// null plugin's marker path is that null plugin whatever type was asked for.
std::optional<BuiltinChoice> builtin_choice(const std::filesystem::path& path, PluginType type) {
  if (path.empty()) return BuiltinChoice{type, false};
  if (path == std::filesystem::path("<builtin>/NoVideo")) return BuiltinChoice{PluginType::Video, true};
  if (path == std::filesystem::path("<builtin>/NoAudio")) return BuiltinChoice{PluginType::Audio, true};
  if (path == std::filesystem::path("<builtin>/NoInput")) return BuiltinChoice{PluginType::Input, true};
  // RSP has no null marker, so "<builtin>/NoRsp" ends here and create_plugin treats it as a
  // library path.
  return std::nullopt;
}

}  // namespace

// `type` matters just for an empty path. A marker path brings its own type and load_dll isn't told
// one, so the result may be of another type than asked.
PluginLoadResult PluginUtil::create_plugin(const std::filesystem::path& path, PluginType type) {
  if (const auto b = builtin_choice(path, type)) return VireoPlugin::create_builtin(b->type, b->null_plugin);
  return load_dll(path);
}

// Answers from the export table without creating a plugin. Empty means the path names a library,
// which this function does not inspect; false means a built-in without a configuration dialog.
std::optional<bool> PluginUtil::builtin_has_config(const std::filesystem::path& path, PluginType type) {
  const auto b = builtin_choice(path, type);
  if (!b) return std::nullopt;
  const BuiltinPluginRow* row = builtin_plugin_row(b->type, b->null_plugin);
  if (!row) return false;
  for (const BuiltinExport& e : row->exports) {
    if (!e.name) break;
    if (std::string_view(e.name) == "VireoShowConfig") return true;
  }
  return false;
}
