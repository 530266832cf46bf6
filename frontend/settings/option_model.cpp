/*
 * Turns an option's current value into display text and tells why an option cannot be changed at
 * the moment. Items reach their value through their own get, set and default_value functions, and
 * the item's type decides which variant alternative is read, so the two must agree. The readonly
 * reasons query one shared set of probes on every call, so an answer holds only for that moment.
 */
#include "frontend/settings/option_model.h"

#include <fmt/format.h>

#include <utility>

#include "frontend/actions/action_manager.h"
#include "frontend/fatal_error.h"

namespace {

OptionReadonlyProbes g_probes;

// An unset probe counts as "no"; calling an empty std::function would throw.
bool ask(const std::function<bool()>& probe) {
  return probe && probe();
}

OptionReadonlyReason reason_if(bool holds, const char* text) {
  if (!holds) return std::nullopt;
  return std::string(text);
}

}  // namespace

OptionValue OptionItem::default_initial_value() {
  runtime_assert(false, "Initial value not set for option");
  return {};
}

std::string OptionItem::get_name() const {
  if (type == OptionType::Hotkey) return ActionManager::get_display_name(name, true);
  return name;
}

std::string OptionItem::get_value_name() const {
  const OptionValue value = get();
  switch (type) {
    case OptionType::Bool:
      // A Bool is held as an int32_t, and any nonzero value reads as On.
      return std::get<std::int32_t>(value) ? "On" : "Off";
    case OptionType::Number: {
      double number = 0;
      if (const auto* i = std::get_if<std::int32_t>(&value)) {
        number = *i;
      } else if (const auto* d = std::get_if<double>(&value)) {
        number = *d;
      } else {
        runtime_assert(false, "Number option does not hold an int32_t or double value");
      }
      // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, and 5.0 as 5.
      return fmt::format("{:.15g}", number);
    }
    case OptionType::Enum: {
      const std::int32_t v = std::get<std::int32_t>(value);
      for (const auto& [choice, choice_value] : possible_values)
        if (choice_value == v) return choice;
      // A value outside the choices is still shown, for example "Unknown (7)", instead of failing.
      return fmt::format("Unknown ({})", v);
    }
    case OptionType::String:
    case OptionType::Folder:
      return std::get<std::string>(value);
    case OptionType::Hotkey:
      return Hotkey::to_string(std::get<Hotkey>(value));
  }
  runtime_assert(false, "Unhandled option type in OptionItem::get_value_name");
  return {};
}

void OptionItem::reset_to_default() const {
  set(default_value());
}

std::string OptionItem::get_description() const {
  std::string text;
  // The reason block ends with line feeds, the choice block with CR LF: the "More info" box shows both.
  if (const OptionReadonlyReason reason = get_readonly_reason())
    text += fmt::format("\xE2\x9A\xA0\xEF\xB8\x8F - {}\n\n", *reason);
  text += tooltip.empty() ? "(no further information available)" : tooltip;
  if (!possible_values.empty()) {
    // An item with choices needs an int32_t default, or std::get throws. With default 1, the line
    // for 1 ends in " (default)".
    const std::int32_t default_choice = std::get<std::int32_t>(default_value());
    text += "\r\n\r\n";
    for (const auto& [choice, value] : possible_values) {
      text += fmt::format("{} - {}", value, choice);
      if (value == default_choice) text += " (default)";
      text += "\r\n";
    }
  }
  return text;
}

OptionReadonlyProbes set_readonly_probes(OptionReadonlyProbes probes) {
  // After the swap the parameter holds the previous probes, so the caller can put them back later.
  std::swap(g_probes, probes);
  return probes;
}

OptionReadonlyReason get_rom_readonly_reason() {
  return reason_if(ask(g_probes.is_core_executing), "The ROM needs to be closed before changing this option");
}

OptionReadonlyReason get_movie_readonly_reason() {
  return reason_if(ask(g_probes.is_movie_active),
                   "The movie needs to be stopped before changing this option");
}

OptionReadonlyReason get_capture_readonly_reason() {
  return reason_if(ask(g_probes.is_capturing), "The capture needs to be stopped before changing this option");
}

OptionReadonlyReason get_lua_readonly_reason() {
  return reason_if(ask(g_probes.is_lua_running),
                   "All Lua scripts need to be stopped before changing this option");
}
