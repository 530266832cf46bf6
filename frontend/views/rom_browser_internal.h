#pragma once
// Between the ROM browser's portable half (rom_browser.cpp) and its list window (_win32 / _posix).
#include <vector>

#include "frontend/views/rom_browser.h"

namespace RomBrowser::internal {

// The rows' entries, in the order they were read; list items carry an index into it. GUI thread.
std::vector<RomBrowserEntry>& entries();

// GUI thread. Clearing stops the list's redrawing and deletes its items; filling inserts one item
// per entry, sorts and redraws. The entries are replaced between the two.
void list_clear();
void list_fill();

}  // namespace RomBrowser::internal
