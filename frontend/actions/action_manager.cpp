/*
 * Keeps the registry of actions, each addressed by a path of segments joined with '>', and runs,
 * names and lists them. A path or filter is split into segments, matched against the registered
 * records, and the result is cached until an action is added or removed. Callbacks held by an
 * action may change the registry while it is being used, so functions hold shared pointers and
 * look at a record's registered flag again after a callback returns. Changes are announced through
 * Messenger, one by one or once at the end of a batch. Hotkey bindings live in the configuration
 * under the normalized path.
 */
#include "frontend/actions/action_manager.h"

#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

#include "config/config.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/messenger.h"

namespace ActionManager {
namespace {

// Built before main runs; destroyed at exit without calling any on_removed.
ActionManagerContext g_ctx;

// Looked up on every use: tests replace "VIW" between cases, and only rejections log.
std::shared_ptr<spdlog::logger> log() {
  auto l = spdlog::get("VIW");
  return l ? l : spdlog::default_logger();
}

// Until a GUI thread is recorded (start-up before the main window, tests of the configuration) the
// one thread that exists is taken to be it.
void assert_gui_thread() {
  runtime_assert(g_gui_thread_id.load(std::memory_order_relaxed) == 0 || Main::is_on_gui_thread(),
                 "The action registry was used off the GUI thread.");
}

constexpr std::string_view blanks = " \t\n\v\f\r";

// An all-blank input returns early, because substr with npos as its start would throw.
std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Blank pieces are dropped, so " A > > B " gives "A" and "B", and text made only of separators and
// blanks gives no segments at all.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const auto sep = text.find('>');
    const auto piece = trim(text.substr(0, sep));
    if (!piece.empty()) out.emplace_back(piece);
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  return out;
}

// Joins the first count segments, which lets add build the prefixes of a path. The count must not
// exceed the number of segments.
std::string join(const std::vector<std::string>& segments, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '>';
    out += segments[i];
  }
  return out;
}

// "Name ---" and "Name---" put a separator after their menu item; the name itself has neither.
std::string_view without_separator_marker(std::string_view s) {
  // The second trim removes the blank left in front of the marker: "Name ---" becomes "Name " and
  // then "Name". A bare "---" leaves an empty name.
  if (s.ends_with("---")) s = trim(s.substr(0, s.size() - 3));
  return s;
}

// The dirty flag is set during a batch too, which is how end_batch_work knows that a broadcast is
// owed.
void changed() {
  g_ctx.dirty = true;
  if (!g_ctx.batching) Messenger::broadcast(Messenger::Message::action_registry_changed);
}

// The result is false in every case, so that add can log and refuse in one return statement.
bool reject_malformed(const char* why, const std::string& path) {
  log()->error("{}", why);
  log()->error("ActionManager::add: Malformed action path '{}'.", path);
  return false;
}

template <typename Pick>
std::vector<std::string> paths_of(const std::vector<ActionPtr>& actions, Pick pick) {
  std::vector<std::string> out;
  for (const auto& a : actions)
    if (pick(*a)) out.push_back(a->add_params.path);
  return out;
}

}  // namespace

// --- Paths and filters ------------------------------------------------------------------------------

std::vector<std::string> get_segments(std::string_view path) {
  assert_gui_thread();
  // Segments depend on the text alone, so this cache stays valid when actions come and go; only
  // the filter results have to be cleared then.
  if (auto hit = g_ctx.segment_cache.get(path)) return std::move(*hit);
  auto segments = split(path);
  g_ctx.segment_cache.put(path, segments);
  return segments;
}

// Gives one spelling for equal paths: " File > Open " and "File>>Open" both become "File>Open".
std::string normalize_path(std::string_view path) {
  const auto segments = get_segments(path);
  return join(segments, segments.size());
}

