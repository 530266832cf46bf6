#pragma once
// One running Lua script: its own Lua state, its script path, and what the API modules and the overlay
// renderer keep for it. Realms are created, started and stopped on the GUI thread, each started at
// most once; stopping runs the script's atstop functions, tells the owner, and takes away everything
// the script registered with the rest of the program. The state is closed when the last owner lets go.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/lua/lua_action.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_realm_manager.h"

struct lua_State;

// A hint's default value and the values it may take.
struct LuaHintDef {
  std::string default_value;
  std::vector<std::string> allowed_values;
};

// Every hint a script may set, by name ("restart_with_emu": "1" stop with the emulator and start
// again at its next launch, "0" keep running).
extern const std::unordered_map<std::string, LuaHintDef> lua_hint_defs;

class LuaRealm : public std::enable_shared_from_this<LuaRealm> {
  struct Tag {};

 public:
  using StoppedFn = std::function<void(const LuaRealm*)>;
  using PrintFn = std::function<void(const LuaRealm*, const std::string&)>;

  // The new realm, owned by a shared pointer. GUI thread only.
  static std::shared_ptr<LuaRealm> create(const std::filesystem::path& path, StoppedFn on_stopped,
                                          PrintFn print_sink);
  LuaRealm(Tag, const std::filesystem::path& path, StoppedFn on_stopped, PrintFn print_sink);
  ~LuaRealm();
  LuaRealm(const LuaRealm&) = delete;
  LuaRealm& operator=(const LuaRealm&) = delete;

  // Runs the API texts and the script's main chunk (untrusted: in the sandbox, text chunks only).
  // Nothing on success, else the error text to show; a failed start has stopped the realm.
  std::optional<std::string> start(bool trusted);
  // Runs the atstop functions, calls on_stopped, removes the script's actions, breakpoints and
  // callbacks and leaves the manager. A second stop does nothing.
  void stop();
  // Whether stop has run (or runs now).
  bool is_stopped() const { return stopped_; }

  // The realm's value of a hint in lua_hint_defs, else its default.
  std::string get_hint(const std::string& name) const;
  // Nothing when stored, else the error text.
  std::optional<std::string> set_hint(const std::string& name, const std::string& value);

  // The body of every emu.at* binding, on the calling thread's stack `L` (the realm's state or one of
  // its coroutines): argument 1 the function, argument 2 the optional unregister flag. Unregistering
  // a function not in the list raises "unregister_function(%d): not found function".
  void register_function(lua_State* L, LuaRealmManager::callback_key key);
  // The number of functions this realm holds for the key.
  int64_t get_registered_count(LuaRealmManager::callback_key key) const {
    return registered_counts_[static_cast<size_t>(key)];
  }

  lua_State* state = nullptr;
  std::filesystem::path path;
  bool started = false;
  std::unordered_map<std::string, std::string> hints;
  LuaRenderer renderer;
  std::vector<std::string> action_paths;
  std::unordered_map<std::string, std::vector<ActionParamMeta>> action_param_metas;
  // The registered action behind each of action_paths: stopping removes only those still this one's.
  std::unordered_map<std::string, std::weak_ptr<Action>> action_records;
  std::vector<std::pair<uint64_t, LuaCore::FunctionRef>> breakpoints;
  // Between the script's action.begin_batch_work and its end_batch_work; the stop closes such a batch.
  bool action_batch_open = false;
  StoppedFn on_stopped;
  PrintFn print_sink;

 private:
  friend class LuaRealmManager;
  bool stopped_ = false;
  std::array<int64_t, LuaRealmManager::k_last_key + 1> registered_counts_{};
};
