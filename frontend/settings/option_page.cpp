/*
 * Decides what an option page shows and stores without touching a window: the page's window code
 * asks here for a row's image, the menu's entries and a checked folder, and hands over edited
 * text.
 */
#include "frontend/settings/option_page.h"

#include <exception>
#include <system_error>

#include "config/config_store.h"
#include "frontend/actions/option_prompt.h"

namespace OptionPage {

std::int32_t row_image(const OptionItem& item) {
  const bool changed = !(item.get() == item.initial_value());
  // The read-only image wins over the changed one, so a changed item that is now read-only still
  // shows as read-only.
  if (item.get_readonly_reason()) return image_readonly;
  return changed ? image_changed : image_none;
}

bool commit_text(const OptionItem& item, const std::string& text) {
  try {
    if (item.type == OptionType::Number) {
      // The current value tells the parser which alternative to produce, so an int32 item stays
      // int32 and a double item stays double.
      item.set(parse_number_option_value(text, item.get()));
    } else {
      item.set(OptionValue(text));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<MenuEntry> menu_entries(OptionType type, bool readonly) {
  std::vector<MenuEntry> entries = {
      {menu_reset, "Reset to default", readonly},
      {menu_more_info, "More info...", false},
      {menu_separator, "", false},
  };
  if (type == OptionType::Folder) {
    entries.push_back({menu_show_in_explorer, "Show in Explorer", false});
    entries.push_back({menu_separator, "", false});
  }
  if (type == OptionType::Hotkey) {
    entries.push_back({menu_clear, "Clear", false});
    entries.push_back({menu_separator, "", false});
  }
  entries.push_back({menu_reset_all, "Reset all to default", false});
  return entries;
}

std::optional<std::filesystem::path> explorer_folder(const std::string& value, const std::filesystem::path& base) {
  const std::filesystem::path folder = ConfigStore::join_folder(base, value);
  std::error_code ec;
  // The error_code overload reports a path that can't be queried through ec instead of throwing;
  // such a path counts as no folder.
  if (!std::filesystem::is_directory(folder, ec) || ec) return std::nullopt;
  return folder;
}

}  // namespace OptionPage