// A lone "*" selects every action, a trailing "*" selects what lies below a prefix at any depth,
// and anything else must match a whole path. Results keep the order of registration. An empty
// filter selects nothing, and a "*" before the last segment is compared as plain text.
std::vector<ActionPtr> get_action_ptrs_matching_filter(std::string_view filter) {
  assert_gui_thread();
  if (auto hit = g_ctx.filter_result_cache.get(filter)) return std::move(*hit);

  std::vector<ActionPtr> result;
  auto segments = get_segments(filter);
  if (segments.size() == 1 && segments[0] == "*") {
    result = g_ctx.actions;
  } else if (!segments.empty()) {
    const bool descendants = segments.back() == "*";
    if (descendants) segments.pop_back();
    const std::size_t k = segments.size();
    for (const auto& a : g_ctx.actions) {
      const auto& s = a->segments;
      // For "A>B>*" k is 2, so "A>B>C" and "A>B>C>D" pass while "A>B" itself does not. The size
      // test also protects std::equal below, which reads k segments from the action without
      // checking its length.
      if (descendants ? s.size() <= k : s.size() != k) continue;
      if (std::equal(segments.begin(), segments.end(), s.begin())) result.push_back(a);
    }
  }
  // The key is the filter as written, so two spellings of one filter get an entry each. Empty
  // results are stored as well.
  g_ctx.filter_result_cache.put(filter, result);
  return result;
}

// Null means no match; only a wildcard is logged here, so callers report an unresolved path
// themselves. Since add refuses duplicates, a path without a wildcard matches at most one action.
ActionPtr get_single_action_ptr_matching_filter(std::string_view path) {
  if (path.find('*') != std::string_view::npos) {
    log()->error("ActionManager::get_single_action_ptr_matching_filter: Expected path without wildcard.");
    return nullptr;
  }
  auto matches = get_action_ptrs_matching_filter(path);
  if (matches.size() != 1) return nullptr;
  return std::move(matches.front());
}

std::vector<std::string> get_actions_matching_filter(std::string_view filter) {
  return paths_of(get_action_ptrs_matching_filter(filter), [](const Action&) { return true; });
}

// --- Adding and removing ----------------------------------------------------------------------------

bool add(const ActionAddParams& params) {
  assert_gui_thread();
  // Normalizing comes before the checks, so they judge the stored form: " > " is refused as empty,
  // and "File>" becomes "File" and is refused for having no separator.
  const std::string path = normalize_path(params.path);
  if (path.empty()) return reject_malformed("Action path cannot be empty.", path);
  if (path.find('>') == std::string::npos)
    return reject_malformed("Action path must contain at least one '>'.", path);
  // Every by-path operation refuses a "*", so such an action could be listed but never run or
  // removed by its own path.
  if (path.find('*') != std::string::npos) return reject_malformed("Action path cannot contain '*'.", path);

  if (get_single_action_ptr_matching_filter(path)) {
    log()->error("ActionManager::add: Action with path '{}' already exists.", path);
    return false;
  }
  auto segments = get_segments(path);
  // Shortest prefix first; the whole path was ruled out above. An action may be added above existing
  // ones (A>B after A>B>C), never below one.
  for (std::size_t i = 1; i < segments.size(); ++i) {
    // For "A>B>C" this asks for "A" and then "A>B". If "A>B" were an action, it would have to be a
    // menu item and a submenu at once.
    const std::string prefix = join(segments, i);
    if (get_single_action_ptr_matching_filter(prefix)) {
      log()->error(
          "ActionManager::add: Adding '{}' would make '{}' gain a direct child, which is not allowed.", path,
          prefix);
      return false;
    }
  }

  auto action = std::make_shared<Action>();
  action->add_params = params;
  // The caller's spelling is replaced by the normalized one, which the hotkey maps and the
  // returned path lists use as their key.
  action->add_params.path = path;
  action->segments = std::move(segments);
  action->registered = true;
  g_ctx.actions.push_back(std::move(action));
  // The lookups above have just cached an empty result for this very path. Without the clear, the
  // new action could not be found by it.
  g_ctx.filter_result_cache.clear();

  // try_emplace leaves an existing entry alone, so a binding already in the configuration
  // survives. Since remove does not erase these entries, an action added again under the same path
  // finds its binding.
  g_config.hotkeys.try_emplace(path);
  g_config.inital_hotkeys.try_emplace(path);
  changed();
  return true;
}

