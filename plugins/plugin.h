#pragma once
// Plugin objects: a classic library (VanticPlugin), an extended library or a built-in plugin
// (VireoPlugin). An object that holds a library loaded it itself and releases it when destroyed, so
// several objects may share one library.
//
// Threads: objects are created on whatever thread asks (ROM start, discovery, the GUI thread for
// dialogs) and take no locks of their own; `initiate` runs on a worker (video, audio, input) or the
// emulation thread (RSP); the dialog operations run on the GUI thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "plugins/plugin_abi.h"

struct VanticSpecFuncs;
class Plugin;

// What every creation function returns: exactly one of the two is set.
struct PluginLoadResult {
  std::string error;
  std::unique_ptr<Plugin> plugin;
};

namespace PluginUtil {
PluginLoadResult load_dll(const std::filesystem::path& path);
}

// Tells the user that the running game's plugin can't be configured: the emulation did not pause.
void refuse_while_running(const std::string& name, uint64_t parent);

class Plugin {
 public:
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  virtual ~Plugin();

  // Show the plugin's configuration, test dialog or about box, owned by `parent`.
  virtual void config(uint64_t parent) {}
  virtual void test(uint64_t parent) {}
  virtual void about(uint64_t parent) {}
  // Whether config() has a dialog to show: the settings' Config button is disabled when it has none.
  virtual bool has_config() const { return false; }
  // Look up the entry points, fill the host table's group of the plugin's type and hand the plugin
  // its host records.
  virtual void initiate(VanticSpecFuncs& funcs) {}
  // Prepare the plugin to show a dialog while no game runs, and undo that.
  virtual void initiate_for_config() {}
  virtual void close_after_config() {}

  // The library's path, the built-in marker path of a null plugin, or empty for "Orvo" built-ins.
  const std::filesystem::path& path() const { return m_path; }
  const std::string& name() const { return m_name; }
  PluginType type() const { return m_type; }
  // The loaded library; null for built-in plugins.
  void* module() const { return m_module; }

 protected:
  Plugin() = default;
  // Takes over one reference to the library, released by the destructor.
  void adopt_module(void* module);
  // Names the built-in functions the object runs (its export map's row).
  void adopt_builtin(const void* row);

  std::filesystem::path m_path;
  std::string m_name;
  PluginType m_type = PluginType::Video;
  void* m_module = nullptr;

 private:
  friend PluginLoadResult PluginUtil::load_dll(const std::filesystem::path& path);
  // Forgets the library without releasing it (a losing candidate of load_dll).
  void disown_module();
};

// A library of the classic interface.
class VanticPlugin final : public Plugin {
 public:
  // Classifies an already loaded library; on success the object holds `module`.
  static PluginLoadResult create(void* module, const std::filesystem::path& path);

  void config(uint64_t parent) override;
  void test(uint64_t parent) override;
  void about(uint64_t parent) override;
  bool has_config() const override;
  void initiate(VanticSpecFuncs& funcs) override;
  void initiate_for_config() override;
  void close_after_config() override;

  uint16_t spec_version() const { return m_spec_version; }

 private:
  VanticPlugin() = default;
  void* symbol(const char* name) const;

  uint16_t m_spec_version = 0;
};

// A library of the extended interface, or a built-in plugin reached through the same names.
class VireoPlugin final : public Plugin {
 public:
  static PluginLoadResult create(void* module, const std::filesystem::path& path);
  static PluginLoadResult create_builtin(PluginType type, bool null_plugin);
  ~VireoPlugin() override;

  void config(uint64_t parent) override;
  void about(uint64_t parent) override;
  bool has_config() const override;
  void initiate(VanticSpecFuncs& funcs) override;

  // Every lookup of an extended entry point: the export map of a built-in, the library's export
  // otherwise; null when missing.
  void* get_proc(const char* name) const;

  const VireoPluginMetadata& metadata() const { return m_metadata; }
  bool initiated() const { return m_initiated; }
  bool builtin() const { return m_builtin; }

 private:
  VireoPlugin() = default;

  VireoPluginMetadata m_metadata{};
  bool m_initiated = false;
  bool m_builtin = false;
  std::map<std::string, void*> m_exports;
};
