#pragma once
// Import of the legacy config.ini into Config.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/ini.h"

namespace ConfigStore {

// Empties `ini`, then fills it from the file at `path` (UTF-8). False for an empty path or a file that
// cannot be read (`ini` then stays empty).
bool read_ini_file(const std::string& path, IniStructure& ini);
// `cfg` (g_config by default) becomes the default instance with every value of `ini` applied. A value
// that does not convert keeps the member's default and is logged; it never stops the import.
void from_ini(const IniStructure& ini, Config& cfg);
void from_ini(const IniStructure& ini);

// Per-kind readers: look the member up (a leading "core." of `key` is dropped) and replace it when
// present. The scalar readers throw std::invalid_argument or std::out_of_range for a value that does
// not convert, leaving the member unchanged.
void ini_read_string(const IniStructure& ini, std::string_view key, std::string& m);
void ini_read_int(const IniStructure& ini, std::string_view key, std::int32_t& m);
void ini_read_u64(const IniStructure& ini, std::string_view key, std::uint64_t& m);
void ini_read_double(const IniStructure& ini, std::string_view key, double& m);
void ini_read_string_list(const IniStructure& ini, std::string_view key, std::vector<std::string>& m);
// Entry i replaces width i for every i below both counts; all entries convert or none is applied.
void ini_read_int_list(const IniStructure& ini, std::string_view key, std::vector<std::int32_t>& m);
void ini_read_map(const IniStructure& ini, std::string_view key, std::map<std::string, std::string>& m);
// `key` is "hotkeys" or "inital_hotkeys"; every section "<key>_<action path>" sets one entry.
void ini_read_hotkeys(const IniStructure& ini, std::string_view key, HotkeyMap& m);

// The conversions of the import: leading blanks, a sign, decimal digits, anything after ignored.
std::int32_t ini_to_int(std::string_view s);
std::uint64_t ini_to_u64(std::string_view s);  // a leading minus gives the two's complement
double ini_to_double(std::string_view s);      // "C" number format

}  // namespace ConfigStore