// Returns the paths of the removed actions, collected before any callback runs. A filter that
// matches nothing still ends in a change notice.
std::vector<std::string> remove(std::string_view filter) {
  assert_gui_thread();
  const auto selected = get_action_ptrs_matching_filter(filter);
  auto paths = paths_of(selected, [](const Action&) { return true; });
  // The flag does two jobs: it picks the records to erase on the next line, and it tells code
  // further up the call stack, still holding a pointer, that the action is gone.
  for (const auto& a : selected) a->registered = false;
  std::erase_if(g_ctx.actions, [](const ActionPtr& a) { return !a->registered; });
  // This must come before the callbacks, since a lookup made from one of them would otherwise
  // still return the removed actions.
  g_ctx.filter_result_cache.clear();
  // The registry is consistent again: the callbacks may use it (the Lua module frees its references
  // here, and may add or remove other actions).
  for (const auto& a : selected)
    if (a->add_params.on_removed) a->add_params.on_removed();
  changed();
  return paths;
}

// --- Batching ---------------------------------------------------------------------------------------

void begin_batch_work() {
  assert_gui_thread();
  // There is one flag and no depth count: a second begin forgets the changes noted so far, and the
  // first end closes the batch. batch_open tells whether one is running.
  g_ctx.batching = true;
  g_ctx.dirty = false;
}

void end_batch_work() {
  assert_gui_thread();
  // Cleared before the broadcast, so that a change made by a receiver is announced on its own.
  // Three adds in a batch give one broadcast here.
  g_ctx.batching = false;
  if (g_ctx.dirty) Messenger::broadcast(Messenger::Message::action_registry_changed);
}

bool batch_open() {
  return g_ctx.batching;
}

// --- Display names ----------------------------------------------------------------------------------

std::vector<std::string> compute_display_names(const std::vector<ActionPtr>& actions) {
  assert_gui_thread();
  std::vector<std::string> paths;
  for (const auto& a : actions) {
    // An earlier action's callback in this same loop may have removed this one.
    if (!a->registered) continue;
    // back() is valid because add accepts only paths with at least one '>', hence two segments or
    // more.
    const std::string_view last = a->segments.back();
    std::string_view name = without_separator_marker(last);
    // A leading '#' is not shown: "#Load ---" becomes "Load".
    if (last.starts_with('#') && !name.empty()) name = trim(name.substr(1));
    // Actions that take parameters are marked with a prefix, so "Go to" is shown as "> Go to".
    std::string derived = a->add_params.params.empty() ? std::string(name) : "> " + std::string(name);
    std::string shown = derived;
    if (a->add_params.get_display_name) {
      std::string override_name = a->add_params.get_display_name();
      // The override may have removed its own action: nothing more is stored in a removed record.
      if (!a->registered) continue;
      if (!override_name.empty()) shown = std::move(override_name);
    }
    // The derived name is kept beside the shown one, so that get_display_name can ignore an
    // override without calling it away.
    a->derived_display_name = std::move(derived);
    a->display_name = std::move(shown);
    paths.push_back(a->add_params.path);
  }
  return paths;
}

// With exactly one match the stored name is returned, computed on first use. Otherwise the
// filter's own last segment serves, which names submenus: "File>Recent ---" gives "Recent".
std::string get_display_name(std::string_view filter, bool ignore_override) {
  const auto matches = get_action_ptrs_matching_filter(filter);
  if (matches.size() == 1) {
    const auto& a = matches.front();
    if (ignore_override) {
      if (a->derived_display_name.empty()) compute_display_names({a});
      return a->derived_display_name;
    }
    if (!a->display_name) compute_display_names({a});
    // The name is still unset if the override callback removed the action during the computation.
    return a->display_name.value_or(std::string());
  }
  const auto segments = get_segments(filter);
  if (segments.empty()) return {};
  return std::string(without_separator_marker(segments.back()));
}

// --- Invocation ---------------------------------------------------------------------------------------

