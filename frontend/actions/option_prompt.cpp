/*
 * Changes one option's value by its kind: a Bool flips, an Enum steps to its next value, and the
 * other kinds ask through the dialog callbacks passed in. Values are read with item.get and
 * written with item.set, except hotkeys, which are handed to store_hotkey. No window is opened
 * here directly, so the same logic runs with whatever callbacks the caller binds.
 */
#include "frontend/actions/option_prompt.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "frontend/fatal_error.h"

// The type already stored picks the parser, so an edit never changes it: "2.7" becomes 2 for an
// int32_t and 2.7 for a double.
OptionValue parse_number_option_value(const std::string& text, const OptionValue& current) {
  if (std::holds_alternative<double>(current)) return OptionValue(std::stod(text));
  if (std::holds_alternative<std::int32_t>(current)) return OptionValue(static_cast<std::int32_t>(std::stoi(text)));
  runtime_assert(false, "Number option does not hold an int32_t or double value");
  return current;
}

namespace {

// Adds one between the smallest and largest listed value, whatever the list order: with 0, 1 and
// 2, a current 2 wraps to 0. The list must not be empty, since front() is read; the caller checks.
std::int32_t next_enum_value(const OptionItem& item) {
  const auto& choices = item.possible_values;
  std::int32_t current = std::get<std::int32_t>(item.get());
  const bool known = std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.second == current; });
  // An unlisted value counts as the first entry: with 0, 1 and 2, a stored 9 steps to 1.
  if (!known) current = choices.front().second;
  std::int32_t lo = choices.front().second, hi = choices.front().second;
  for (const auto& c : choices) {
    lo = std::min(lo, c.second);
    hi = std::max(hi, c.second);
  }
  return current < hi ? current + 1 : lo;
}

}  // namespace

bool edit_option_value_with(const OptionItem& item, const OptionPromptDialogs& dialogs) {
  const std::string caption = fmt::format("Edit value for {}", item.name);
  switch (item.type) {
    case OptionType::Bool:
      item.set(OptionValue(std::get<std::int32_t>(item.get()) ? 0 : 1));
      return true;
    case OptionType::Enum:
      if (item.possible_values.empty()) return false;
      item.set(OptionValue(next_enum_value(item)));
      return true;
    case OptionType::Number: {
      const OptionValue current = item.get();
      double shown = 0;
      if (const auto* i = std::get_if<std::int32_t>(&current)) {
        shown = *i;
      } else if (const auto* d = std::get_if<double>(&current)) {
        shown = *d;
      } else {
        runtime_assert(false, "Number option does not hold an int32_t or double value");
      }
      // Fifteen significant digits show 0.1 as "0.1" and a whole 5 as "5", without trailing zeros.
      const auto text = dialogs.edit_text(fmt::format("{:.15g}", shown), caption);
      if (!text) return false;
      try {
        item.set(parse_number_option_value(*text, current));
      } catch (const std::exception&) {
        // std::stoi and std::stod throw on text without a number or out of range; the option then
        // keeps its value.
        return false;
      }
      return true;
    }
    case OptionType::String: {
      const auto text = dialogs.edit_text(std::get<std::string>(item.get()), caption);
      if (!text) return false;
      item.set(OptionValue(*text));
      return true;
    }
    case OptionType::Hotkey: {
      Hotkey hotkey = std::get<Hotkey>(item.get());
      dialogs.choose_hotkey(fmt::format("Choose a hotkey for {}", item.name), hotkey);
      dialogs.store_hotkey(item.name, hotkey);
      return true;
    }
    case OptionType::Folder: {
      const std::string folder = dialogs.choose_folder(item.name);
      if (folder.empty()) return false;
      item.set(OptionValue(folder));
      return true;
    }
  }
  return false;
}
