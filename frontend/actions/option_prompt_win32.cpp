// The option value prompt's dialogs: the text editor, the hotkey dialog and the folder picker.
#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "frontend/actions/hotkey_dialog.h"
#include "frontend/actions/option_prompt.h"
#include "frontend/fatal_error.h"
#include "frontend/neighbour_stubs.h"
#include "frontend/string_conv.h"
#include "frontend/views/edit_text_dialog.h"
#include "frontend/views/file_picker.h"

namespace {

std::int32_t next_enum_value(const OptionItem& item) {
  const auto& choices = item.possible_values;
  std::int32_t current = std::get<std::int32_t>(item.get());
  const bool known = std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.second == current; });
  if (!known) current = choices.front().second;
  std::int32_t lo = choices.front().second, hi = choices.front().second;
  for (const auto& c : choices) {
    lo = std::min(lo, c.second);
    hi = std::max(hi, c.second);
  }
  return current < hi ? current + 1 : lo;
}

}  // namespace

bool edit_option_value(const OptionItem& item, HWND__* owner) {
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
      const auto text = EditTextDialog::show({owner, fmt::format("{:.15g}", shown), caption, false});
      if (!text) return false;
      try {
        item.set(parse_number_option_value(*text, current));
      } catch (const std::exception&) {
        return false;
      }
      return true;
    }
    case OptionType::String: {
      const auto text = EditTextDialog::show({owner, std::get<std::string>(item.get()), caption, false});
      if (!text) return false;
      item.set(OptionValue(*text));
      return true;
    }
    case OptionType::Hotkey: {
      Hotkey hotkey = std::get<Hotkey>(item.get());
      show_hotkey_dialog(owner, fmt::format("Choose a hotkey for {}", item.name), hotkey);
      set_hotkey_with_conflict_check(owner, item.name, hotkey, false);
      return true;
    }
    case OptionType::Folder: {
      const std::wstring folder = FilePicker::show_folder_dialog(item.name, owner);
      if (folder.empty()) return false;
      item.set(OptionValue(wstring_to_string(folder)));
      return true;
    }
  }
  return false;
}
