#pragma once
// The command palette's rows: every action grouped by its parent path, every option but the hotkey
// options grouped by option group, and every ROM of the ROM list; the query filter, the selection
// rules and the placement over the main window. The window (command_palette_win32.cpp) only shows
// what these functions decide.
//
// Threads: the GUI thread only (the registry and g_config are read).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/settings/option_model.h"
#include "frontend/views/rom_browser.h"

struct CommandPaletteItem {
  enum Kind : std::uint8_t { Header = 0, Action = 1, Option = 2, Rom = 3 };
  Kind kind = Header;
  // Header: its text. Action: the display name with the override.
  std::string text;
  // Action rows only.
  std::string path;               // normalised
  std::string raw_display_name;   // without the override
  std::string hotkey_text;        // empty for an unbound action
  bool enabled = false;
  bool active = false;
  bool activatable = false;
  // Option rows: an item inside the option groups the palette keeps alive.
  const OptionItem* option = nullptr;
  // ROM rows: a copy of the ROM list's entry.
  RomBrowserEntry rom;
};

// Upper-cased byte by byte, white space trimmed at both ends: the form both the query and the row
// texts take before they are compared.
std::string normalize_palette_text(std::string_view text);

// Whether one of the row's texts contains `query` (already normalised); an empty query matches all.
bool matches_query(const CommandPaletteItem& item, const std::string& query);

// The file-name part of a ROM path (after the last '/' or '\').
std::string palette_rom_file_name(const std::string& path);

// A rectangle in the main window's client coordinates.
struct PaletteRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PaletteRect&) const = default;
};

// The palettes' placement for a client area of cw x ch: centred near the top, at least 400 pixels
// wide; `height` given: that many pixels tall, else three quarters of the client height (at least
// 300).
PaletteRect get_palette_rect_for(int cw, int ch, std::optional<int> height = std::nullopt);

namespace CommandPalette {

// All rows: action groups in registration order of `action_paths` (headers from display names,
// direct children only), then the option groups of `option_groups` without their hotkey items, then
// "ROMs" with every ROM (no header without ROMs). Option rows point into `option_groups`, which the
// caller keeps alive and unchanged as long as the rows.
std::vector<CommandPaletteItem> build_items(const std::vector<std::string>& action_paths,
                                            std::vector<OptionGroup>& option_groups,
                                            const std::vector<RomBrowserEntry>& roms);

// The rows shown for `query`: each group whose header is followed by at least one matching row, with
// just those rows. The header itself is never tested.
std::vector<const CommandPaletteItem*> filter_items(const std::vector<CommandPaletteItem>& items,
                                                    std::string_view query);

// An enabled action, an option without a read-only reason, or a ROM.
bool is_selectable(const CommandPaletteItem& item);

// The first selectable shown row, or -1.
int first_selectable(const std::vector<const CommandPaletteItem*>& shown);

// From `current` (-1 for none), steps of `delta` wrapping around the shown rows, at most one lap, to
// the first selectable row; `current` when there is none.
int step_selection(const std::vector<const CommandPaletteItem*>& shown, int current, int delta);

// The row Enter acts on: the selected row when it is selectable, else none (a click may leave a
// header or a greyed row selected, and that must not edit a read-only option or run a disabled
// action).
const CommandPaletteItem* enter_target(const std::vector<const CommandPaletteItem*>& shown, int selection);

// The secondary text of a row (hotkey or option value), cut to 30 characters ("..." after 27).
std::string secondary_text(const CommandPaletteItem& item);

}  // namespace CommandPalette

// --- The window (Windows only) -----------------------------------------------------------------------

#ifdef _WIN32
#include <windows.h>
// get_palette_rect_for over the main window's client area, in screen coordinates.
RECT get_palette_rect(std::optional<int> height = std::nullopt);
// Both palettes' frame: the sizing borders answer as client area, so the frame cannot be dragged.
LRESULT CALLBACK palette_frame_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                             DWORD_PTR data);
#endif
