#pragma once
// The option model: the one vocabulary through which the settings pages, the command palette and
// scripts show and change settings. An item knows its kind, its names and its help text, and reaches
// its value only through its function objects, which read or write one value of g_config (or one
// entry of its hotkey map). Nothing here knows about windows.
//
// A setter stores what it is given and announces nothing: keeping or undoing changes is the settings
// sheet's business, and each reader of a value defends itself against values it cannot use.
//
// Threads: the GUI thread only. The read-only probes may read state that other threads change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/hotkey.h"

// The item kinds; the kind fixes which OptionValue alternative the item's functions carry.
enum class OptionType : std::uint8_t {
  Bool = 0,    // int32: 0 off, any other value on
  Number = 1,  // int32 or double, fixed per item
  Enum = 2,    // int32, one of possible_values
  String = 3,  // string
  Hotkey = 4,  // Hotkey
  Folder = 5,  // string: a folder path
};

// Alternatives by index: 0 int32, 1 double, 2 string, 3 Hotkey. Default-made: the int32 0.
using OptionValue = std::variant<std::int32_t, double, std::string, Hotkey>;

using OptionReadonlyReason = std::optional<std::string>;

struct OptionItem {
  OptionType type = OptionType::Bool;
  std::size_t group_id = 0;
  // The display name; for hotkey items the action path (get_name gives the display text).
  std::string name;
  // Help text, lines separated by "\n"; may be empty.
  std::string tooltip;
  std::function<OptionValue()> get;
  // Accepts exactly one alternative; any other throws std::bad_variant_access and stores nothing.
  std::function<void(const OptionValue&)> set;
  // The value when the item list was built; filled in by ConfigDialog::get_option_groups. Until then it
  // ends the program: a list whose initial values were never filled in is a programming error.
  std::function<OptionValue()> initial_value = default_initial_value;
  std::function<OptionValue()> default_value;
  // The choices of an Enum item in display order (name, value); empty for every other kind.
  std::vector<std::pair<std::string, std::int32_t>> possible_values;
  // Why the option cannot be changed now, or nothing.
  std::function<OptionReadonlyReason()> get_readonly_reason = [] { return OptionReadonlyReason(); };

  // The name shown: a hotkey item's action display name (without override), else `name`.
  std::string get_name() const;
  // The text of the current value (calls `get`).
  std::string get_value_name() const;
  // Stores the default value; does not consult get_readonly_reason (callers refuse first).
  void reset_to_default() const;
  // The "More info" text: the read-only reason, the tooltip, then the choices with the default marked.
  std::string get_description() const;

  static OptionValue default_initial_value();
};

struct OptionGroup {
  std::size_t id = 0;
  std::string name;
  std::vector<OptionItem> items;  // display order
};

// The ten built-in groups with their fifty items, made anew on every call (static_options.cpp).
std::vector<OptionGroup> get_static_option_groups();

// Raised by every store of the "Plugins" folder option, changed or not; the plugins page reads and
// clears it to rediscover the plugins.
extern bool g_plugins_directory_changed;

// --- Read-only reasons ------------------------------------------------------------------------------

// The four states that make options read-only, asked at the moment a reason is wanted (nothing is
// cached). The front end fills them in at start-up; an empty member answers false, so the model works
// before the core, capture or Lua are there.
struct OptionReadonlyProbes {
  std::function<bool()> is_core_executing;
  std::function<bool()> is_movie_active;  // the movie engine's task is not idle
  std::function<bool()> is_capturing;
  std::function<bool()> is_lua_running;  // some Lua script runs
};
// Replaces the probes; returns the previous ones.
OptionReadonlyProbes set_readonly_probes(OptionReadonlyProbes probes);

OptionReadonlyReason get_rom_readonly_reason();
OptionReadonlyReason get_movie_readonly_reason();
OptionReadonlyReason get_capture_readonly_reason();
OptionReadonlyReason get_lua_readonly_reason();