namespace {

// False when the arguments do not satisfy the action's parameters (logged unless the count is wrong or
// a validator removed the action).
bool validate_params(const Action& action, const ActionArgumentMap& args) {
  const auto& params = action.add_params.params;
  // With equal counts and each parameter found by its key below, no unknown argument can slip in
  // as long as the parameter keys are distinct.
  if (args.size() != params.size()) return false;
  for (const auto& p : params) {
    const auto it = args.find(p.key);
    if (it == args.end()) {
      log()->error("ActionManager::validate_params: Action '{}' missing parameter '{}'.",
                   action.add_params.path, p.key);
      return false;
    }
    // An empty validator (a caller that cleared the default) accepts, like the default.
    auto message = p.validator ? p.validator(it->second) : std::nullopt;
    if (!action.registered) return false;
    if (message) {
      log()->error("ActionManager::validate_params: Action '{}' parameter '{}' failed validation: {}",
                   action.add_params.path, p.key, *message);
      return false;
    }
  }
  return true;
}

}  // namespace

// Runs one press or release: resolve the path, check the arguments, ask the predicate, then call
// the callback. An action with parameters needs valid arguments for a release too, although
// on_release receives none.
void invoke(std::string_view path, bool up, bool release_on_repress, const ActionArgumentMap& args) {
  assert_gui_thread();
  // Our own reference: the callbacks below may remove the action from the registry.
  const ActionPtr action = get_single_action_ptr_matching_filter(path);
  if (!action) {
    log()->error("ActionManager::invoke: '{}' didn't resolve to an action", path);
    return;
  }
  Action& a = *action;
  const auto& p = a.add_params;
  if (!p.params.empty() && !validate_params(a, args)) return;
  // The predicate decides, not the cached state a menu shows.
  if (p.get_enabled && !p.get_enabled()) return;
  if (!a.registered) return;

  // With release_on_repress, a first call presses and a second one releases, as for a toggle.
  // Without an on_release callback each call presses again. An explicit up calls on_release even
  // when the action was not marked as pressed.
  if (up || (release_on_repress && p.on_release && a.pressed)) {
    // Cleared first, so that a nested invoke from on_release already sees the action as released.
    a.pressed = false;
    if (p.on_release) p.on_release();
    return;
  }
  if (p.on_press) p.on_press(args);
  if (a.registered) a.pressed = true;
}

// --- Enabled and active states ------------------------------------------------------------------------

namespace {

// Shared by the enabled and active states: member selects the cached field, pred the callback that
// fills it, and absent is the value when there is no callback. Only the paths of records actually
// updated are returned.
template <typename Member, typename Pred>
std::vector<std::string> refresh_cache(const std::vector<ActionPtr>& actions, Member member, Pred pred,
                                       bool absent) {
  assert_gui_thread();
  std::vector<std::string> paths;
  for (const auto& a : actions) {
    if (!a->registered) continue;
    const auto& fn = a->add_params.*pred;
    const bool value = fn ? fn() : absent;
    // The predicate may have removed its own action; such a record is neither written nor
    // reported.
    if (!a->registered) continue;
    (*a).*member = value;
    paths.push_back(a->add_params.path);
  }
  return paths;
}

template <typename Member, typename Pred>
bool cached_state(std::string_view path, const char* op, Member member, Pred pred, bool absent) {
  const ActionPtr a = get_single_action_ptr_matching_filter(path);
  if (!a) {
    log()->error("ActionManager::{}: '{}' didn't resolve to an action", op, path);
    return false;
  }
  // The predicate is asked only while nothing is cached. After that the value stands until a
  // refresh, such as the one made by the notify functions, replaces it.
  if (!((*a).*member)) refresh_cache({a}, member, pred, absent);
  return ((*a).*member).value_or(false);
}

}  // namespace

// An action without a get_enabled callback counts as enabled, which agrees with invoke.
std::vector<std::string> refresh_enabled_cache(const std::vector<ActionPtr>& actions) {
  return refresh_cache(actions, &Action::enabled, &ActionAddParams::get_enabled, true);
}

// An action without a get_active callback counts as inactive.
std::vector<std::string> refresh_active_cache(const std::vector<ActionPtr>& actions) {
  return refresh_cache(actions, &Action::active, &ActionAddParams::get_active, false);
}

bool get_action_enabled(std::string_view path) {
  return cached_state(path, "get_action_enabled", &Action::enabled, &ActionAddParams::get_enabled, true);
}

