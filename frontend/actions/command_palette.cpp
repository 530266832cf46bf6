/*
 * Turns actions, options and ROMs into one flat list of headers and rows, narrows it to a typed
 * query and works out which row is selected or entered. build_items makes the list, filter_items
 * returns pointers into it, and the selection functions take indexes into that filtered result.
 * The item list must therefore outlive the filtered one and stay unmodified, and the option groups
 * must outlive both, because option rows point into them.
 */
#include "frontend/actions/command_palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/fatal_error.h"

// Trims the ends and upper-cases byte by byte, so " Mario kart " becomes "MARIO KART"; inner
// spaces stay. The unsigned char casts matter because the cctype functions are undefined for
// negative char values.
std::string normalize_palette_text(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string out(text.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Accepts both separators, and a path without one is returned whole.
std::string palette_rom_file_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Normalizes only the text; the query must already be normalized, or a lower-case letter in it
// would never match.
bool contains(std::string_view text, const std::string& query) {
  return normalize_palette_text(text).find(query) != std::string::npos;
}

// Unbound means a key or mouse trigger of value 0 with no modifier. Ctrl alone counts as bound, as
// does a trigger of another kind, whatever its value.
bool is_unbound(const Hotkey& h) {
  return (h.trigger.kind == HotkeyTrigger::KeyCode || h.trigger.kind == HotkeyTrigger::MouseButton) &&
         h.trigger.value == 0 && !h.ctrl && !h.shift && !h.alt;
}

}  // namespace

// Expects a query that went through normalize_palette_text, as filter_items does once for the
// whole list.
bool matches_query(const CommandPaletteItem& item, const std::string& query) {
  if (query.empty()) return true;
  switch (item.kind) {
    case CommandPaletteItem::Header:
      return contains(item.text, query);
    case CommandPaletteItem::Action:
      return contains(item.raw_display_name, query) || contains(item.text, query) || contains(item.path, query);
    case CommandPaletteItem::Option:
      return contains(item.option->get_name(), query);
    case CommandPaletteItem::Rom:
      return contains(palette_rom_file_name(item.rom.path), query);
  }
  fatal_error("Unknown listbox item type in matches_query");
  return false;
}

// Centres the palette horizontally, with a width of a third of the client area less 10 and at
// least 400. For cw 1500, w is 500 and the edges are 505 and 995. A given height is kept as is;
// otherwise the bottom lies at three quarters of ch but not above 310, so ch 400 gives 310 instead
// of 300.
PaletteRect get_palette_rect_for(int cw, int ch, std::optional<int> height) {
  int w = cw / 3;
  if (w <= 410) w = 410;
  PaletteRect r;
  r.left = cw / 2 - (w - 10) / 2;
  r.right = r.left + w - 10;
  r.top = 10;
  if (height) {
    r.bottom = *height + 10;
  } else {
    r.bottom = static_cast<int>(ch * 0.75);
    if (r.bottom <= 310) r.bottom = 310;
  }
  return r;
}

namespace CommandPalette {

// Changes option_groups by removing the hotkey options, and the returned rows keep pointers into
// what remains.
std::vector<CommandPaletteItem> build_items(const std::vector<std::string>& action_paths,
                                            std::vector<OptionGroup>& option_groups,
                                            const std::vector<RomBrowserEntry>& roms) {
  std::vector<CommandPaletteItem> items;

  std::vector<std::string> groups;
  for (const auto& path : action_paths) {
    auto segs = ActionManager::get_segments(path);
    // A path of one segment has no parent group, so it gets no row.
    if (segs.size() <= 1) continue;
    segs.pop_back();
    std::string parent;
    for (std::size_t i = 0; i < segs.size(); ++i) parent += (i ? ">" : "") + segs[i];
    // The linear search keeps groups in the order their first action appears; "A>B>C" and "A>B>D"
    // yield "A>B" once.
    if (std::find(groups.begin(), groups.end(), parent) == groups.end()) groups.push_back(parent);
  }

  for (const auto& group : groups) {
    const auto group_segs = ActionManager::get_segments(group);
    std::vector<std::string> children;
    for (auto& p : ActionManager::get_actions_matching_filter(fmt::format("{} > *", group))) {
      const auto segs = ActionManager::get_segments(p);
      // Keeps direct children only: for group "A>B", a path "A>B>D>E" has D before its last
      // segment and is left to group "A>B>D".
      if (segs.size() >= 2 && segs[segs.size() - 2] == group_segs.back()) children.push_back(std::move(p));
    }
    if (children.empty()) continue;
    CommandPaletteItem header;
    for (std::size_t i = 0; i < group_segs.size(); ++i)
      header.text += (i ? " > " : "") + ActionManager::get_display_name(group_segs[i], true);
    items.push_back(std::move(header));
    for (auto& p : children) {
      CommandPaletteItem row;
      row.kind = CommandPaletteItem::Action;
      row.text = ActionManager::get_display_name(p, false);
      row.raw_display_name = ActionManager::get_display_name(p, true);
      if (const auto it = g_config.hotkeys.find(p); it != g_config.hotkeys.end() && !is_unbound(it->second))
        row.hotkey_text = Hotkey::to_string(it->second);
      row.enabled = ActionManager::get_action_enabled(p);
      row.active = ActionManager::get_action_active(p);
      row.activatable = ActionManager::get_action_activatability(p);
      // Moved last, since the lookups above still need p.
      row.path = std::move(p);
      items.push_back(std::move(row));
    }
  }

  for (auto& group : option_groups) {
    // Must run before any option's address is taken, because erasing shifts the later elements.
    std::erase_if(group.items, [](const OptionItem& i) { return i.type == OptionType::Hotkey; });
    if (group.items.empty()) continue;
    CommandPaletteItem header;
    header.text = group.name;
    items.push_back(std::move(header));
    // Iterates by reference so that the stored address is that of the element in the group, not of
    // a loop copy.
    for (const auto& option : group.items) {
      CommandPaletteItem row;
      row.kind = CommandPaletteItem::Option;
      row.option = &option;
      items.push_back(std::move(row));
    }
  }

  if (!roms.empty()) {
    CommandPaletteItem header;
    header.text = "ROMs";
    items.push_back(std::move(header));
    for (const auto& rom : roms) {
      CommandPaletteItem row;
      row.kind = CommandPaletteItem::Rom;
      row.rom = rom;
      items.push_back(std::move(row));
    }
  }
  return items;
}

// Headers aren't matched themselves: one appears only when a row beneath it matches, and a group
// without matches vanishes entirely. An empty query keeps every row.
std::vector<const CommandPaletteItem*> filter_items(const std::vector<CommandPaletteItem>& items,
                                                    std::string_view query) {
  const std::string q = normalize_palette_text(query);
  std::vector<const CommandPaletteItem*> shown;
  std::size_t i = 0;
  while (i < items.size()) {
    const CommandPaletteItem* header = &items[i];
    const std::size_t group_start = shown.size();
    bool header_added = false;
    if (header->kind != CommandPaletteItem::Header) header = nullptr;  // rows before any header
    else ++i;
    for (; i < items.size() && items[i].kind != CommandPaletteItem::Header; ++i) {
      if (!matches_query(items[i], q)) continue;
      if (header && !header_added) {
        shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(group_start), header);
        header_added = true;
      }
      shown.push_back(&items[i]);
    }
  }
  return shown;
}

bool is_selectable(const CommandPaletteItem& item) {
  switch (item.kind) {
    case CommandPaletteItem::Header:
      return false;
    case CommandPaletteItem::Action:
      return item.enabled;
    case CommandPaletteItem::Option:
      return !item.option->get_readonly_reason();
    case CommandPaletteItem::Rom:
      return true;
  }
  return false;
}

// Gives -1 when nothing can be selected, which step_selection and enter_target both accept as no
// selection.
int first_selectable(const std::vector<const CommandPaletteItem*>& shown) {
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (is_selectable(*shown[i])) return static_cast<int>(i);
  return -1;
}

int step_selection(const std::vector<const CommandPaletteItem*>& shown, int current, int delta) {
  const int n = static_cast<int>(shown.size());
  if (n == 0) return current;
  // Without a selection it starts just outside the list, so a step of 1 lands on the first row and
  // a step of -1 on the last.
  int c = current < 0 ? (delta > 0 ? -1 : n) : current;
  for (int k = 0; k < n; ++k) {
    // Adding n before the second modulo wraps negative values: with 5 rows, going up from 0 gives
    // -1, then 4. At most n steps are tried, so a list with nothing selectable ends the loop and
    // returns current.
    c = ((c + delta) % n + n) % n;
    if (is_selectable(*shown[static_cast<std::size_t>(c)])) return c;
  }
  return current;
}

// Checks range and selectability again, so a stale index or a disabled row yields null.
const CommandPaletteItem* enter_target(const std::vector<const CommandPaletteItem*>& shown, int selection) {
  if (selection < 0 || selection >= static_cast<int>(shown.size())) return nullptr;
  const CommandPaletteItem* item = shown[static_cast<std::size_t>(selection)];
  return is_selectable(*item) ? item : nullptr;
}

std::string secondary_text(const CommandPaletteItem& item) {
  std::string text;
  if (item.kind == CommandPaletteItem::Action) text = item.hotkey_text;
  else if (item.kind == CommandPaletteItem::Option) text = item.option->get_value_name();
  // Counts bytes: 30 fit unchanged, while 31 are cut to 27 plus the dots, again 30.
  if (text.size() > 30) text = text.substr(0, 27) + "...";
  return text;
}

}  // namespace CommandPalette
