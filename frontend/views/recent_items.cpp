#include "frontend/views/recent_items.h"

#include <fmt/format.h>

#include <algorithm>

#include "frontend/views/path_key.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/view_services.h"

namespace RecentItems {

namespace {

char ascii_lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
}

}  // namespace

bool same_item(const std::string& entry, const std::string& path) {
  if (entry.size() == path.size() && std::equal(entry.begin(), entry.end(), path.begin(), [](char a, char b) {
        return ascii_lower(a) == ascii_lower(b);
      }))
    return true;
  return PathKey::same(entry, path);
}

}  // namespace RecentItems

void add_recent_item(const std::string& menu_path, std::vector<std::string>& list, std::string path,
                     bool frozen) {
  ViewServices::assert_gui_thread("add_recent_item");
  if (frozen) return;
  // Equal entries go first: dropping the last one before would lose a path for nothing when the new
  // one was already in the list.
  std::erase_if(list, [&](const std::string& entry) { return RecentItems::same_item(entry, path); });
  if (list.size() >= RecentItems::k_kept) list.pop_back();
  list.insert(list.begin(), std::move(path));
  if (const auto& notify = ViewServices::get().notify_display_name_changed)
    notify(fmt::format("{} > *", menu_path));
  RomBrowser::build();
}
