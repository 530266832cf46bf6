#pragma once
// The action registry: every command of the program and of its scripts, named by an action path
// ("Quillon > File > Load ROM..."). Menus, hotkeys, palettes and scripts find and run commands only
// through it.
//
// Paths are cut at ">" into segments, each trimmed of blanks, empty ones dropped; the stored form
// joins them with a bare ">" ("Quillon>File>Load ROM..."), and every operation normalises what it is
// given. A path names an action only with two or more segments. A filter selects actions: "*" all of
// them, a last segment "*" every descendant of the other segments (not the prefix's own action),
// anything else the one action with exactly those segments. Comparison is exact and case-sensitive.
//
// Threads: the GUI thread only (asserted once the GUI thread is known), no locks. Every callback runs
// synchronously inside the operation that calls it and may call back into the registry, removing the
// very action that runs included. Changes go out on the message bus: 32 when the set of actions or a
// hotkey binding changed (held back while a batch is open), 33/34/35 with the paths whose display
// names, enabled or active states were recomputed (never held back). Rejections are logged at error
// level on "VIW" and give false, none or an empty list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/hotkey.h"
#include "frontend/actions/lru_cache.h"

// Parameter key to the value given for it.
using ActionArgumentMap = std::unordered_map<std::string, std::string>;

namespace ActionManager {

struct ActionParam {
  std::string key;   // key of the value in the ActionArgumentMap
  std::string name;  // the parameter palette's label
  // An error message for an invalid value, nothing for a valid one.
  std::function<std::optional<std::string>(std::string_view)> validator =
      [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  std::function<std::string()> get_initial_value;                       // may be empty
  std::function<std::vector<std::string>(std::string_view)> get_hints;  // may be empty
};

// What add takes. Every function may be empty.
struct ActionAddParams {
  std::string path;                 // in any written form
  std::vector<ActionParam> params;  // asked in this order; empty for most actions
  std::function<void(const ActionArgumentMap&)> on_press;
  std::function<void()> on_release;
  std::function<void()> on_removed;               // once, when remove takes the action out
  std::function<std::string()> get_display_name;  // a non-empty result replaces the derived name
  std::function<bool()> get_enabled;              // empty: always enabled
  std::function<bool()> get_active;               // empty: never active, and not activatable
};

}  // namespace ActionManager

// One registered action, shared by the registry, cached filter results and running invocations.
struct Action {
  ActionManager::ActionAddParams add_params;  // path normalised
  std::string derived_display_name;           // empty: not computed yet
  std::vector<std::string> segments;
  std::optional<std::string> display_name;  // override or derived; none: not computed yet
  std::optional<bool> enabled;              // cached get_enabled
  std::optional<bool> active;               // cached get_active
  bool pressed = false;
  bool registered = false;  // from add until remove takes it out
};

using ActionPtr = std::shared_ptr<Action>;

// The registry's one record (a static inside the registry's source file).
struct ActionManagerContext {
  std::vector<ActionPtr> actions;  // registration order
  bool batching = false;
  bool dirty = false;  // something changed since the last begin_batch_work
  bool hotkeys_locked = false;
  std::vector<Hotkey> locked_hotkeys;  // empty while unlocked; empty while locked: all locked
  LRUCache<std::vector<std::string>> segment_cache{256};
  LRUCache<std::vector<ActionPtr>> filter_result_cache{256};
};

namespace ActionManager {

// --- Registry ---------------------------------------------------------------------------------------

// Registers an action. False (logged) for a path without segments, without ">", with a "*" (it could
// never be resolved by path), already registered, or below a registered action. Creates unassigned
// entries for the path in g_config's hotkeys and inital_hotkeys; existing bindings stay. Message 32.
bool add(const ActionAddParams& params);
// Removes every action the filter selects, calls their on_removed once each (after they are out of
// the registry) and returns their paths in registry order. Message 32, also when nothing matched.
std::vector<std::string> remove(std::string_view filter);
// The paths the filter selects, in registry order.
std::vector<std::string> get_actions_matching_filter(std::string_view filter);
// The display name of the one action the filter selects ("#" and "---" markers dropped, "> " in front
// for an action with parameters, or its override unless `ignore_override`); else the group name: the
// filter's last segment without "---" (empty for a filter without segments).
std::string get_display_name(std::string_view filter, bool ignore_override = false);

std::string normalize_path(std::string_view path);
std::vector<std::string> get_segments(std::string_view path);

// Holds message 32 back until end_batch_work, which sends it once if anything changed. Batches do not
// nest: a begin inside a batch forgets earlier changes, the first end closes it.
void begin_batch_work();
void end_batch_work();
// Whether a batch is open.
bool batch_open();

// Internal to the registry, its invocation and the modules that walk it (menus, palettes, Lua).
// The action a path names; none for no match, several matches, or a text with "*" (logged).
ActionPtr get_single_action_ptr_matching_filter(std::string_view path);
// The actions a filter selects, memoised by the filter text. A copy: the caller may keep it.
std::vector<ActionPtr> get_action_ptrs_matching_filter(std::string_view filter);
// Fills both name caches of the registered actions in the list; their paths.
std::vector<std::string> compute_display_names(const std::vector<ActionPtr>& actions);

// --- Invocation, states, notifications --------------------------------------------------------------

// Presses (`up` false) or releases the action. Arguments of an action with parameters are validated
// first; a disabled action (asked now, not from the cache) does nothing. A repeated press with
// `release_on_repress` of a pressed action that has on_release releases it instead.
void invoke(std::string_view path, bool up = false, bool release_on_repress = true,
            const ActionArgumentMap& args = {});

// The cached states, computed on first use and refreshed only by the notifications.
bool get_action_enabled(std::string_view path);
bool get_action_active(std::string_view path);
// Whether the action has an active predicate.
bool get_action_activatability(std::string_view path);
std::vector<ActionParam> get_params(std::string_view path);

// Recompute the selected actions' names or states and send message 33, 34 or 35 with their paths at
// once (an empty list too, inside a batch too).
void notify_display_name_changed(std::string_view filter);
void notify_enabled_changed(std::string_view filter);
void notify_active_changed(std::string_view filter);
std::vector<std::string> refresh_enabled_cache(const std::vector<ActionPtr>& actions);
std::vector<std::string> refresh_active_cache(const std::vector<ActionPtr>& actions);

// --- Hotkeys ------------------------------------------------------------------------------------------

// Binds `hotkey` to the action in g_config's maps. Without `overwrite_existing` only an unassigned
// binding (trigger none) takes it; a binding that was unassigned also becomes the default
// (inital_hotkeys). False (logged, no message) when the path names no action; otherwise true and
// message 32, also when nothing changed.
bool associate_hotkey(std::string_view path, const Hotkey& hotkey, bool overwrite_existing);

// Locks the listed hotkeys (every hotkey for an empty list), or unlocks all (the list is ignored).
void lock_hotkeys(bool lock, const std::vector<Hotkey>& hotkeys = {});
// The locked list while locked (empty: all), nothing while unlocked.
std::optional<std::vector<Hotkey>> get_locked_hotkeys();
// Whether a press of `hotkey` is blocked; only the hotkey tracker asks.
bool is_hotkey_locked(const Hotkey& hotkey);

}  // namespace ActionManager
