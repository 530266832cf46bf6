// The Lua instances; see lua_instances.h.
#include "frontend/lua/lua_instances.h"

#include <algorithm>
#include <utility>

#include "config/config.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"

namespace fs = std::filesystem;

namespace LuaInstances {
namespace {

std::vector<InstancePtr> g_instances;
std::vector<InstancePtr> g_suspended;
WindowHandles g_handles;
Notifier g_notifier = system_notifier();

std::string narrow(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

fs::path from_narrow(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

void post_to_window() {
  if (g_handles.window) g_notifier.post(g_handles.window, k_msg_rebuild_list);
}

void send_to_window() {
  if (g_handles.window) g_notifier.send(g_handles.window, k_msg_rebuild_list);
}

void post_to_pane(const InstanceContext& instance) {
  if (instance.hwnd) g_notifier.post(instance.hwnd, k_msg_refresh_pane);
}

InstanceContext* holder_of(const LuaRealm* realm) {
  for (const auto& i : g_instances)
    if (i->realm.get() == realm) return i.get();
  return nullptr;
}

InstancePtr shared_holder_of(const LuaRealm* realm) {
  for (const auto& i : g_instances)
    if (i->realm.get() == realm) return i;
  return nullptr;
}

void on_stopped(const LuaRealm* realm) {
  if (InstanceContext* i = holder_of(realm)) {
    // The realm itself stays alive until its stop has finished: LuaRealm::stop holds a reference.
    i->realm.reset();
    post_to_pane(*i);
  }
  post_to_window();
}

void print_sink(const LuaRealm* realm, const std::string& text) {
  if (InstancePtr i = shared_holder_of(realm)) append_console(i, text);
}

// Stops a running instance's script; the instance no longer holds the realm afterwards.
void stop_running(InstanceContext& instance) {
  if (!instance.realm) return;
  const std::shared_ptr<LuaRealm> realm = instance.realm;
  realm->stop();
  instance.realm.reset();
}

void drop_suspended(const InstanceContext* instance) {
  std::erase_if(g_suspended, [&](const InstancePtr& i) { return i.get() == instance; });
}

void show_window() {
  g_notifier.show_window();
}

}  // namespace

const std::vector<InstancePtr>& instances() {
  return g_instances;
}

const std::vector<InstancePtr>& suspended_instances() {
  return g_suspended;
}

std::optional<size_t> index_of(const InstanceContext* instance) {
  for (size_t i = 0; i < g_instances.size(); ++i)
    if (g_instances[i].get() == instance) return i;
  return std::nullopt;
}

bool is_listed(const InstanceContext* instance) {
  return index_of(instance).has_value();
}

WindowHandles& window_handles() {
  return g_handles;
}

Notifier set_notifier(const Notifier& notifier) {
  return std::exchange(g_notifier, notifier);
}

void start(const InstancePtr& instance, const fs::path& path) {
  stop_running(*instance);

  instance->realm = LuaRealm::create(path, &on_stopped, &print_sink);
  const std::shared_ptr<LuaRealm> realm = instance->realm;
  LuaRealmManager::get_instance().init_realm(realm);
  // The instance's own path decides, not the path being started.
  const bool trusted = is_trusted(*instance);
  if (const std::optional<std::string> error = realm->start(trusted)) {
    // The failed start has stopped the realm already, and on_stopped has run. The instance may hold
    // a newer realm by now: the user stopped and started it again while this script's top level
    // waited in a prompt.
    if (instance->realm == realm) instance->realm.reset();
    append_console(instance, *error);
    return;
  }
  Messenger::broadcast(Messenger::Message::script_started, path);
  post_to_pane(*instance);
  post_to_window();
}

void stop_instance(const InstancePtr& instance) {
  stop_running(*instance);
}

InstancePtr make_instance_context(const fs::path& path) {
  auto instance = std::make_shared<InstanceContext>();
  instance->path = path;
  g_instances.insert(g_instances.begin(), instance);
  save_instance_paths();
  send_to_window();
  return instance;
}

InstancePtr make_instance_and_select(const fs::path& path) {
  InstancePtr instance = make_instance_context(path);
  if (g_handles.window) g_notifier.select_rows({0});
  return instance;
}

void move_instance(size_t from, size_t to) {
  if (from >= g_instances.size() || to >= g_instances.size()) return;
  InstancePtr moved = g_instances[from];
  g_instances.erase(g_instances.begin() + static_cast<std::ptrdiff_t>(from));
  g_instances.insert(g_instances.begin() + static_cast<std::ptrdiff_t>(std::min(to, g_instances.size())),
                     std::move(moved));
  save_instance_paths();
  post_to_window();
}

void remove_instance(const InstancePtr& instance) {
  stop_running(*instance);
  std::erase(g_instances, instance);
  drop_suspended(instance.get());
  save_instance_paths();
  post_to_window();
}

void add_recent_scripts() {
  const std::vector<std::string> recent = g_config.recent_lua_script_paths;
  for (const std::string& entry : recent) {
    const fs::path path = from_narrow(entry);
    const bool listed =
        std::any_of(g_instances.begin(), g_instances.end(), [&](const InstancePtr& i) { return i->path == path; });
    if (!listed) make_instance_context(path);
  }
}

bool is_trusted(const InstanceContext& instance) {
  return g_config.trusted_lua_paths.contains(narrow(instance.path));
}

void toggle_trusted(const InstanceContext& instance) {
  const std::string key = narrow(instance.path);
  if (!g_config.trusted_lua_paths.erase(key)) g_config.trusted_lua_paths.emplace(key, std::string());
}

void append_console(const InstancePtr& instance, const std::string& raw) {
  // Scripts print any bytes (game text, literals of a script saved in an ANSI code page): repaired
  // here, the console stays UTF-8, so neither this text nor the whole console of a later pane is
  // refused by the wide conversion; and the trim keeps whole characters. NUL bytes (the padding of
  // game text read from memory) are left out: a window's text ends at the first one, so the rest of
  // this text, and of the whole console in every pane opened later, would not be shown.
  std::string text = utf8_repair(raw);
  std::erase(text, '\0');
  if (instance->hwnd) g_notifier.append_to_pane(instance->hwnd, text);
  instance->console += text;
  if (instance->console.size() > k_console_limit)
    instance->console.erase(0, utf8_tail_start(instance->console, k_console_limit));
}

void save_instance_paths() {
  if (g_main_ctx.exiting) return;
  g_config.lua_paths.clear();
  for (const auto& i : g_instances) g_config.lua_paths.insert(g_config.lua_paths.begin(), narrow(i->path));
}

std::string row_text(size_t index) {
  if (index >= g_instances.size()) return {};
  const InstanceContext& i = *g_instances[index];
  std::string text = i.realm ? "* " + narrow(i.realm->path) : narrow(i.path);
  if (is_trusted(i)) text += " (trusted)";
  return text;
}

void reset() {
  for (const auto& i : std::vector<InstancePtr>(g_instances)) stop_running(*i);
  for (const auto& i : std::vector<InstancePtr>(g_suspended)) stop_running(*i);
  g_instances.clear();
  g_suspended.clear();
  g_handles = {};
}

}  // namespace LuaInstances

using namespace LuaInstances;

HWND__* get_lua_instances_hwnd() {
  return g_handles.window;
}

void show_lua_instances() {
  show_window();
}

void restore_instances_from_config() {
  const std::vector<std::string> stored = g_config.lua_paths;
  for (const std::string& entry : stored) make_instance_context(from_narrow(entry));
}

void start_script_by_path(const fs::path& path) {
  InstancePtr found;
  size_t row = 0;
  for (size_t i = 0; i < g_instances.size(); ++i) {
    if (g_instances[i]->path == path && !g_instances[i]->realm) {
      found = g_instances[i];
      row = i;
      break;
    }
  }
  show_window();
  if (found) {
    if (g_handles.window) g_notifier.select_rows({row});
    start(found, path);
    return;
  }
  start(make_instance_and_select(path), path);
}

void stop_all_instances() {
  for (const auto& i : std::vector<InstancePtr>(g_instances)) stop_running(*i);
}

void close_all_instances() {
  for (const auto& i : std::vector<InstancePtr>(g_instances)) stop_running(*i);
  // A suspended instance goes with its row: the next launch must not start it unseen.
  g_suspended.clear();
  g_instances.clear();
  save_instance_paths();
  send_to_window();
  if (g_handles.window) g_notifier.select_rows({});
}

void suspend_instances_for_emu_stop() {
  g_suspended.clear();
  for (const auto& i : g_instances) {
    if (!i->realm) continue;
    if (i->realm->get_hint("restart_with_emu") == "0") continue;
    g_suspended.push_back(i);
  }
  for (const auto& i : std::vector<InstancePtr>(g_suspended)) stop_running(*i);
}

void resume_instances_after_emu_start() {
  if (g_suspended.empty()) return;
  const std::vector<InstancePtr> suspended = std::move(g_suspended);
  g_suspended.clear();
  for (const auto& i : suspended) start(i, i->path);
}
