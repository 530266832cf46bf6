#include "frontend/actions/action_manager.h"

#include <set>

#include <spdlog/spdlog.h>

#include "config/config.h"

namespace ActionManager {
namespace {

// GUI thread only, like the rest of the registry.
std::set<std::string, std::less<>> g_actions;
bool g_batching = false;
bool g_changed = false;
std::function<void()> g_notify;

std::shared_ptr<spdlog::logger> log() {
  auto l = spdlog::get("VIW");
  return l ? l : spdlog::default_logger();
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

void mark_changed() {
  g_changed = true;
  if (!g_batching && g_notify) g_notify();
}

}  // namespace

std::string normalize_path(std::string_view path) {
  std::string out;
  for (bool first = true;; first = false) {
    auto sep = path.find('>');
    if (!first) out += '>';
    out += trim(path.substr(0, sep));
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return out;
}

bool add(std::string_view path) {
  auto [it, added] = g_actions.insert(normalize_path(path));
  if (!added) return false;
  g_config.hotkeys.try_emplace(*it);
  g_config.inital_hotkeys.try_emplace(*it);
  mark_changed();
  return true;
}

void clear() { g_actions.clear(); }

void begin_batch_work() {
  g_batching = true;
  g_changed = false;
}

void end_batch_work() {
  g_batching = false;
  if (g_changed && g_notify) g_notify();
}

bool associate_hotkey(const std::string& path, const Hotkey& hotkey, bool overwrite) {
  auto it = g_actions.find(normalize_path(path));
  if (it == g_actions.end()) {
    log()->error("ActionManager::associate_hotkey: '{}' didn't resolve to an action", path);
    return false;
  }
  Hotkey& current = g_config.hotkeys[*it];
  if (!overwrite && current.trigger.kind != HotkeyTrigger::None) return false;
  if (current.trigger.kind == HotkeyTrigger::None) g_config.inital_hotkeys[*it] = hotkey;
  current = hotkey;
  mark_changed();
  return true;
}

void set_changed_notifier(std::function<void()> notify) { g_notify = std::move(notify); }

}  // namespace ActionManager
