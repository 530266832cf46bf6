#pragma once
// The three lists of recently used paths (ROMs, movies, Lua scripts), most recent first. GUI thread.
#include <string>
#include <vector>

// Puts `path` at the front of `list`, after removing every entry that names the same path (ASCII
// case ignored, or the same path with '/' and '\' mixed); the last entry goes when six or more
// remain, so a list of six stays six. Then the menus below `menu_path` refresh and the ROM browser
// is rebuilt. While `frozen`, nothing happens at all.
void add_recent_item(const std::string& menu_path, std::vector<std::string>& list, std::string path,
                     bool frozen);

namespace RecentItems {
// The length a list is cut back to before the new path goes in front.
inline constexpr size_t k_kept = 6;
// Whether a list entry names `path` in the sense above.
bool same_item(const std::string& entry, const std::string& path);
}  // namespace RecentItems
