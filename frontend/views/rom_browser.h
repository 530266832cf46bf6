#pragma once
// The list of ROM files that fills the main window while no ROM runs, and the search of a movie's ROM
// by its header. Candidates are the recent ROMs, then the ROM folder's files with a ROM extension; a
// build reads their headers on two threads and fills the list on the GUI thread.
//
// Threads: create, notify, get_roms, refit, publish_search_settings and the cell and sort callbacks
// run on the GUI thread, which alone touches the entries and the list. build and find_available_rom
// may be called from any thread: they read the folder, the recursion flag and the recent ROMs from the
// copy that the GUI thread last published (at create, at every build and inside every build's
// clearing step), never from the live configuration.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/core_types.h"

struct tagNMHDR;

struct RomBrowserEntry {
  std::string path;  // UTF-8
  uint64_t size = 0;
  // The cartridge header in native byte order with its name cut at the first double blank; all zero
  // for a file of 4096 bytes or less.
  CoreROMHeader header{};
};

namespace RomBrowser {

// GUI thread, once, after the status bar: the list, its columns and flag images, its subscriptions.
void create();
// Starts a build on a thread of its own and returns at once; a build asked for while one runs is
// dropped (logged "[Rombrowser] build_impl busy!").
void build();
// One build on the calling thread (not the GUI thread: it waits for the GUI thread twice).
void build_impl();
// The candidate list: recent ROMs first (not checked for existence), then the folder's entries, each
// path once. A missing folder leaves the recent ROMs alone in the list (and logs a warning).
std::vector<std::filesystem::path> find_available_roms();
// The first candidate whose header (native byte order, name not cut) `predicate` accepts; empty when
// none does. Files of 4096 bytes or less are never offered. What the core's ROM search calls.
std::filesystem::path find_available_rom(const std::function<bool(const CoreROMHeader&)>& predicate);
// The main window passes every WM_NOTIFY of the list (control id 10118) here.
void notify(const tagNMHDR* header);
// A copy of the entries.
std::vector<RomBrowserEntry> get_roms();
// Fits the list to the main window's client area above the status bar (not while a ROM is launched).
void refit();
// Hides and disables the list while launched; shows, enables and fits it otherwise.
void on_emu_launched_changed(bool launched);
// Copies the folder, the recursion flag and the recent ROMs from the configuration for the builds
// and searches to come.
void publish_search_settings();

// The flag image (0 to 10) of a header's country code; its low byte is the country letter.
int32_t country_flag_index(uint16_t country_code);
// One candidate as a row: its path, size and normalised, cut header; nothing when it cannot be opened.
std::optional<RomBrowserEntry> read_entry(const std::filesystem::path& path);
// The header's internal name with bytes from its first double blank to the end set to zero.
void cut_name(CoreROMHeader& header);
// The text of a cell: 1 the name, 2 the file name without folder and extension (at most 259 bytes),
// 3 "{} MB"; nothing for column 0 and any other column.
std::optional<std::string> cell_text(const RomBrowserEntry& entry, int32_t column);
// The list's order: -1, 0 or 1 for entries a and b under the column and direction (ascending non-zero).
// 0 country code, 1 the cut name's bytes, 2 the file name (then the whole path), 3 the size.
int compare(const RomBrowserEntry& a, const RomBrowserEntry& b, int32_t column, int32_t ascending);
// A click on a column header: the same column flips the direction's lowest bit; then the column is
// stored as the sort column. Changes the configuration; the caller sorts again.
void on_column_click(int32_t column);
// Whether a path has one of the four ROM extensions (".z64", ".n64", ".v64", ".rom", any ASCII case).
bool has_rom_extension(const std::filesystem::path& path);

namespace detail {
// Calls of build() so far, and builds started but not yet finished (tests).
uint64_t build_requests();
int32_t active_builds();
}  // namespace detail

}  // namespace RomBrowser