bool get_action_active(std::string_view path) {
  return cached_state(path, "get_action_active", &Action::active, &ActionAddParams::get_active, false);
}

// Tells whether the action has an active state at all, without asking what it is.
bool get_action_activatability(std::string_view path) {
  const ActionPtr a = get_single_action_ptr_matching_filter(path);
  if (!a) {
    log()->error("ActionManager::get_action_activatability: '{}' didn't resolve to an action", path);
    return false;
  }
  return static_cast<bool>(a->add_params.get_active);
}

// An empty list means either no parameters or an unresolved path; only the log tells them apart.
std::vector<ActionParam> get_params(std::string_view path) {
  const ActionPtr a = get_single_action_ptr_matching_filter(path);
  if (!a) {
    log()->error("ActionManager::get_params: '{}' didn't resolve to an action", path);
    return {};
  }
  return a->add_params.params;
}

// --- Notifications ------------------------------------------------------------------------------------

void notify_display_name_changed(std::string_view filter) {
  // The names are recomputed before the broadcast starts, so receivers can read the new ones from
  // the cache. The message goes out at once even inside a batch, and even if the list is empty.
  Messenger::broadcast(Messenger::Message::action_display_names_changed,
                       compute_display_names(get_action_ptrs_matching_filter(filter)));
}

void notify_enabled_changed(std::string_view filter) {
  Messenger::broadcast(Messenger::Message::action_enabled_changed,
                       refresh_enabled_cache(get_action_ptrs_matching_filter(filter)));
}

void notify_active_changed(std::string_view filter) {
  Messenger::broadcast(Messenger::Message::action_active_changed,
                       refresh_active_cache(get_action_ptrs_matching_filter(filter)));
}

// --- Hotkeys --------------------------------------------------------------------------------------------

bool associate_hotkey(std::string_view path, const Hotkey& hotkey, bool overwrite_existing) {
  assert_gui_thread();
  const ActionPtr a = get_single_action_ptr_matching_filter(path);
  if (!a) {
    log()->error("ActionManager::associate_hotkey: '{}' didn't resolve to an action", path);
    return false;
  }
  const std::string& p = a->add_params.path;
  // Add gives every action both entries; a configuration snapshot restored over the live maps can drop
  // them. The action then counts as unassigned, as it would right after add.
  auto [current, no_binding] = g_config.hotkeys.try_emplace(p);
  auto [initial, no_default] = g_config.inital_hotkeys.try_emplace(p);
  if (no_binding || no_default) log()->warn("Action didn't have a hotkey entry.");

  const bool unassigned = current->second.trigger.kind == HotkeyTrigger::None;
  // The first hotkey given to an unassigned action also becomes its default. If X is associated
  // and then Y with overwriting, the current binding is Y and the default stays X; without
  // overwriting, both stay X.
  if (unassigned) {
    current->second = hotkey;
    initial->second = hotkey;
  } else if (overwrite_existing) {
    current->second = hotkey;
  }
  // Reached also when an existing binding was kept, so success means that the action was found,
  // not that its hotkey changed.
  changed();
  return true;
}

void lock_hotkeys(bool lock, const std::vector<Hotkey>& hotkeys) {
  assert_gui_thread();
  g_ctx.hotkeys_locked = lock;
  // Unlocking drops the list, so an old selection cannot return with a later lock.
  g_ctx.locked_hotkeys = lock ? hotkeys : std::vector<Hotkey>{};
}

// No value means unlocked, whereas an empty list means that every hotkey is locked.
std::optional<std::vector<Hotkey>> get_locked_hotkeys() {
  assert_gui_thread();
  if (!g_ctx.hotkeys_locked) return std::nullopt;
  return g_ctx.locked_hotkeys;
}

bool is_hotkey_locked(const Hotkey& hotkey) {
  assert_gui_thread();
  if (!g_ctx.hotkeys_locked) return false;
  if (g_ctx.locked_hotkeys.empty()) return true;
  return std::find(g_ctx.locked_hotkeys.begin(), g_ctx.locked_hotkeys.end(), hotkey) !=
         g_ctx.locked_hotkeys.end();
}

}  // namespace ActionManager
