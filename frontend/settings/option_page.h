#pragma once
// The rules of an option page that need no window: a row's image, the commit of the number editor's
// text, the entries of the context menu, and the folder that "Show in Explorer" may open.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/settings/option_model.h"

struct HWND__;

namespace OptionPage {

// Indexes into the list's images: read-only, changed since the sheet opened, and one past the images
// (no image).
inline constexpr std::int32_t image_readonly = 0;
inline constexpr std::int32_t image_changed = 1;
inline constexpr std::int32_t image_none = 50;

std::int32_t row_image(const OptionItem& item);

// Stores the editor's text into the item: a Number item parses it in the alternative it holds (the
// rest of the text after a number is ignored), any other item takes it as a string. Text without a
// number, a number out of range or a refusing setter store nothing. True when stored.
bool commit_text(const OptionItem& item, const std::string& text);

enum MenuCommand : std::uint32_t {
  menu_reset = 1,
  menu_more_info = 2,
  menu_reset_all = 3,
  menu_clear = 4,
  menu_show_in_explorer = 5,
  menu_separator = 100,
};

struct MenuEntry {
  std::uint32_t id = 0;
  std::string text;  // empty for a separator
  bool disabled = false;
};

// The context menu of an item of this type, in order.
std::vector<MenuEntry> menu_entries(OptionType type, bool readonly);

// The folder a Folder item's value names, resolved as the folder getters do against `base` (the
// executable's folder); none unless it is an existing directory. A value naming a file, or nothing,
// opens nothing: the shell would run or open it.
std::optional<std::filesystem::path> explorer_folder(const std::string& value, const std::filesystem::path& base);

// What opens the folder (the shell's "open" verb on Windows); tests replace it. An empty one restores
// the shell's. Returns the previous one.
using FolderOpener = std::function<void(HWND__* owner, const std::filesystem::path& folder)>;
FolderOpener set_folder_opener(FolderOpener opener);

}  // namespace OptionPage
