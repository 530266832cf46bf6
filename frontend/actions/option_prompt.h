#pragma once
// The option value prompt: changes one option by the means its kind asks for (toggle, step, text,
// hotkey, folder). The number parser is shared with the settings pages' in-place editor.
//
// Threads: GUI thread only.
#include <string>

#include "frontend/settings/option_model.h"

struct HWND__;

// A number typed for a Number option, in the alternative `current` holds: an int with std::stoi, a
// double with std::stod (leading blanks skipped, the longest valid prefix taken). Throws
// std::invalid_argument for text without a number and std::out_of_range for a number too large.
OptionValue parse_number_option_value(const std::string& text, const OptionValue& current);

#ifdef _WIN32
// True when a value was stored (or a hotkey handed on for storing); false when the user cancelled or
// gave nothing usable.
bool edit_option_value(const OptionItem& item, HWND__* owner);
#endif
