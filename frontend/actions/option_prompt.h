#pragma once
// The option value prompt: changes one option by the means its kind asks for (toggle, step, text,
// hotkey, folder). The number parser is shared with the settings pages' in-place editor.
//
// Threads: GUI thread only.
#include <functional>
#include <optional>
#include <string>

#include "frontend/settings/option_model.h"

struct HWND__;

// A number typed for a Number option, in the alternative `current` holds: an int with std::stoi, a
// double with std::stod (leading blanks skipped, the longest valid prefix taken). Throws
// std::invalid_argument for text without a number and std::out_of_range for a number too large.
OptionValue parse_number_option_value(const std::string& text, const OptionValue& current);

// The dialogs the prompt asks through; the Windows build binds them to the real ones.
struct OptionPromptDialogs {
  // The edited text, or none when cancelled.
  std::function<std::optional<std::string>(const std::string& text, const std::string& caption)> edit_text;
  // The hotkey dialog: true with `hotkey` replaced when one was chosen.
  std::function<bool(const std::string& caption, Hotkey& hotkey)> choose_hotkey;
  // The conflict-checked store into the hotkeys map (not through the action registry).
  std::function<void(const std::string& path, const Hotkey& hotkey)> store_hotkey;
  // The chosen folder as UTF-8, empty when cancelled; `key` names the remembered folder.
  std::function<std::string(const std::string& key)> choose_folder;
};

// True when a value was stored (or a hotkey handed on for storing); false when the user cancelled or
// gave nothing usable, or for an unknown kind.
bool edit_option_value_with(const OptionItem& item, const OptionPromptDialogs& dialogs);

#ifdef _WIN32
bool edit_option_value(const OptionItem& item, HWND__* owner);
#endif
